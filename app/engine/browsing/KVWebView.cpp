/*
 * Wraps a WebKit view in an object that loads pages, reports their state, runs scripts in them and
 * passes downloads on. Each way of making one ends in the same constructor, which stores the
 * object's address on the view; fromWebView uses that to get from an engine view back to its
 * wrapper, and the destructor clears it. The login data client, if there is one, hears of
 * navigations and is told when to forget the view. Searching relies on wkWebview_ functions that
 * must already be defined in the page.
 */
#include "engine/browsing/KVWebView.h"

#include <glibmm/wrap.h>
#include <memory>

namespace {

// Where a view finds its KVWebView; removed when the KVWebView goes, whoever still holds the view.
constexpr const char* ownerKey = "sitewrap-web-view";

} // namespace

KVWebView::KVWebView(WebKitWebContext* context, KVLoginDataClient* loginDataClient)
    : KVWebView(KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))), loginDataClient)
{
}

// m_widget is made from m_view, so the class must declare m_view first.
KVWebView::KVWebView(KVGObjectRef<WebKitWebView> view, KVLoginDataClient* loginDataClient)
    : m_view(std::move(view))
    , m_widget(Glib::wrap(GTK_WIDGET(m_view.get())))
    , m_loginDataClient(loginDataClient)
{
    // The view gets a plain pointer with no ownership, so the object must stay at this address for
    // as long as the entry exists.
    g_object_set_data(G_OBJECT(m_view.get()), ownerKey, this);
}

std::unique_ptr<KVWebView> KVWebView::sharingProcessWith(WebKitWebView* partner, KVLoginDataClient* loginDataClient)
{
    // webkit_web_view_new_with_related_view would share the partner's content manager; a fresh one
    // keeps the new view's scripts and filters apart from it. Both properties can be set only at
    // construction, hence g_object_new.
    auto manager = KVGObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", partner, "user-content-manager", manager.get(), nullptr);
    return adopt(WEBKIT_WEB_VIEW(view), loginDataClient);
}

std::unique_ptr<KVWebView> KVWebView::adopt(WebKitWebView* view, KVLoginDataClient* loginDataClient)
{
    return std::unique_ptr<KVWebView>(new KVWebView(KVGObjectRef<WebKitWebView>::adopt(view), loginDataClient));
}

KVWebView::~KVWebView()
{
    // Comes first because the client is handed *this, which must still be whole.
    forgetLoginData();
    g_object_set_data(G_OBJECT(m_view.get()), ownerKey, nullptr);
    // The widget may still sit in a container that outlives this object.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view.get())))
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_view.get()));
}

// Gives null for a null view, for one that was never wrapped and for one whose wrapper has gone,
// so callers must check.
KVWebView* KVWebView::fromWebView(WebKitWebView* view)
{
    return view ? static_cast<KVWebView*>(g_object_get_data(G_OBJECT(view), ownerKey)) : nullptr;
}

void KVWebView::forgetLoginData()
{
    if (m_loginDataClient)
        m_loginDataClient->forgetLoginDataOfWebView(*this);
}

void KVWebView::didStartNavigation()
{
    if (m_loginDataClient)
        m_loginDataClient->webViewDidStartNavigation(*this);
}

// The null world name means the page's own script world, so the script can call functions the
// page's scripts define. Its result is dropped; a script that throws only leaves a warning.
void KVWebView::evaluateJavaScript(WebKitWebView* view, const std::string& script)
{
    // The callback needs nothing but the view, which the engine keeps alive until it answers.
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            KVGError error;
            auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (error)
                g_warning("error: %s", error->message);
        },
        nullptr);
}

void KVWebView::loadRequest(const std::string& url)
{
    // Done before the load is asked for, so that it cannot wipe anything the client gathers for
    // the new page.
    forgetLoginData();
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void KVWebView::loadHTMLString(const std::string& html, const std::string& baseUrl)
{
    // With a null base the engine uses about:blank.
    webkit_web_view_load_html(m_view.get(), html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

std::string KVWebView::url() const
{
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

std::string KVWebView::title() const
{
    const char* title = webkit_web_view_get_title(m_view.get());
    return title ? title : "";
}

bool KVWebView::hasOnlySecureContent() const
{
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors {};
    // The call returns FALSE for a page that did not come over TLS, so both that and a certificate
    // with any error flag give false. The certificate is only borrowed and is not released here.
    return webkit_web_view_get_tls_info(m_view.get(), &certificate, &errors) && errors == 0;
}

void KVWebView::setCustomUserAgent(const std::string& agent)
{
    // Null restores the engine's default agent, so after an empty text customUserAgent returns
    // that default, not "".
    webkit_settings_set_user_agent(settings(), agent.empty() ? nullptr : agent.c_str());
}

std::string KVWebView::customUserAgent() const
{
    const char* agent = webkit_settings_get_user_agent(settings());
    return agent ? agent : "";
}

void KVWebView::downloadAfterWKDownloadCancelFromURL(const std::string& url, const std::string& fileName, const std::string& downloadUUID)
{
    if (url.empty() || fileName.empty())
        return;
    if (!m_downloadFile) {
        g_message("a download of a view without downloads was dropped");
        return;
    }
    // The callback takes the file name before the address, the reverse of this method's order; as
    // both are texts, the compiler would not catch a swap.
    m_downloadFile(fileName, url, downloadUUID);
}

void KVWebView::highlightAllOccurencesOfString(const std::string& text, std::function<void(std::optional<int64_t>)> completion)
{
    struct Pending {
        WeakRef view;
        std::function<void(std::optional<int64_t>)> completion;
    };
    // The search text travels as a named argument and not as part of the script, so quotes or line
    // breaks in it need no escaping.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "searchText", g_variant_new_string(text.c_str()));
    static constexpr const char* body = "wkWebview_HighlightAllOccurencesOfString(searchText);\n"
                                        "return wkWebview_SearchResultCount;";
    webkit_web_view_call_async_javascript_function(
        m_view.get(), body, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            KVGError error;
            auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            // Once the KVWebView has gone the completion is dropped uncalled, so callers must not
            // depend on it for clean-up.
            if (!pending->view)
                return;
            // Stays empty when the script fails or returns something other than a number, which
            // keeps "unknown" apart from a count of 0.
            std::optional<int64_t> count;
            if (error)
                g_warning("the page's match count could not be read");
            else if (value && jsc_value_is_number(value.get()))
                count = jsc_value_to_int32(value.get());
            pending->completion(count);
        },
        new Pending { weakRef(), std::move(completion) });
}

void KVWebView::scrollTo(int64_t index)
{
    // An index of 5 runs wkWebview_ScrollTo('5'). The cast keeps the low 32 bits, so 4294967298
    // would arrive as 2. Only digits and a minus sign can result, so the quotes need no escaping.
    evaluateJavaScript("wkWebview_ScrollTo('" + std::to_string(static_cast<int32_t>(index)) + "')");
}

void KVWebView::removeAllHighlights()
{
    evaluateJavaScript("wkWebview_RemoveAllHighlights()");
}
