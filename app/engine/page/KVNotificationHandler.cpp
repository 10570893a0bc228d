#include "engine/page/KVNotificationHandler.h"

#include "engine/browsing/KVUserQuestions.h"
#include "engine/page/KVNotificationIcon.h"
#include "logic/page/KVTokenBucket.h"
#include "logic/stores/KVBundle.h"

#include <giomm/application.h>
#include <giomm/notification.h>
#include <giomm/simpleaction.h>
#include <glib.h>
#include <memory>

KVNotificationHandler& KVNotificationHandler::sharedHandler()
{
    static KVNotificationHandler* handler = new KVNotificationHandler();
    return *handler;
}

namespace {

constexpr const char* rateLimitKey = "sitewrap-notification-limit";

// The limit of one view, kept with the view; what it dropped since the last report is logged
// when the view goes.
KVTokenBucket& rateLimitOf(WebKitWebView* webView)
{
    auto* bucket = static_cast<KVTokenBucket*>(g_object_get_data(G_OBJECT(webView), rateLimitKey));
    if (!bucket) {
        bucket = new KVTokenBucket(KVWebNotification::burstPerView, KVWebNotification::intervalPerView);
        g_object_set_data_full(G_OBJECT(webView), rateLimitKey, bucket, [](gpointer data) {
            std::unique_ptr<KVTokenBucket> bucket(static_cast<KVTokenBucket*>(data));
            if (uint64_t dropped = bucket->droppedInARow())
                g_message("%" G_GUINT64_FORMAT " notifications of a closed view were dropped by the rate limit", dropped);
        });
    }
    return *bucket;
}

} // namespace

void KVNotificationHandler::handleNotificationWithParametersFor(const nlohmann::json& body, WebKitWebView* webView)
{
    const char* uri = webView ? webkit_web_view_get_uri(webView) : nullptr;
    auto notification = KVWebNotification::fromMessageBody(body, uri ? uri : "");
    if (!notification || !webView)
        return;
    // A page may not bury the desktop in notifications: a few at once, then one now and then.
    auto verdict = rateLimitOf(webView).take(KVTokenBucket::Clock::now());
    if (!verdict.allowed) {
        if (verdict.droppedInARow == 1)
            g_message("notifications of one view come too fast: dropping them until the rate limit allows more");
        return;
    }
    if (verdict.droppedInARow > 0)
        g_message("%" G_GUINT64_FORMAT " notifications of one view were dropped by the rate limit", verdict.droppedInARow);
    postNotification(*notification);
}

void KVNotificationHandler::postNotification(const KVWebNotification& notification)
{
    initializeUserNotifications(notification);
}

void KVNotificationHandler::initializeUserNotifications(const KVWebNotification& notification)
{
    if (m_category) {
        postUserNotification(notification);
        return;
    }
    // No permission to ask for on this desktop: the first notification goes straight on to
    // registering the response action.
    initializeUNNotificationCategory(notification);
}

void KVNotificationHandler::initializeUNNotificationCategory(const KVWebNotification& notification)
{
    m_category = "com.drevik.tarvo.default.app-" + KVBundle::mainBundle().targetName();
    postUserNotification(notification);
}

void KVNotificationHandler::postUserNotification(const KVWebNotification& notification)
{
    // The handler lives as long as the process, so a fetch answering late still finds it.
    KVNotificationIcon::shared().iconFor(notification.iconUrl, m_allowList, [this, notification](Glib::RefPtr<Gio::Icon> icon) {
        deliverUserNotification(notification, icon);
    });
}

void KVNotificationHandler::deliverUserNotification(const KVWebNotification& notification, const Glib::RefPtr<Gio::Icon>& icon)
{
    Glib::RefPtr<Gio::Application> application = Gio::Application::get_default();
    if (!application || !application->is_registered() || application->is_remote()) {
        g_message("notification dropped: the application is not running on the session bus");
        return;
    }

    // The response action lives on the application, where the desktop sends the click. It is
    // checked for on every post because the default application is whichever one is running now.
    if (!application->lookup_action(responseActionName)) {
        auto action = Gio::SimpleAction::create(responseActionName, Glib::VARIANT_TYPE_STRING);
        action->signal_activate().connect([](const Glib::VariantBase& parameter) {
            std::string identifier;
            if (parameter.is_of_type(Glib::VARIANT_TYPE_STRING))
                identifier = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
            KVNotificationHandler::sharedHandler().userNotificationCenterDidReceiveNotificationResponse(identifier);
        });
        application->add_action(action);
    }

    auto content = Gio::Notification::create(notification.title);
    content->set_body(notification.bodyText());
    if (icon)
        content->set_icon(icon);
    std::string detailedAction = std::string("app.") + responseActionName;
    content->set_default_action(detailedAction, Glib::ustring(defaultActionIdentifier));
    content->add_button("Close", detailedAction, Glib::ustring(closeActionIdentifier));
    application->send_notification(notification.identifier, content);
}

void KVNotificationHandler::userNotificationCenterDidReceiveNotificationResponse(const std::string&)
{
    // Either response does the same: the application comes to the front. No tab is selected and
    // the page is told nothing.
    bringApplicationToFront();
}

void KVNotificationHandler::bringApplicationToFront()
{
    if (m_questions)
        m_questions->bringApplicationForward();
}
