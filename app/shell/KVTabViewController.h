#pragma once

#include "engine/browsing/KVWebViewController.h"
#include "engine/browsing/KVWebViewControllerDelegate.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVNotificationCenter.h"
#include "shell/KVBookmarkRemoveViewController.h"
#include "shell/KVBookmarkView.h"
#include "shell/KVBookmarkViewController.h"
#include "shell/KVProgressBarView.h"
#include "shell/KVTab.h"
#include "shell/KVTabViewControllerDelegate.h"

#include <gtkmm/box.h>
#include <gtkmm/notebook.h>
#include <gtkmm/overlay.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The content of a browser window: the tab bar, one browsing view per tab, the bookmark bar and
// the progress line. It carries out the page commands the menus announce for its own window.
class KVTabViewController : public KVWebViewControllerDelegate {
public:
    // The tabs' browsing views use `services`, which outlive the controller.
    explicit KVTabViewController(const KVBrowsingServices& services);
    ~KVTabViewController() override;

    KVTabViewController(const KVTabViewController&) = delete;
    KVTabViewController& operator=(const KVTabViewController&) = delete;

    Gtk::Widget& view() { return m_view; }
    Gtk::Widget& tabBar() { return m_tabBar; }
    void setDelegate(KVTabViewControllerDelegate* delegate) { m_delegate = delegate; }

    void createFirstTab();
    // A controller made elsewhere that the next created tab takes instead of a new one.
    void setWebViewControllerAlready(std::unique_ptr<KVWebViewController> controller) { m_webViewControllerAlready = std::move(controller); }
    // A view of another window whose web process this window's first tab joins, kept only until
    // that tab has its view.
    void setFirstTabProcessPartner(WebKitWebView* partner) { m_firstTabProcessPartner = KVGObjectRef<WebKitWebView>::retain(partner); }
    // A view whose web process a new tab of this window joins: one of its own tabs', or before the
    // first tab has a view, the partner it was given.
    WebKitWebView* webViewToShareProcessWith() const;
    KVWebViewController& createWebViewControllerForTabItem(KVTab& tab, long contextualMenuAction);
    KVTab& addNewTabToTabView(long contextualMenuAction);
    // The new-tab command; the request of an "Open Link In New Tab" broadcast when there is one.
    void addNewTab(const KVOpenLinkInNewTab& link = {});
    void createTabForController(std::unique_ptr<KVWebViewController> controller);
    // The first URL goes to the last tab, the others to new tabs; none loads the home page.
    // `firstTabLoading`: the last tab already loads what it would be sent to (the page start-up
    // began with), so it is not sent there again.
    bool restoreUrls(const std::optional<std::vector<std::string>>& urls, bool firstTabLoading = false);
    std::vector<std::string> getOpenedUrls() const;

    KVWebViewController* selectedWebViewController() const;
    KVTab* selectedTab() const;
    // The tab whose page the page area shows.
    KVTab* visibleTab();
    const std::vector<std::unique_ptr<KVTab>>& tabs() const { return m_tabs; }
    size_t tabsCount() const { return m_tabs.size(); }
    const std::vector<KVTab*>& tabsOrder() const { return m_tabsOrder; }

    void goBack();
    void goForward();
    void goHome();
    void openUrl(const std::optional<std::string>& url);
    void selectTab(KVTab& tab);
    void selectNextTab();
    void selectPreviousTab();
    void removeCurrentTab();
    void removeTab(KVTab& tab);
    void updateTabBar();
    int tabBarHeight() const { return m_tabBarHeight; }
    int bookmarkBarHeight() const { return m_bookmarkBarHeight; }
    double restoreHeightConstraints();

    void showToolbar();
    void hideToolbar();
    // Open location: the toolbar comes into view and the address field takes the keyboard.
    void touchOpenUrl();
    // The progress line follows `controller`'s load from here on.
    void setupProgress(KVWebViewController* controller);

    void addBookmarkClick();
    void removeBookmarkClick();
    void openBookmark(const std::string& name);
    void showBookmarkNotification();
    KVBookmarkView& bookmarkView() { return m_bookmarkView; }

    // From the browsing views.
    void newWebViewConstroller(std::unique_ptr<KVWebViewController> controller) override;
    void newTabWebViewController(std::unique_ptr<KVWebViewController> controller) override;
    void webViewDidBeignLoadUrl(KVWebView& view, const std::string& url) override;
    void webViewDidEndLoadUrl(KVWebView& view, const std::string& url) override;
    void webViewDidChangeUrl(KVWebView& view, const std::string& url) override;
    void webViewDidChangeLoadStatus(KVWebView& view, bool loading) override;
    void webViewControllerWasSentOut(KVWebViewController& controller, bool closeTab, bool closeWindow) override;

private:
    KVTab& appendTab(std::unique_ptr<KVTab> tab);
    KVTab& lastTabForRestoring();
    std::unique_ptr<KVTab> makeTab();
    void tabViewShouldSelectTabViewItem(KVTab& tab);
    void tabViewDidSelectTabViewItem(KVTab& tab);
    void setTabBarHeight(int height);
    void setBookmarkBarHeight();
    void layoutTabWidths();
    void observePageCommand(const KVBroadcast<KVWindowCommand>& command, void (KVWebViewController::*action)());
    bool isOwnWindow(const Gtk::Window* window);
    void attachPage(KVTab& tab);
    void setToolbarVisibleKeepingFrame(bool visible);
    void showProgressOf(const KVWebViewController& controller);

    const KVBrowsingServices& m_services;
    KVTabViewControllerDelegate* m_delegate = nullptr;
    Gtk::Box m_view { Gtk::ORIENTATION_VERTICAL };
    Gtk::Box m_tabBar { Gtk::ORIENTATION_HORIZONTAL };
    KVBookmarkView m_bookmarkView;
    Gtk::Overlay m_pageArea;
    Gtk::Notebook m_pages;
    std::vector<std::unique_ptr<KVTab>> m_tabs;
    std::vector<KVTab*> m_tabsOrder;
    KVTab* m_selected = nullptr;
    KVProgressBarView m_progress;
    KVWebViewController* m_progressSource = nullptr;
    sigc::connection m_progressWatch;
    std::unique_ptr<KVWebViewController> m_webViewControllerAlready;
    KVGObjectRef<WebKitWebView> m_firstTabProcessPartner;
    std::unique_ptr<KVBookmarkViewController> m_addBookmark;
    std::unique_ptr<KVBookmarkRemoveViewController> m_removeBookmark;
    Gtk::Box m_popoverAnchor;
    int m_tabBarHeight = 0;
    int m_bookmarkBarHeight = 0;
    int m_laidOutWidth = -1;
    std::vector<KVNotificationCenter::Observation> m_observations;
};
