/*
 * Runs inside a web process and stops top-level requests the allow-list refuses. The entry point
 * creates one object, which hooks the creation of pages and, on each page, its requests and its
 * messages from the application. Messages bring a new allow-list or name the page's element-hiding
 * table. sendRequest gathers the facts of a request, has KVNavigationDecision judge them against
 * the shared list and tells the view of a refusal. The start of a navigation is kept on the page
 * object, which ties later redirects to their first request.
 */
#include "engine/browsing/KVWebProcessExtension.h"

#include "logic/browsing/KVNavigationDecision.h"
#include "logic/browsing/KVWebProcessMessages.h"
#include "logic/stores/KVManager.h"

#include <gmodule.h>

namespace {

// Where the page's current top-level navigation began, so that a redirect inside one site is
// judged by its start, as the application judges it.
constexpr const char* navigationStartKey = "sitewrap-navigation-start";

// A request that is not HTTP has no header table and gives nullopt, as an absent header does. A
// header that is present but empty gives an empty text, so the two cases stay apart.
std::optional<std::string> header(WebKitURIRequest* request, const char* name)
{
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

// The list is taken before the signal is connected, so the first page already meets it. The
// handlers hold a plain pointer to this object, which therefore must outlive them.
KVWebProcessExtension::KVWebProcessExtension(WebKitWebExtension* extension, GVariant* allowList)
{
    takeAllowList(allowList);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), this);
}

void KVWebProcessExtension::takeAllowList(GVariant* allowList)
{
    // Until a readable list arrives, this process refuses nothing: the application still judges
    // every page's response.
    if (!allowList || !g_variant_is_of_type(allowList, G_VARIANT_TYPE_STRING)) {
        g_warning("an allow-list that is not a text was ignored");
        return;
    }
    gsize length = 0;
    const char* text = g_variant_get_string(allowList, &length);
    // Checked before the text is copied and parsed; a list of exactly the bound still passes. Each
    // early return leaves the list held so far in force.
    if (length > KVWebProcessMessages::largestAllowList) {
        g_warning("an allow-list of %zu bytes, past the bound of %zu, was ignored", static_cast<size_t>(length),
                  KVWebProcessMessages::largestAllowList);
        return;
    }
    auto state = KVManager::parseObject(std::string(text, length));
    if (!state) {
        g_warning("an allow-list that could not be read was ignored");
        return;
    }
    m_whiteList.setStateObject(*state);
}

// The user data is the extension, so all pages are judged by one allow-list; what belongs to a
// single page is stored on the page object instead.
void KVWebProcessExtension::pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer self)
{
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), self);
    g_signal_connect(page, "user-message-received", G_CALLBACK(messageReceived), self);
}

// TRUE marks a message as handled, even when its content was rejected, since its name was known;
// FALSE leaves other names to the engine's default handling.
gboolean KVWebProcessExtension::messageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer self)
{
    auto* extension = static_cast<KVWebProcessExtension*>(self);
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, KVWebProcessMessages::allowList) == 0) {
        extension->takeAllowList(parameters);
        return TRUE;
    }
    if (g_strcmp0(name, KVWebProcessMessages::pageHidingTable) == 0) {
        gsize length = 0;
        // A parameter of the wrong type leaves the path null and is rejected below. An empty
        // string passes, and useTable takes it as no table.
        const char* path = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) ? g_variant_get_string(parameters, &length) : nullptr;
        if (!path || length > KVWebProcessMessages::largestPath) {
            g_warning("an element-hiding table that is not a path was ignored");
            return TRUE;
        }
        extension->m_pageHiding.useTable(page, std::string(path, length));
        return TRUE;
    }
    return FALSE;
}

gboolean KVWebProcessExtension::sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse, gpointer self)
{
    auto* extension = static_cast<KVWebProcessExtension*>(self);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri)
        return FALSE;

    KVNavigationDecision::Request facts;
    facts.url = uri;
    facts.fetchDestination = header(request, "Sec-Fetch-Dest");
    facts.acceptsDocument = header(request, "Accept").value_or("").starts_with("text/html");
    if (const char* pageAddress = webkit_web_page_get_uri(page))
        facts.pageAddress = pageAddress;
    if (redirectedResponse) {
        // A missing address becomes an empty text, not an empty optional, so the request still
        // counts as a redirect in the tests below.
        const char* from = webkit_uri_response_get_uri(redirectedResponse);
        facts.redirectedFrom = from ? from : "";
    }
    // Must come before the start is stored: other requests of the page arrive through the same
    // signal and would overwrite it.
    if (!KVNavigationDecision::isTopLevelDocument(facts))
        return FALSE;

    // If A redirects to B and B to C, the first request stores A; at the request for C,
    // redirectedFrom is B and navigationStart is still A. The next first request replaces the
    // stored text, and g_free releases the old one.
    if (facts.redirectedFrom) {
        auto* start = static_cast<const char*>(g_object_get_data(G_OBJECT(page), navigationStartKey));
        facts.navigationStart = start ? start : *facts.redirectedFrom;
    } else {
        g_object_set_data_full(G_OBJECT(page), navigationStartKey, g_strdup(uri), g_free);
    }

    auto refused = KVNavigationDecision::refusedTopLevelRequest(facts, extension->m_whiteList);
    if (!refused)
        return FALSE;
    // The address is the page's business; the log only says that one was kept in.
    g_message("a top-level request to a host outside the allow-list was stopped before it left");
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(KVWebProcessMessages::refusedNavigation,
                                                                 g_variant_new_string(refused->c_str())),
                                         nullptr, nullptr, nullptr);
    // A redirect cancelled here fails the navigation as a cancellation; a first request does not.
    if (facts.redirectedFrom)
        return TRUE;
    // The request goes on, but to this address in place of the refused one; FALSE lets the engine
    // load what the request now holds.
    webkit_uri_request_set_uri(request, KVWebProcessMessages::refusedAddress);
    return FALSE;
}

// The engine's entry point. The extension lives as long as its web process.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, const GVariant* allowList)
{
    // The cast only fits the constructor's parameter type: takeAllowList reads the variant and
    // does not change it.
    static KVWebProcessExtension* instance = new KVWebProcessExtension(extension, const_cast<GVariant*>(allowList));
    (void)instance;
}
