#pragma once

#include "shared/KVCredentials.h"

class KVWebView;

// Receives what the user chose in the autofill menu.
class KVAutoFillMenuDelegate {
public:
    virtual ~KVAutoFillMenuDelegate() = default;

    virtual void passwordDidSelectedWebView(const KVCredentials& credentials, KVWebView& webView) = 0;
    virtual void otherOptionDidSelected(KVWebView& webView) = 0;
};
