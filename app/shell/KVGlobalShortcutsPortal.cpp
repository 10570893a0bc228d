/*
 * Runs the portal's asynchronous exchange: bind() sends CreateSession, its Response leads to
 * sessionCreated(), which sends BindShortcuts, and that Response leads to shortcutsBound(), which
 * opens the gate for Activated signals. Each step goes through request(), which pairs a method
 * call with a one-shot subscription on the path where its answer will appear. m_session and
 * m_bound carry the state between the steps, and unbind() clears both. The callbacks hold plain
 * pointers to the object, so the destructor must remove their subscriptions.
 */
#include "shell/KVGlobalShortcutsPortal.h"

#include <algorithm>
#include <memory>

namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";

// Where the portal puts the request a call with `token` opens: the caller's unique name without
// its colon and with dots made underscores, then the token.
std::string requestPath(GDBusConnection* connection, const std::string& token)
{
    // For example, the unique name ":1.42" and the token "sitewrap1" give
    // "/org/freedesktop/portal/desktop/request/1_42/sitewrap1". The path has to match the portal's
    // own exactly, or the Response is never delivered here.
    std::string sender = g_dbus_connection_get_unique_name(connection) ? g_dbus_connection_get_unique_name(connection) : "";
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(KVGlobalShortcutsPortal::objectPath) + "/request/" + sender + "/" + token;
}

} // namespace

KVGlobalShortcutsPortal::KVGlobalShortcutsPortal(GDBusConnection* connection, std::function<void()> activated)
    : m_connection(KVGObjectRef<GDBusConnection>::retain(connection))
    , m_activated(std::move(activated))
    , m_cancellable(KVGObjectRef<GCancellable>::adopt(g_cancellable_new()))
{
    // Subscribed once for the object's whole life rather than per session; the handler sorts out
    // which signals count.
    m_activatedSubscription = g_dbus_connection_signal_subscribe(
        m_connection.get(), busName, interfaceName, "Activated", objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
            auto* self = static_cast<KVGlobalShortcutsPortal*>(data);
            // g_variant_get needs a matching type, so a signal of another shape is dropped before
            // it is unpacked.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
                return;
            const gchar* session = nullptr;
            const gchar* shortcut = nullptr;
            // The "&" forms borrow the strings from `parameters`, so nothing is freed here. The
            // timestamp and the options are skipped by passing null.
            g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcut, nullptr, nullptr);
            // Another session of this connection (an older binding) or another shortcut is not ours.
            if (self->m_bound && self->m_session == session && std::string(shortcut) == shortcutId && self->m_activated)
                self->m_activated();
        },
        this, nullptr);
}

KVGlobalShortcutsPortal::~KVGlobalShortcutsPortal()
{
    // Ends calls still waiting for their method reply. The Close call that unbind() makes next
    // takes no cancellable, so it still goes out.
    g_cancellable_cancel(m_cancellable.get());
    unbind();
    // These are the requests whose Response has not come; answered ones have already taken
    // themselves off the list.
    for (guint subscription : m_responseSubscriptions)
        g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    g_dbus_connection_signal_unsubscribe(m_connection.get(), m_activatedSubscription);
}

bool KVGlobalShortcutsPortal::offeredOn(GDBusConnection* connection)
{
    if (!connection)
        return false;
    // Blocks the caller for at most two seconds. A portal service that is not running is not
    // started for this question, and any error or timeout counts as "not offered".
    KVGVariant reply(g_dbus_connection_call_sync(connection, busName, objectPath, "org.freedesktop.DBus.Properties", "Get",
                                                 g_variant_new("(ss)", interfaceName, "version"), G_VARIANT_TYPE("(v)"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
    return static_cast<bool>(reply);
}

std::string KVGlobalShortcutsPortal::newToken()
{
    // The counter is never reset, so every request and session of this object gets its own handle.
    // A first bind uses "sitewrap1" for the request, "sitewrap2" for the session and "sitewrap3"
    // for BindShortcuts.
    return "sitewrap" + std::to_string(++m_tokens);
}

void KVGlobalShortcutsPortal::request(const char* method, GVariant* parameters, const std::string& token, Answer answer)
{
    // Lives on the heap because the Response arrives after request() has returned. The
    // subscription owns it and deletes it through its destroy function.
    struct Pending {
        KVGlobalShortcutsPortal* portal;
        Answer answer;
        guint subscription = 0;
    };
    // Subscribed before the call goes out, so a fast Response cannot be missed.
    auto* pending = new Pending { this, std::move(answer) };
    pending->subscription = g_dbus_connection_signal_subscribe(
        m_connection.get(), busName, requestInterface, "Response", requestPath(m_connection.get(), token).c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
                return;
            guint32 response = 2;
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &response, &results);
            // "@a{sv}" hands out a new reference, which this releases when the handler ends. An
            // answer must therefore copy whatever it keeps from `results`.
            KVGVariant owner(results);
            KVGlobalShortcutsPortal* portal = pending->portal;
            // Moved out, like `portal` above, because `pending` must not be touched once the
            // subscription is gone.
            Answer answer = std::move(pending->answer);
            auto& subscriptions = portal->m_responseSubscriptions;
            // Taken off the list so that the destructor does not unsubscribe the same id a second
            // time.
            subscriptions.erase(std::remove(subscriptions.begin(), subscriptions.end(), pending->subscription), subscriptions.end());
            // Frees `pending` through the subscription's destroy function.
            g_dbus_connection_signal_unsubscribe(connection, pending->subscription);
            answer(response, results);
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
    m_responseSubscriptions.push_back(pending->subscription);

    // The method reply carries only the request's object path, so it is checked for errors and
    // otherwise dropped; the outcome comes with the Response. The callback gets no pointer to this
    // object, so it may run after the object is gone.
    g_dbus_connection_call(m_connection.get(), busName, objectPath, interfaceName, method, parameters, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                           [](GObject* source, GAsyncResult* result, gpointer) {
                               KVGError error;
                               KVGVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
                               // Cancellation comes from the destructor and is not worth a
                               // message.
                               if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                                   g_message("the desktop portal refused a global shortcut request: %s", error->message);
                           },
                           nullptr);
}

void KVGlobalShortcutsPortal::bind(const std::string& trigger)
{
    unbind();
    // Needed twice: the portal reads it from the options as "handle_token", and request() builds
    // the path to listen on from it. The two must be the same string.
    std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(newToken().c_str()));
    // g_variant_new takes the builder's contents, so `options` needs no clearing afterwards.
    request("CreateSession", g_variant_new("(a{sv})", &options), token,
            [this, trigger](guint32 response, GVariant* results) { sessionCreated(response, results, trigger); });
}

void KVGlobalShortcutsPortal::sessionCreated(guint32 response, GVariant* results, const std::string& trigger)
{
    const gchar* session = nullptr;
    // Response 0 means success. On any other code, or without a handle, the exchange stops here
    // with m_session still empty, and unbind() then has nothing to close.
    if (response != 0 || !g_variant_lookup(results, "session_handle", "&s", &session)) {
        g_message("the desktop portal made no global shortcut session (response %u)", response);
        return;
    }
    // Copied, since `session` points into `results`.
    m_session = session;
    std::string token = newToken();
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Show the application's windows"));
    // Only a preference: the desktop may settle on another key, so activations are matched by
    // shortcut id and not by trigger.
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    // "@a{sv}" expects a finished variant, hence the builder_end; the inner dictionary must be
    // complete before it joins the array.
    g_variant_builder_add(&shortcuts, "(s@a{sv})", shortcutId, g_variant_builder_end(&properties));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), &shortcuts, "", &options), token,
            [this](guint32 response, GVariant* results) { shortcutsBound(response, results); });
}

void KVGlobalShortcutsPortal::shortcutsBound(guint32 response, GVariant*)
{
    // After a refusal the session stays open but unbound, until the next unbind() closes it.
    if (response != 0) {
        g_message("the desktop portal did not bind the global shortcut (response %u)", response);
        return;
    }
    // Until this is set, Activated signals are ignored even when they name the current session.
    m_bound = true;
}

void KVGlobalShortcutsPortal::unbind()
{
    // Empty before the portal has created a session and after an earlier unbind(), so calling this
    // repeatedly sends one Close per session. No callback is given, so the reply is not looked at.
    if (!m_session.empty())
        g_dbus_connection_call(m_connection.get(), busName, m_session.c_str(), sessionInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    m_session.clear();
    m_bound = false;
}
