/*
 * Each timer tick looks up the front web view, picks a script by the host of its address and runs
 * it in the page; the answer comes back later in a callback, as JSON that becomes a
 * KVDockBadge::Result. setDockBadgeValue() then lets `m_badge` weigh that result against the
 * selected tab's label and the user's switches, and passes the outcome on through the delegate.
 * The timer starts only with setup() and is cut on destruction, while an answer still under way
 * reaches the manager only through a weak pointer.
 */
#include "engine/page/KVScriptManager.h"

#include "engine/browsing/KVWebView.h"
#include "engine/browsing/KVWebViewController.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <glib.h>
#include <glibmm/main.h>
#include <memory>
#include <webkit2/webkit2.h>

KVScriptManager::KVScriptManager(KVSettingsManager& settings, KVUserDefaults& defaults, Delegate delegate)
    : m_settings(settings)
    , m_defaults(defaults)
    , m_delegate(std::move(delegate))
{
}

KVScriptManager::~KVScriptManager()
{
    // The timer's lambda holds a bare `this`, so the timer must not outlive the manager.
    m_injectTimer.disconnect();
}

void KVScriptManager::setup()
{
    // A second call replaces the running timer instead of adding one that would double the polls.
    m_injectTimer.disconnect();
    m_injectTimer = Glib::signal_timeout().connect(
        [this] {
            injectScripts();
            return true;
        },
        pollIntervalMilliseconds);
}

KVWebViewController* KVScriptManager::currentWebViewController() const
{
    return m_delegate.currentWebViewController ? m_delegate.currentWebViewController() : nullptr;
}

KVWebView* KVScriptManager::activeWebView() const
{
    KVWebViewController* controller = currentWebViewController();
    return controller ? controller->webview() : nullptr;
}

void KVScriptManager::injectScripts()
{
    if (KVWebView* view = activeWebView())
        injectScriptsForURL(view->url());
}

void KVScriptManager::injectScriptsForURL(const std::string& url)
{
    KVDockBadge::Hosts hosts { m_settings.dockBadgeWebmailHost(), m_settings.dockBadgeSocialHost() };
    switch (KVDockBadge::siteForHost(KVWebNotification::hostOfUrl(url), hosts)) {
    case KVDockBadge::Site::webmail:
        injectGoogleScript();
        break;
    case KVDockBadge::Site::social:
        injectFacebookScript();
        break;
    // No script runs, so this tick brings no answer and setDockBadgeValue() is not called.
    case KVDockBadge::Site::none:
        break;
    }
}

void KVScriptManager::injectGoogleScript()
{
    runDockBadgeScript(googleScript);
}

void KVScriptManager::injectFacebookScript()
{
    runDockBadgeScript(facebookScript);
}

void KVScriptManager::runDockBadgeScript(const std::string& script)
{
    KVWebView* view = activeWebView();
    if (!view)
        return;
    // The scripts read the page's own elements, so they run in the page's world. The engine's
    // script stays on when the site's JavaScript setting is off (only the page's markup scripts
    // are dropped), so polling works on such pages too.
    webkit_web_view_evaluate_javascript(
        view->webView(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the weak pointer allocated for this call, so it is freed on every path,
            // also when the manager is already gone.
            std::unique_ptr<KVWeakPtr<KVScriptManager>> manager(static_cast<KVWeakPtr<KVScriptManager>*>(data));
            KVGError error;
            auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            KVScriptManager* self = manager->get();
            if (!self)
                return;
            // A failed poll does not end here: the answer stays as constructed and still goes to
            // setDockBadgeValue(), where the rules decide what it means.
            KVDockBadge::Result answer;
            if (error) {
                // The page's own text never reaches the log: only what kind of failure it was.
                g_debug("dock badge poll failed (%s %d)", g_quark_to_string(error->domain), error->code);
            } else if (value) {
                // Three unread webmail rows arrive as an array of three strings, the social count
                // as one quoted string; a value without a JSON form gives null and leaves the
                // answer untouched.
                KVGChars json(jsc_value_to_json(value.get(), 0));
                if (json)
                    answer = KVDockBadge::resultFromJSON(json.get());
            }
            bool present = !std::holds_alternative<std::monostate>(answer);
            g_debug("dock badge poll answered %s", present ? "a result" : "nothing");
            self->setDockBadgeValue(answer);
        },
        new KVWeakPtr<KVScriptManager>(m_weakFactory.weak()));
}

void KVScriptManager::setDockBadgeValue(const KVDockBadge::Result& result)
{
    // Read for every answer, so a changed switch counts from the next one.
    KVDockBadge::Switches switches { m_defaults.boolForKeyDefaultValue(dockBadgeDefaultsKey, true),
                                     m_defaults.boolForKeyDefaultValue(userNotificationsDefaultsKey, true) };
    KVWebViewController* controller = currentWebViewController();
    KVWebView* view = controller ? controller->webview() : nullptr;
    std::optional<std::string> dockLabel;
    // The tab stores "no label" as an empty string, the rules as an empty optional; this converts
    // one way and `value_or("")` below converts back.
    if (controller && !controller->dockLabel.empty())
        dockLabel = controller->dockLabel;
    auto outcome = m_badge.apply(result, dockLabel, switches, KVWebNotification::hostOfUrl(view ? view->url() : ""));
    // Without an outcome the badge and the tab's label stay as they are, and nothing is posted.
    if (!outcome)
        return;
    if (m_delegate.setBadgeValue)
        m_delegate.setBadgeValue(outcome->badgeText);
    if (controller)
        controller->dockLabel = outcome->dockLabel.value_or("");
    for (const auto& unread : outcome->notifications) {
        if (!m_delegate.postNotification)
            break;
        m_delegate.postNotification(KVWebNotification { unread.title, unread.subTitle, unread.informativeText, KVWebNotification::newIdentifier(), {} });
    }
}
