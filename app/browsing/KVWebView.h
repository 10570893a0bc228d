#pragma once

#include "browsing/KVGObjectRef.h"

#include <gtkmm/widget.h>
#include <string>
#include <webkit2/webkit2.h>

// One page view. The engine's view has no C++ wrapper of its own; this keeps a strong reference
// to it and hands the toolkit a widget to place.
class KVWebView {
public:
    explicit KVWebView(WebKitWebContext* context);

    KVWebView(const KVWebView&) = delete;
    KVWebView& operator=(const KVWebView&) = delete;

    Gtk::Widget& widget() const { return *m_widget; }
    WebKitWebView* webView() const { return m_view.get(); }

    void loadURL(const std::string& url);
    std::string url() const;

private:
    KVGObjectRef<WebKitWebView> m_view;
    Gtk::Widget* m_widget = nullptr;
};
