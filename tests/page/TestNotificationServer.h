/*
 * Plays the desktop's side of the notification protocol, so tests can see what an application sent
 * and answer as a user would. Bus calls come in through the service member, whose handler passes
 * them to one dispatcher; it replies to each call it knows and appends every Notify to a list.
 * Going the other way, a test takes an id from that list and has the matching signals emitted on
 * the same service.
 */
#pragma once

#include "TestBusService.h"
#include "logic/base/KVGObjectRef.h"

#include <cstdint>
#include <gio/gio.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A desktop notification server for tests: owns org.freedesktop.Notifications on the bus at
// `address` and speaks that interface, recording every notification and, when a test asks,
// reporting a click or a button press the way a real server does.
class TestNotificationServer {
public:
    struct Notification {
        uint32_t id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        std::vector<std::string> actions; // key, label, key, label, ...
        std::string desktopEntry;
        // The picture the notification carries, as the "image-path" hint names it.
        std::string imagePath;
    };

    explicit TestNotificationServer(const std::string& address)
        : m_service(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", introspection,
                    [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        called(method, parameters, invocation);
                    })
    {
    }

    // The handler given to the service captures `this`, so a copy would hold a handler that still
    // writes into the first object.
    TestNotificationServer(const TestNotificationServer&) = delete;
    TestNotificationServer& operator=(const TestNotificationServer&) = delete;

    // Entries are appended in order of arrival and stay after being closed or replaced, so a
    // replacement shows up as a second entry with the same id.
    const std::vector<Notification>& notifications() const { return m_notifications; }

    // The user clicks the notification ("default") or one of its buttons (its action key).
    void invokeAction(uint32_t id, const std::string& actionKey)
    {
        // The action goes out before the closing, so a client that forgets a notification when it
        // closes still recognises the id of the click. The id is sent as given, without a look at
        // the recorded list.
        m_service.emit("ActionInvoked", g_variant_new("(us)", id, actionKey.c_str()));
        m_service.emit("NotificationClosed", g_variant_new("(uu)", id, 2u /* dismissed by the user */));
    }

private:
    // The argument types here have to agree with the format strings in `called`: Notify takes
    // `(susssasa{sv}i)` and returns `(u)`.
    static constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

    void called(const std::string& name, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        if (name == "GetCapabilities") {
            const gchar* capabilities[] = { "actions", "body", nullptr };
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "sitewrap", "1", "1.2"));
        } else if (name == "CloseNotification") {
            // A null value stands for an empty reply, which suits a method without out arguments.
            // No NotificationClosed signal follows, and the recorded entry stays.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "Notify") {
            const gchar *appName, *icon, *summary, *body;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            KVGVariant hints;
            // The `&s` strings point into `parameters` and are copied below. The `as` part yields
            // an iterator that this code must free, and `@a{sv}` a reference that `hints` holds.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &replaces, &icon, &summary, &body, &actions, hints.out(), &timeout);
            Notification notification;
            // A non-zero `replaces` keeps the caller's id, and otherwise the counter is raised
            // first, so numbering starts at 1. Calls with `replaces` 0, 0 and 1 get the ids 1, 2
            // and 1.
            notification.id = replaces ? replaces : ++m_lastId;
            notification.appName = appName;
            notification.summary = summary;
            notification.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                notification.actions.push_back(action);
            g_variant_iter_free(actions);
            const gchar* entry = nullptr;
            // A hint that is absent or not a string leaves the field empty, so a test can tell
            // that it was not sent.
            if (g_variant_lookup(hints.get(), "desktop-entry", "&s", &entry))
                notification.desktopEntry = entry;
            const gchar* image = nullptr;
            if (g_variant_lookup(hints.get(), "image-path", "&s", &image))
                notification.imagePath = image;
            // Stored before the reply, so the entry is already there when the caller learns its
            // id.
            m_notifications.push_back(notification);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
        }
    }

    uint32_t m_lastId = 0;
    std::vector<Notification> m_notifications;
    // Declared last, so the counter and the list exist before the service can call the handler,
    // and the service is destroyed before them.
    TestBusService m_service;
};
