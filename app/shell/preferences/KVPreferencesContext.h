#pragma once

#include "engine/browsing/KVBrowsingServices.h"

#include <functional>

class AppDelegate;
class KVServiceManager;

// What the panes reach: the stores, the application (its windows and commands) and the
// credential service, all outliving the preferences window.
struct KVPreferencesContext {
    AppDelegate& application;
    KVBrowsingServices::Stores stores;
    KVServiceManager& credentials;
};
