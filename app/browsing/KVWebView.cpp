/*
 * Wraps one engine view as a toolkit widget, loads addresses into it and reports the current one.
 */
#include "browsing/KVWebView.h"

#include <glibmm/wrap.h>

KVWebView::KVWebView(WebKitWebContext* context)
    : m_view(KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))))
    , m_widget(Glib::wrap(GTK_WIDGET(m_view.get())))
{
}

void KVWebView::loadURL(const std::string& url)
{
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

std::string KVWebView::url() const
{
    // Null until something is loaded; a std::string cannot be made from null.
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}
