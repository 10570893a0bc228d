#pragma once

#include "logic/base/KVWeakPtr.h"
#include "logic/page/KVDockBadge.h"
#include "logic/page/KVWebNotification.h"

#include <functional>
#include <sigc++/connection.h>
#include <string>

class KVSettingsManager;
class KVUserDefaults;
class KVWebView;
class KVWebViewController;

// The unread badge of the two well-known sites: every three seconds the page of the front browser
// window is asked, with a small script of its site, how many messages are unread; the answer goes
// to the application icon's badge, the selected tab's `dockLabel` and, when it is news, a desktop
// notification. Pages of other sites are never asked.
class KVScriptManager {
public:
    static constexpr unsigned pollIntervalMilliseconds = 3000;
    // The two user defaults that switch the feature; both count as on when unset.
    static constexpr const char* dockBadgeDefaultsKey = "DockBadge";
    static constexpr const char* userNotificationsDefaultsKey = "UserNotifications";

    // One description per unread row of the webmail inbox.
    static constexpr const char* googleScript
        = "function getUnread(){var unreadmessages = document.getElementsByClassName('zA zE'); var myArray=new Array(); for (var i=0; i "
          "< unreadmessages.length ; i++ ){    myArray.push(unreadmessages[i].getElementsByClassName('afn')[0].innerText);}return "
          "myArray;};getUnread();";
    // The social site's unread count, as the text of its counting element; a page without the
    // element throws, which is a failed poll.
    static constexpr const char* facebookScript = "document.getElementById('mercurymessagesCountValue').innerText;";

    // What the manager reaches of the windows and the desktop.
    struct Delegate {
        // The selected web view controller of the front browser window; none without a window.
        std::function<KVWebViewController*()> currentWebViewController;
        // The application icon's badge text ("" and "0" clear it); the status item and the
        // desktop's launcher follow the icon.
        std::function<void(const std::string&)> setBadgeValue;
        // Delivers one unread notification at once.
        std::function<void(const KVWebNotification&)> postNotification;
    };

    // The stores and the delegate outlive the manager.
    KVScriptManager(KVSettingsManager& settings, KVUserDefaults& defaults, Delegate delegate);
    ~KVScriptManager();
    KVScriptManager(const KVScriptManager&) = delete;
    KVScriptManager& operator=(const KVScriptManager&) = delete;

    // Starts the polling; it runs until the manager goes.
    void setup();

    void injectScripts();
    void injectScriptsForURL(const std::string& url);
    void injectGoogleScript();
    void injectFacebookScript();
    void runDockBadgeScript(const std::string& script);
    void setDockBadgeValue(const KVDockBadge::Result& result);

    KVWebViewController* currentWebViewController() const;
    KVWebView* activeWebView() const;

private:
    KVSettingsManager& m_settings;
    KVUserDefaults& m_defaults;
    Delegate m_delegate;
    // The rules and the webmail rows already announced (`gmNotifications`).
    KVDockBadge m_badge;
    sigc::connection m_injectTimer;
    KVWeakFactory<KVScriptManager> m_weakFactory { this };
};
