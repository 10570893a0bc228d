#pragma once

#include "logic/page/KVWebNotification.h"

#include <giomm/icon.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

class KVUserQuestions;
class KVWhiteListManager;

// Turns a page's web notifications into desktop notifications, sent through the running
// Gio::Application. Each has the page's title, the page's host as the first line of its text,
// its own new identifier, the page's icon or else the application's, and one "Close" button; clicking it or the button brings the application
// to the front. The Linux desktop has no notification permission to ask for, so permission counts
// as granted from the start.
class KVNotificationHandler {
public:
    static constexpr const char* closeActionIdentifier = "ACTION_CLOSE";
    static constexpr const char* defaultActionIdentifier = "default";
    // The application action both the click and the button trigger; its string target names which.
    static constexpr const char* responseActionName = "notification-response";

    static KVNotificationHandler& sharedHandler();

    // The shell brings the application forward on a click; until it is given, a click does nothing.
    void setUserQuestions(KVUserQuestions* questions) { m_questions = questions; }
    // A page's own notification icon is fetched only from addresses this list allows; until it is
    // given, notifications carry the application's icon alone.
    void setAllowList(const KVWhiteListManager* allowList) { m_allowList = allowList; }

    // Entry from the message bridge: the body of a "notifications" message and the view that sent it.
    void handleNotificationWithParametersFor(const nlohmann::json& body, WebKitWebView* webView);

    void postNotification(const KVWebNotification& notification);
    void initializeUserNotifications(const KVWebNotification& notification);
    void initializeUNNotificationCategory(const KVWebNotification& notification);
    void postUserNotification(const KVWebNotification& notification);

    // A click on a notification ("default") or on its Close button ("ACTION_CLOSE").
    void userNotificationCenterDidReceiveNotificationResponse(const std::string& actionIdentifier);

    // "com.drevik.tarvo.default.app-<bundle name>", once the first notification has registered
    // the response action.
    const std::optional<std::string>& category() const { return m_category; }

private:
    KVNotificationHandler() = default;
    void bringApplicationToFront();
    void deliverUserNotification(const KVWebNotification& notification, const Glib::RefPtr<Gio::Icon>& icon);

    std::optional<std::string> m_category;
    KVUserQuestions* m_questions = nullptr;
    const KVWhiteListManager* m_allowList = nullptr;
};
