#pragma once

#include "logic/base/KVBroadcast.h"
#include "logic/stores/KVFont.h"

#include <memory>
#include <optional>
#include <string>

// Only a window's address travels in a broadcast, to tell which window is meant; nothing below the
// shell looks inside it.
namespace Gtk {
class Window;
}
// The engine has no toolkit windows of its own: it names a page's window by the C handle.
typedef struct _GtkWindow GtkWindow;
class KVUserDefaults;
class KVDownloadOperation;
class KVDownloadQueue;

// What each broadcast carries. The comments give what the receivers read.

// Nothing: the receivers read the stores themselves.
struct KVNoPayload { };

// "changeUserAnget", "setCustomUserAnget": the agent's name, as the menu and the profile list it.
struct KVUserAgentName {
    std::string name;
};

// "refreshFont": the new page font; none makes the pages forget their login data and reload.
struct KVFontRefresh {
    std::optional<KVFont> font;
};

// A general setting switched on or off. The receivers follow the setting itself; the state only
// repeats it.
struct KVSettingSwitch {
    bool on = false;
};

// A behaviour setting's new value; without one the receivers leave their pages as they are.
struct KVSettingValue {
    std::optional<bool> value;
};

// "TitlebarVisibilityChangeNotification".
struct KVTitlebarVisibility {
    bool hidden = false;
};

// "ShowHideToolbarButtonNotification". The window controllers read the setting, not this.
struct KVToolbarButtonVisibility {
    bool hide = false;
};

// A page command for one window; every window's tabs hear it and only that window's act. No
// window, and no window acts.
struct KVWindowCommand {
    const Gtk::Window* window = nullptr;
};

// "Open Link In New Tab". Without a window every window's tabs take it; without an address the new
// tab starts as the new-tab command starts one.
struct KVOpenLinkInNewTab {
    std::optional<std::string> url;
    // The page in `url` is HTML text to show, not an address.
    bool html = false;
    std::optional<long> contextualMenuAction;
    GtkWindow* window = nullptr;
};

// A value changed through one user-defaults object.
struct KVUserDefaultsChange {
    const KVUserDefaults* defaults = nullptr;
    std::string key;
};

// A download's news: the operation it is about. "resizeDownloadPopover" names none (a download
// was added, or resumed from the list).
struct KVDownloadEvent {
    std::shared_ptr<KVDownloadOperation> operation;
};

// "password list table view selection changed": the passwords list that changed and its selected
// row, -1 for none. A pane acts only on its own list's news.
struct KVPasswordListSelection {
    const void* list = nullptr;
    int row = -1;
};

// Every in-process broadcast. The strings are the names the design and its peers use, misspellings
// included; they are matched as written, so correcting one breaks the broadcast.
namespace KVBroadcasts {
// Spelling kept on purpose (this and the next): the menu, the profile and the pages know these names.
inline constexpr KVBroadcast<KVUserAgentName> changeUserAgent { "changeUserAnget" };
inline constexpr KVBroadcast<KVUserAgentName> setCustomUserAgent { "setCustomUserAnget" };
inline constexpr KVBroadcast<KVNoPayload> requestMobileVersion { "requestMobileVersion" };
inline constexpr KVBroadcast<KVNoPayload> requestDesktopVersion { "requestDesktopVersion" };
inline constexpr KVBroadcast<KVFontRefresh> refreshFont { "refreshFont" };
inline constexpr KVBroadcast<KVSettingSwitch> hideProgressBar { "hideProgressBar" };
inline constexpr KVBroadcast<KVSettingSwitch> enableJavaScript { "enableJavaScript" };
inline constexpr KVBroadcast<KVSettingSwitch> enablePlugins { "enablePlugins" };
inline constexpr KVBroadcast<KVSettingSwitch> blockPopupWindow { "blockPopupWindoww" };
inline constexpr KVBroadcast<KVSettingSwitch> blockAds { "blockAds" };
inline constexpr KVBroadcast<KVSettingValue> dontSendToPreviousPageOnDelete { "dontSendToPreviousPageOnDelete" };
inline constexpr KVBroadcast<KVSettingValue> openAllLinksInCurrentTab { "openAllLinksInCurrentTab" };
inline constexpr KVBroadcast<KVNoPayload> refreshTimeIntervalChange { "RefreshTimeIntervalChangeNotification" };
inline constexpr KVBroadcast<KVNoPayload> updateWindowBackgroundColor { "UpdateWindowBackgroundColorNotification" };
inline constexpr KVBroadcast<KVTitlebarVisibility> titlebarVisibilityChange { "TitlebarVisibilityChangeNotification" };
inline constexpr KVBroadcast<KVToolbarButtonVisibility> showHideToolbarButton { "ShowHideToolbarButtonNotification" };
// The tabs read the setting for the side of their close button.
inline constexpr KVBroadcast<KVNoPayload> tabCloseIconPlacementChanged { "TabCloseIconPlacementChangedNotification" };
inline constexpr KVBroadcast<KVNoPayload> showBookmark { "showBookmark" };
inline constexpr KVBroadcast<KVNoPayload> showWindow { "showWindow" };
inline constexpr KVBroadcast<KVOpenLinkInNewTab> openLinkInNewTab { "Open Link In New Tab" };
inline constexpr KVBroadcast<KVWindowCommand> reload { "reload" };
inline constexpr KVBroadcast<KVWindowCommand> stop { "stop" };
inline constexpr KVBroadcast<KVWindowCommand> printPage { "printpage" };
inline constexpr KVBroadcast<KVWindowCommand> zoomIn { "zoomin" };
inline constexpr KVBroadcast<KVWindowCommand> zoomOut { "zoomout" };
inline constexpr KVBroadcast<KVWindowCommand> resetZoom { "resetzoom" };
inline constexpr KVBroadcast<KVUserDefaultsChange> userDefaultsDidChange { "KVUserDefaultsDidChangeNotification" };
// The downloads, all posted on the main thread.
inline constexpr KVBroadcast<KVDownloadEvent> resizeDownloadPopover { "resizeDownloadPopover" };
inline constexpr KVBroadcast<KVDownloadEvent> downloadStarted { "downloadStarted" };
inline constexpr KVBroadcast<KVDownloadEvent> downloadDone { "downloadDone" };
// A download finished well (its file is in place).
inline constexpr KVBroadcast<KVDownloadEvent> downloadComplete { "downloadComplete" };
inline constexpr KVBroadcast<KVDownloadEvent> updatedDownloadProgressRowForOperation { "updatedDownloadProgressRowForOperation" };
inline constexpr KVBroadcast<KVPasswordListSelection> passwordListSelectionChanged { "password list table view selection changed" };
}

// A new broadcast joins this list too.
static_assert(kvBroadcastNamesAreDistinct(KVBroadcasts::changeUserAgent, KVBroadcasts::setCustomUserAgent,
                                          KVBroadcasts::requestMobileVersion, KVBroadcasts::requestDesktopVersion,
                                          KVBroadcasts::refreshFont, KVBroadcasts::hideProgressBar, KVBroadcasts::enableJavaScript,
                                          KVBroadcasts::enablePlugins, KVBroadcasts::blockPopupWindow,
                                          KVBroadcasts::blockAds, KVBroadcasts::dontSendToPreviousPageOnDelete,
                                          KVBroadcasts::openAllLinksInCurrentTab, KVBroadcasts::refreshTimeIntervalChange,
                                          KVBroadcasts::updateWindowBackgroundColor, KVBroadcasts::titlebarVisibilityChange,
                                          KVBroadcasts::showHideToolbarButton, KVBroadcasts::tabCloseIconPlacementChanged, KVBroadcasts::showBookmark, KVBroadcasts::showWindow,
                                          KVBroadcasts::openLinkInNewTab, KVBroadcasts::reload, KVBroadcasts::stop,
                                          KVBroadcasts::printPage, KVBroadcasts::zoomIn, KVBroadcasts::zoomOut,
                                          KVBroadcasts::resetZoom, KVBroadcasts::userDefaultsDidChange,
                                          KVBroadcasts::resizeDownloadPopover, KVBroadcasts::downloadStarted,
                                          KVBroadcasts::downloadDone, KVBroadcasts::downloadComplete,
                                          KVBroadcasts::updatedDownloadProgressRowForOperation,
                                          KVBroadcasts::passwordListSelectionChanged),
              "two broadcasts share a name");
