/*
 * Plays the tray's side of the status notifier protocol over D-Bus. Incoming calls and property
 * reads arrive through m_service and are answered by called() and property(), while a separate
 * signal subscription counts icon changes. In the other direction callItem(), itemProperty() and
 * callMenu() go through call(), which turns an asynchronous D-Bus call into a wait that keeps the
 * main context running.
 */
#include "TestStatusNotifierWatcher.h"

#include "TestWait.h"

namespace {

constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

} // namespace

TestStatusNotifierWatcher::TestStatusNotifierWatcher(const std::string& address)
    : m_service(address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspection,
                [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                    called(method, parameters, invocation);
                },
                [this](const std::string& name) { return property(name); })
{
    // The null sender and path match NewIcon from any connection and object, whether or not it has
    // registered. The callback gets a bare `this`, so the subscription must not outlive the
    // object.
    m_iconSubscription = g_dbus_connection_signal_subscribe(
        m_service.connection(), nullptr, "org.kde.StatusNotifierItem", "NewIcon", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            ++static_cast<TestStatusNotifierWatcher*>(data)->m_newIcons;
        },
        this, nullptr);
}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher()
{
    // Members are destroyed after this body, so m_service and its connection are still there to
    // unsubscribe from.
    g_dbus_connection_signal_unsubscribe(m_service.connection(), m_iconSubscription);
}

void TestStatusNotifierWatcher::called(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    const gchar* service = nullptr;
    // Both methods in the introspection take exactly one string; one with another signature would
    // need its own unpacking. "&s" borrows the text from `parameters`, so it is not freed here.
    g_variant_get(parameters, "(&s)", &service);
    if (method == "RegisterStatusNotifierItem") {
        // An item names either its object path (on the caller's connection) or a bus name whose
        // item sits at the usual path.
        Item item;
        // From the sender ":1.7", the argument "/my/item" is recorded as bus name ":1.7" with that
        // path, while "org.example.Item" is recorded as that bus name with the path
        // "/StatusNotifierItem".
        std::string named = service;
        if (!named.empty() && named[0] == '/') {
            item.busName = g_dbus_method_invocation_get_sender(invocation);
            item.objectPath = named;
        } else {
            item.busName = named;
            item.objectPath = "/StatusNotifierItem";
        }
        // Entries keep the order of registration, and an item that registers twice is listed
        // twice.
        m_items.push_back(item);
        // Replying gives up the invocation, so its sender has to be read before this.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        std::string registered = item.busName + item.objectPath;
        m_service.emit("StatusNotifierItemRegistered", g_variant_new("(s)", registered.c_str()));
        return;
    }
    // A host registration is acknowledged but not recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TestStatusNotifierWatcher::property(const std::string& name) const
{
    if (name == "RegisteredStatusNotifierItems") {
        GVariantBuilder builder;
        // Stating the type up front lets the builder end as a valid empty array when no item has
        // registered.
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const Item& item : m_items)
            g_variant_builder_add(&builder, "s", (item.busName + item.objectPath).c_str());
        return g_variant_builder_end(&builder);
    }
    if (name == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion")
        return g_variant_new_int32(0);
    return nullptr;
}

TestStatusNotifierWatcher::Reply TestStatusNotifierWatcher::call(const Item& item, const std::string& path, const char* interface,
                                                                 const char* method, GVariant* parameters, std::chrono::milliseconds timeout)
{
    struct Pending {
        bool done = false;
        Reply reply;
    };
    // On the heap because the callback may run after this function has stopped waiting. The wait
    // lasts five seconds longer than the call's own timeout (25 against 20 by default), which
    // normally lets the call report its timeout first.
    auto* pending = new Pending;
    // Takes over a floating `parameters`. G_DBUS_CALL_FLAGS_NO_AUTO_START makes a call to a name
    // without an owner fail instead of starting a service for it.
    g_dbus_connection_call(m_service.connection(), item.busName.c_str(), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            KVGError error;
            pending->reply.value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            if (error)
                pending->reply.error = error->message;
            pending->done = true;
        },
        pending);
    // The program under test may answer from this very thread's main loop.
    if (!testWaitUntilIterating([pending] { return pending->done; }, timeout + std::chrono::seconds(5))) {
        // The call's own timeout still owes its callback the pending state: it is left to it.
        return { {}, "no answer" };
    }
    // The callback has run and will not touch the state again, so it is freed here.
    Reply reply = std::move(pending->reply);
    delete pending;
    return reply;
}

TestStatusNotifierWatcher::Reply TestStatusNotifierWatcher::callItem(const Item& item, const char* method, GVariant* parameters)
{
    return call(item, item.objectPath, "org.kde.StatusNotifierItem", method, parameters);
}

TestStatusNotifierWatcher::Reply TestStatusNotifierWatcher::itemProperty(const Item& item, const char* property)
{
    Reply reply = call(item, item.objectPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (reply.value) {
        // Get answers with a tuple around a variant: from (<'Active'>,) child 0 is the variant,
        // and its content 'Active' becomes the reply's value.
        KVGVariant boxed(g_variant_get_child_value(reply.value.get(), 0));
        reply.value.reset(g_variant_get_variant(boxed.get()));
    }
    return reply;
}

TestStatusNotifierWatcher::Reply TestStatusNotifierWatcher::callMenu(const Item& item, const char* method, GVariant* parameters)
{
    Reply menu = itemProperty(item, "Menu");
    if (!menu.value) {
        // The successful path hands `parameters` to the D-Bus call, which consumes a floating
        // reference; here it is sunk and dropped, so callers need not release it in either case.
        g_variant_unref(g_variant_ref_sink(parameters));
        return menu;
    }
    // The Menu property may be typed as an object path; g_variant_get_string accepts that as well
    // as a plain string.
    return call(item, g_variant_get_string(menu.value.get(), nullptr), "com.canonical.dbusmenu", method, parameters);
}
