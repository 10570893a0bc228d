/*
 * Runs the tabs of one browser window: a button in the tab bar and a notebook page for each, with
 * the bookmark bar and the load progress around them. A tab starts empty and gets its web view
 * controller later, so code that reaches for a controller has to expect null. Selection goes
 * through selectTab, which tells the delegate the new address and status and records the order of
 * use. m_selected, m_tabsOrder and m_progressSource are bare pointers into what m_tabs owns, and
 * removeTab clears them before a tab dies. Broadcast commands reach the controllers of all
 * windows, so handlers compare the window first.
 */
#include "shell/KVTabViewController.h"

#include "engine/browsing/KVWebManager.h"
#include "logic/browsing/KVPageWindowDecision.h"
#include "logic/shell/KVNewTabContent.h"
#include "logic/shell/KVPageViewPlacement.h"
#include "logic/shell/KVTabClosingSelection.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVTabStyle.h"

#include <algorithm>
#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

namespace {

// The selected tab is the card without a fill; an accent line along its top and a stronger title
// make it plain at a glance, however light the fills of the others look on the window's colour.
constexpr const char* tabBarStyle = R"(
.kv-tab-bar { background-color: transparent; }
.kv-tab { border-radius: 0; border-style: none; border-left: 1px solid alpha(currentColor, 0.15);
          border-bottom: 1px solid alpha(currentColor, 0.15); background-image: none;
          background-color: alpha(currentColor, 0.07); padding: 0 4px; min-height: 0; box-shadow: none; }
.kv-tab:hover { background-color: alpha(currentColor, 0.15); }
.kv-tab label { opacity: 0.7; }
.kv-tab.kv-tab-selected { background-color: transparent; border-bottom-color: transparent;
                          box-shadow: inset 0 2px @theme_selected_bg_color; }
.kv-tab.kv-tab-selected label { opacity: 1; font-weight: bold; }
.kv-tab-close { padding: 0; min-height: 0; min-width: 0; }
.kv-bookmark-bar button { padding: 0 6px; min-height: 0; }
)";

void installStyle()
{
    // The style belongs to the screen, so one provider serves all windows. Without a screen the
    // flag stays false and a later call tries again.
    static bool installed = false;
    if (installed || !Gdk::Screen::get_default())
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(tabBarStyle);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

bool parsesAsUrl(const std::string& text)
{
    // GLib accepts only absolute addresses here, so text without a scheme, such as a bare host
    // name, fails even with relaxed parsing.
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
}

} // namespace

KVTabViewController::KVTabViewController(const KVBrowsingServices& services)
    : m_services(services)
{
    installStyle();
    m_tabBar.get_style_context()->add_class("kv-tab-bar");
    // Keeps the show_all below from revealing the two bars; their visibility is decided by the
    // height setters. It also means that a button added to the tab bar has to be shown by itself.
    m_tabBar.set_no_show_all(true);
    m_bookmarkView.set_no_show_all(true);
    m_pages.set_show_tabs(false);
    m_pages.set_show_border(false);
    m_pageArea.add(m_pages);
    m_progress.setMinValue(0);
    m_progress.setMaxValue(1);
    m_progress.set_halign(Gtk::ALIGN_FILL);
    m_progress.set_valign(Gtk::ALIGN_START);
    m_pageArea.add_overlay(m_progress);
    m_view.pack_start(m_tabBar, Gtk::PACK_SHRINK);
    m_view.pack_start(m_bookmarkView, Gtk::PACK_SHRINK);
    m_view.pack_start(m_pageArea, Gtk::PACK_EXPAND_WIDGET);
    m_view.show_all();
    setTabBarHeight(0);
    setBookmarkBarHeight();
    // New size requests made during an allocation would not take effect properly, so they wait for
    // an idle turn, which is dropped if the view goes first. layoutTabWidths records the width it
    // used, so the allocation it causes compares equal and the cycle ends.
    m_tabBar.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        if (allocation.get_width() != m_laidOutWidth)
            Glib::signal_idle().connect_once(sigc::track_obj([this] { layoutTabWidths(); }, m_view));
    });

    observePageCommand(KVBroadcasts::reload, &KVWebViewController::refresh);
    observePageCommand(KVBroadcasts::stop, &KVWebViewController::stop);
    observePageCommand(KVBroadcasts::printPage, &KVWebViewController::printWebView);
    observePageCommand(KVBroadcasts::zoomIn, &KVWebViewController::zoomIn);
    observePageCommand(KVBroadcasts::zoomOut, &KVWebViewController::zoomOut);
    observePageCommand(KVBroadcasts::resetZoom, &KVWebViewController::resetZoom);
    auto& center = KVNotificationCenter::defaultCenter();
    m_observations.push_back(center.addObserver(KVBroadcasts::openLinkInNewTab, [this](const KVOpenLinkInNewTab& link) {
        // Only a link that names another window is turned away; one that names no window passes.
        if (link.window && !isOwnWindow(Glib::wrap(link.window)))
            return;
        addNewTab(link);
    }));
    m_observations.push_back(center.addObserver(KVBroadcasts::showBookmark, [this] { showBookmarkNotification(); }));
    m_observations.push_back(center.addObserver(KVBroadcasts::tabCloseIconPlacementChanged, [this] {
        for (const auto& tab : m_tabs)
            tab->setCloseButtonOnRightSide(m_services.stores.settings.tabCloseIconOnRightSide());
    }));

    m_bookmarkView.setOpenBookmark([this](const std::string& name) { openBookmark(name); });
    m_bookmarkView.setBookmarks(m_services.stores.bookmarks.bookmarks());

    // The window starts with one empty tab, as the main interface lays it out.
    appendTab(makeTab());
}

KVTabViewController::~KVTabViewController()
{
    // Broadcasts must stop before the members they use are destroyed. The controllers lose their
    // delegate because they die later, with m_tabs, and could otherwise call back into this
    // object.
    m_observations.clear();
    m_progressWatch.disconnect();
    for (auto& tab : m_tabs)
        if (auto* controller = tab->viewController())
            controller->setDelegate(nullptr);
}

void KVTabViewController::observePageCommand(const KVBroadcast<KVWindowCommand>& command, void (KVWebViewController::*action)())
{
    m_observations.push_back(KVNotificationCenter::defaultCenter().addObserver(command, [this, action](const KVWindowCommand& target) {
        // Every window's tabs hear every command; only the window it names acts.
        if (!isOwnWindow(target.window))
            return;
        if (KVWebViewController* controller = selectedWebViewController())
            (controller->*action)();
    }));
}

bool KVTabViewController::isOwnWindow(const Gtk::Window* window)
{
    // Looked up on each call because the view can move between a browser window and the tray's
    // pop-over. Outside a window, get_toplevel gives a widget that is no Gtk::Window, and the
    // answer is false.
    auto* own = dynamic_cast<Gtk::Window*>(m_view.get_toplevel());
    return window && own && window == own;
}

std::unique_ptr<KVTab> KVTabViewController::makeTab()
{
    auto tab = std::make_unique<KVTab>([this](KVTab& tab) { selectTab(tab); }, [this](KVTab& tab) {
        // Closing from inside the tab's own button: finish the click first. Tied to the tab, so a
        // tab (or a whole window) that goes meanwhile is not removed twice.
        Glib::signal_idle().connect_once(sigc::track_obj([this, &tab] { removeTab(tab); }, tab.button()));
    });
    tab->setCloseButtonOnRightSide(m_services.stores.settings.tabCloseIconOnRightSide());
    tab->setLabel(KVWebViewController::newTabLabel);
    return tab;
}

// The returned reference stays valid while the tab is in m_tabs: growth of the vector moves the
// owning pointers, not the tabs. The page is attached before the selection, because selectTab can
// only bring forward a page the notebook already has.
KVTab& KVTabViewController::appendTab(std::unique_ptr<KVTab> tab)
{
    KVTab& added = *tab;
    m_tabs.push_back(std::move(tab));
    m_tabBar.pack_start(added.button(), Gtk::PACK_SHRINK);
    added.button().show();
    attachPage(added);
    layoutTabWidths();
    if (!m_selected)
        selectTab(added);
    if (m_delegate)
        m_delegate->tabsChanged();
    return added;
}

// Runs twice for a tab that starts empty: appendTab adds the page, and the call after the
// controller is set adds the view. Both halves check for a parent, so repeated calls change
// nothing.
void KVTabViewController::attachPage(KVTab& tab)
{
    if (!tab.page().get_parent()) {
        m_pages.append_page(tab.page());
        tab.page().set_hexpand(true);
        tab.page().set_vexpand(true);
    }
    KVWebViewController* controller = tab.viewController();
    if (!controller || !controller->webview())
        return;
    Gtk::Widget& view = controller->webview()->widget();
    if (view.get_parent())
        return;
    tab.page().pack_start(view, Gtk::PACK_EXPAND_WIDGET);
    view.set_hexpand(true);
    view.set_vexpand(true);
}

void KVTabViewController::createFirstTab()
{
    // Needs at least one tab, which the constructor provides. A second call finds the controller
    // and does nothing.
    KVTab& first = *m_tabs.front();
    if (first.viewController())
        return;
    createWebViewControllerForTabItem(first, KVWebView::noContextualMenuAction);
    setupProgress(first.viewController());
    // A new window starts with the keyboard in its page, as browsers do, so a field the page
    // focuses takes typing at once.
    first.viewController()->webview()->widget().grab_focus();
}

KVWebViewController& KVTabViewController::createWebViewControllerForTabItem(KVTab& tab, long contextualMenuAction)
{
    // A controller prepared beforehand is used up by the first tab that asks; the move leaves the
    // member null, so later tabs make their own. Only those made here are marked as recent.
    std::unique_ptr<KVWebViewController> controller = std::move(m_webViewControllerAlready);
    if (!controller) {
        controller = std::make_unique<KVWebViewController>(m_services);
        controller->isRecentNewTab = true;
    }
    controller->setDelegate(this);
    // The tab has no controller yet, so the search for a process to share finds another tab's view
    // or the stored partner. That partner matters only until this window has a view of its own, so
    // it is released next.
    if (!controller->webview())
        controller->loadView(webViewToShareProcessWith());
    m_firstTabProcessPartner.reset();
    controller->webview()->contextualMenuAction = contextualMenuAction;
    controller->setNewTabUserAgent();

    KVWebViewController& created = *controller;
    tab.setViewController(std::move(controller));
    attachPage(tab);
    // A tab selected while still empty told the delegate that it had no address. Now that there is
    // a view, the address, status and progress are sent again.
    if (&tab == m_selected)
        tabViewShouldSelectTabViewItem(tab);
    return created;
}

WebKitWebView* KVTabViewController::webViewToShareProcessWith() const
{
    // The tabs of one window show one site: a web process each would cost several times what the
    // page itself needs.
    for (const auto& tab : m_tabs)
        if (KVWebViewController* controller = tab->viewController(); controller && controller->webview())
            return controller->webview()->webView();
    return m_firstTabProcessPartner.get();
}

KVTab& KVTabViewController::addNewTabToTabView(long contextualMenuAction)
{
    // The controller is made before the selection so that selectTab finds a view to report. Unlike
    // createTabForController, this brings the tab forward whatever the selectNewTab setting says.
    KVTab& tab = appendTab(makeTab());
    createWebViewControllerForTabItem(tab, contextualMenuAction);
    selectTab(tab);
    if (m_delegate)
        m_delegate->newTabWasCreated();
    return tab;
}

void KVTabViewController::addNewTab(const KVOpenLinkInNewTab& link)
{
    const std::optional<std::string>& url = link.url;
    long action = link.contextualMenuAction.value_or(KVWebView::noContextualMenuAction);
    bool html = link.html;

    showToolbar();
    KVTab& tab = addNewTabToTabView(url ? action : KVWebView::noContextualMenuAction);
    updateTabBar();
    KVWebViewController* controller = tab.viewController();
    switch (KVNewTabContent::decide(url.has_value(), html, m_services.stores.behavior.openDefaultLinkInNewTab())) {
    case KVNewTabContent::Content::htmlDocument:
        // Here `url` holds the markup itself, not an address. This case and the next read it
        // unchecked, so the decision may choose them only when it has a value.
        controller->webview()->loadHTMLString(*url);
        break;
    case KVNewTabContent::Content::givenUrl:
        controller->openUrl(*url);
        break;
    case KVNewTabContent::Content::homePage:
        controller->openUrl(m_services.stores.settings.getMainUrl());
        break;
    case KVNewTabContent::Content::empty:
        break;
    }
}

void KVTabViewController::createTabForController(std::unique_ptr<KVWebViewController> controller)
{
    controller->setDelegate(this);
    std::string title = controller->webview() ? controller->webview()->title() : std::string();
    auto tab = makeTab();
    tab->setLabel(title.empty() ? KVWebViewController::newTabLabel : title);
    tab->setViewController(std::move(controller));
    // The view is already in the controller, so appendTab puts it into the page. With the setting
    // off the tab stays in the background, unless nothing was selected and appendTab chose it.
    KVTab& added = appendTab(std::move(tab));
    if (m_services.stores.settings.selectNewTab())
        selectTab(added);
    showToolbar();
    updateTabBar();
}

void KVTabViewController::newTabWebViewController(std::unique_ptr<KVWebViewController> controller)
{
    createTabForController(std::move(controller));
}

void KVTabViewController::newWebViewConstroller(std::unique_ptr<KVWebViewController> controller)
{
    auto& behavior = m_services.stores.behavior;
    auto place = KVPageViewPlacement::decide(behavior.openTabInsteadWindow(), behavior.openOtherAppInBackground());
    if (place == KVPageViewPlacement::Place::newWindow) {
        if (m_delegate)
            m_delegate->needCreateWindowForController(std::move(controller));
        return;
    }
    if (place == KVPageViewPlacement::Place::tabAsSettingSays) {
        createTabForController(std::move(controller));
        return;
    }
    // A window the user asked for comes to the front, whatever the tab setting says.
    auto& settings = m_services.stores.settings;
    // createTabForController reads this setting itself, so it is turned on for the one call and
    // then put back to the user's value.
    bool selectNewTab = settings.selectNewTab();
    settings.setSelectNewTab(true);
    createTabForController(std::move(controller));
    settings.setSelectNewTab(selectNewTab);
}

KVTab& KVTabViewController::lastTabForRestoring()
{
    // A window whose tabs have all gone still restores: its pages go into a new tab.
    if (m_tabs.empty())
        return addNewTabToTabView(KVWebView::noContextualMenuAction);
    KVTab& last = *m_tabs.back();
    if (!last.viewController())
        createWebViewControllerForTabItem(last, KVWebView::noContextualMenuAction);
    return last;
}

bool KVTabViewController::restoreUrls(const std::optional<std::vector<std::string>>& urls, bool firstTabLoading)
{
    // Nothing to restore: the last tab goes to the home page, unless the first tab is already
    // loading something that must not be replaced.
    if (!urls || urls->empty()) {
        if (m_tabs.empty() || firstTabLoading)
            return true;
        if (KVWebViewController* last = m_tabs.back()->viewController())
            last->goHome();
        return true;
    }
    // This height lasts until the next updateTabBar: two tabs get 22 here and 26 then.
    if (urls->size() >= 2)
        setTabBarHeight(KVTabStyle::restoringBarHeight);
    for (size_t index = 0; index < urls->size(); ++index) {
        const std::string& url = (*urls)[index];
        KVTab& tab = index == 0 ? lastTabForRestoring() : addNewTabToTabView(KVWebView::noContextualMenuAction);
        // The first entry goes into the last existing tab and the others into new ones, so three
        // addresses in a window with one tab give three tabs, the third selected. With
        // firstTabLoading the first entry is only written on the label, as is text that is no
        // absolute address.
        if (parsesAsUrl(url) && tab.viewController() && !(index == 0 && firstTabLoading))
            tab.viewController()->loadRequest(url);
        tab.setLabel(url);
    }
    return true;
}

// Tabs without a view or an address are left out, so the result can be shorter than m_tabs and its
// positions are no tab indexes.
std::vector<std::string> KVTabViewController::getOpenedUrls() const
{
    std::vector<std::string> urls;
    for (const auto& tab : m_tabs) {
        KVWebViewController* controller = tab->viewController();
        if (!controller || !controller->webview())
            continue;
        std::string url = controller->shownUrl();
        if (!url.empty())
            urls.push_back(url);
    }
    return urls;
}

KVTab* KVTabViewController::selectedTab() const
{
    return m_selected;
}

KVTab* KVTabViewController::visibleTab()
{
    // Asks the notebook what is in front rather than trusting m_selected. With no pages it gives
    // null, which matches no tab.
    Gtk::Widget* shown = m_pages.get_nth_page(m_pages.get_current_page());
    for (const auto& tab : m_tabs)
        if (&tab->page() == shown)
            return tab.get();
    return nullptr;
}

KVWebViewController* KVTabViewController::selectedWebViewController() const
{
    return m_selected ? m_selected->viewController() : nullptr;
}

void KVTabViewController::goBack()
{
    if (auto* controller = selectedWebViewController())
        webkit_web_view_go_back(controller->webview()->webView());
}

void KVTabViewController::goForward()
{
    if (auto* controller = selectedWebViewController())
        webkit_web_view_go_forward(controller->webview()->webView());
}

void KVTabViewController::goHome()
{
    if (auto* controller = selectedWebViewController())
        controller->goHome();
}

void KVTabViewController::openUrl(const std::optional<std::string>& url)
{
    if (auto* controller = selectedWebViewController())
        controller->openUrl(url);
}

void KVTabViewController::selectTab(KVTab& tab)
{
    // The delegate hears of the new tab while m_selected still names the old one; the order of use
    // is updated last. Selecting the current tab again is allowed and repeats the whole report.
    tabViewShouldSelectTabViewItem(tab);
    m_selected = &tab;
    for (const auto& each : m_tabs)
        each->setSelected(each.get() == &tab);
    int page = m_pages.page_num(tab.page());
    if (page >= 0)
        m_pages.set_current_page(page);
    tabViewDidSelectTabViewItem(tab);
}

void KVTabViewController::selectNextTab()
{
    if (m_tabs.empty() || !m_selected)
        return;
    // Relies on m_selected being null or in m_tabs. After the last tab comes the first: with three
    // tabs, the third leads to the first, and a single tab leads to itself.
    auto current = std::find_if(m_tabs.begin(), m_tabs.end(), [this](const auto& tab) { return tab.get() == m_selected; });
    auto next = std::next(current) == m_tabs.end() ? m_tabs.begin() : std::next(current);
    selectTab(**next);
}

void KVTabViewController::selectPreviousTab()
{
    if (m_tabs.empty() || !m_selected)
        return;
    auto current = std::find_if(m_tabs.begin(), m_tabs.end(), [this](const auto& tab) { return tab.get() == m_selected; });
    auto previous = current == m_tabs.begin() ? std::prev(m_tabs.end()) : std::prev(current);
    selectTab(**previous);
}

void KVTabViewController::tabViewShouldSelectTabViewItem(KVTab& tab)
{
    KVWebViewController* controller = tab.viewController();
    KVWebView* view = controller ? controller->webview() : nullptr;
    if (m_delegate) {
        // An empty tab or an empty address is reported as no address, and a tab without a view as
        // neither loading nor secure.
        std::optional<std::string> url;
        if (view && !view->url().empty())
            url = view->url();
        m_delegate->needChangeUrl(url);
        m_delegate->changeLoadStatus(view && view->isLoading());
        m_delegate->changeSecureStatus(view && view->hasOnlySecureContent());
    }
    if (controller)
        setupProgress(controller);
}

void KVTabViewController::tabViewDidSelectTabViewItem(KVTab& tab)
{
    // Keeps each tab once, the latest used at the back: from A, B, C, selecting A gives B, C, A.
    std::erase(m_tabsOrder, &tab);
    m_tabsOrder.push_back(&tab);
}

void KVTabViewController::removeCurrentTab()
{
    if (m_selected)
        removeTab(*m_selected);
}

void KVTabViewController::removeTab(KVTab& tab)
{
    auto found = std::find_if(m_tabs.begin(), m_tabs.end(), [&tab](const auto& each) { return each.get() == &tab; });
    if (found == m_tabs.end())
        return;
    size_t index = static_cast<size_t>(found - m_tabs.begin());

    // The closing tab leaves the order first, so that the back is the tab used before it: with A,
    // C, B, closing B leaves C at the back.
    std::erase(m_tabsOrder, &tab);
    // The decision gets the count and index with the closing tab still included, and its own index
    // is used on m_tabs before the erase. `found` also depends on m_tabs staying unchanged while
    // another tab is selected.
    auto selection = KVTabClosingSelection::decide(m_services.stores.settings.returnToPrior(), !m_tabsOrder.empty(),
                                                   m_selected == &tab, m_tabs.size(), index);
    if (selection.kind == KVTabClosingSelection::Kind::priorTab)
        selectTab(*m_tabsOrder.back());
    else if (selection.kind == KVTabClosingSelection::Kind::tabAt)
        selectTab(*m_tabs[selection.index]);
    // Reached with no other tab chosen; the pointer must not outlive the tab.
    if (m_selected == &tab)
        m_selected = nullptr;

    if (KVWebViewController* controller = tab.viewController()) {
        // If another tab was selected above, the progress may already follow that one and is left
        // alone. Otherwise the watch ends before its controller is destroyed.
        if (m_progressSource == controller) {
            m_progressWatch.disconnect();
            m_progressSource = nullptr;
            m_progress.hide();
        }
    }
    if (tab.page().get_parent())
        m_pages.remove_page(tab.page());
    m_tabBar.remove(tab.button());
    // The tab is taken out of m_tabs before its destructor runs, so nothing called from there
    // finds it in the list. After the reset `tab` refers to a destroyed object and must not be
    // used.
    std::unique_ptr<KVTab> removed = std::move(*found);
    m_tabs.erase(found);
    removed.reset();
    updateTabBar();
    layoutTabWidths();
    if (m_delegate)
        m_delegate->tabsChanged();
}

void KVTabViewController::setTabBarHeight(int height)
{
    m_tabBarHeight = height;
    m_tabBar.set_size_request(-1, height);
    m_tabBar.set_visible(height > 0);
}

void KVTabViewController::updateTabBar()
{
    setTabBarHeight(KVTabStyle::tabBarHeight(static_cast<int>(m_tabs.size())));
}

void KVTabViewController::setBookmarkBarHeight()
{
    m_bookmarkBarHeight = m_services.stores.settings.showBookmarkBar() ? KVTabStyle::bookmarkBarHeight : 0;
    m_bookmarkView.set_visible(m_bookmarkBarHeight > 0);
}

double KVTabViewController::restoreHeightConstraints()
{
    updateTabBar();
    setBookmarkBarHeight();
    m_view.queue_resize();
    // The height both bars take from the page: 26 + 22 = 48 with two tabs and bookmarks shown, 0
    // with one tab and none.
    return m_tabBarHeight + m_bookmarkBarHeight;
}

void KVTabViewController::layoutTabWidths()
{
    int available = m_tabBar.get_allocated_width();
    m_laidOutWidth = available;
    // GTK reports a width of 1 before the first allocation, so the optimum is assumed until then.
    // At 600 pixels, 3 tabs have a share of 200 and get 100, 8 tabs get 75, and 40 tabs have a
    // share of 15 and get 30.
    int width = KVTabStyle::tabWidth(available > 1 ? available : KVTabStyle::optimumWidth * static_cast<int>(m_tabs.size()),
                                     static_cast<int>(m_tabs.size()));
    for (const auto& tab : m_tabs)
        tab->button().set_size_request(width, KVTabStyle::barHeight);
}

void KVTabViewController::setToolbarVisibleKeepingFrame(bool visible)
{
    m_services.stores.defaults.setObjectForKey(visible, "ToolbarVisible");
    auto* window = dynamic_cast<Gtk::Window*>(m_view.get_toplevel());
    // The frame is read before the toolbar changes, since showing or hiding it can make the window
    // take another size, and is put back afterwards. The choice is stored even when the view is in
    // no window.
    int x = 0, y = 0, width = 0, height = 0;
    if (window) {
        window->get_position(x, y);
        window->get_size(width, height);
    }
    if (m_delegate)
        m_delegate->setToolbarVisible(visible);
    if (window && width > 0) {
        window->resize(width, height);
        window->move(x, y);
    }
}

void KVTabViewController::touchOpenUrl()
{
    // The address field lives in the toolbar, which a window with one tab keeps hidden.
    showToolbar();
    if (m_delegate)
        m_delegate->editUrl();
}

void KVTabViewController::showToolbar()
{
    setToolbarVisibleKeepingFrame(true);
}

void KVTabViewController::hideToolbar()
{
    setToolbarVisibleKeepingFrame(false);
}

void KVTabViewController::setupProgress(KVWebViewController* controller)
{
    // A controller made where a gone one was is followed anew: the gone one's signal went with it.
    if (!controller || (controller == m_progressSource && m_progressWatch.connected()))
        return;
    m_progressWatch.disconnect();
    m_progressSource = controller;
    // The callback holds a bare pointer, so the watch must end before the controller does. The
    // signal tells only later changes, hence the direct call after it.
    m_progressWatch = controller->signalLoadProgressChanged().connect([this, controller] { showProgressOf(*controller); });
    showProgressOf(*controller);
}

void KVTabViewController::showProgressOf(const KVWebViewController& controller)
{
    m_progress.setDoubleValue(controller.loadProgress().fraction);
    m_progress.set_visible(controller.loadProgress().shown);
}

void KVTabViewController::addBookmarkClick()
{
    g_message("%s", "addBookmarkClick");
    KVWebViewController* controller = selectedWebViewController();
    std::string url = controller ? controller->webview()->url() : std::string();
    std::string title = controller ? controller->webview()->title() : std::string();
    // Without a controller the form opens with an empty address and title. It points at the middle
    // of the page area: 800 by 600 gives (400, 300).
    m_addBookmark = std::make_unique<KVBookmarkViewController>(m_pageArea, m_services.stores.bookmarks, url, title);
    Gdk::Rectangle centre(m_pageArea.get_allocated_width() / 2, m_pageArea.get_allocated_height() / 2, 1, 1);
    m_addBookmark->popover().set_pointing_to(centre);
    m_addBookmark->popover().set_position(Gtk::POS_TOP);
    m_addBookmark->popover().popup();
}

void KVTabViewController::removeBookmarkClick()
{
    m_removeBookmark = std::make_unique<KVBookmarkRemoveViewController>(m_pageArea, m_services.stores.bookmarks);
    Gdk::Rectangle centre(m_pageArea.get_allocated_width() / 2, m_pageArea.get_allocated_height() / 2, 1, 1);
    m_removeBookmark->popover().set_pointing_to(centre);
    m_removeBookmark->popover().set_position(Gtk::POS_TOP);
    m_removeBookmark->popover().popup();
}

void KVTabViewController::openBookmark(const std::string& name)
{
    openUrl(m_services.stores.bookmarks.getUrlByName(name));
}

void KVTabViewController::showBookmarkNotification()
{
    // The same broadcast serves a change of the bar's visibility and of the list, so both are read
    // again.
    setBookmarkBarHeight();
    m_bookmarkView.setBookmarks(m_services.stores.bookmarks.bookmarks());
    m_view.queue_resize();
}

void KVTabViewController::webViewDidBeignLoadUrl(KVWebView& view, const std::string&)
{
    KVWebViewController* selected = selectedWebViewController();
    // Pages loading in background tabs must not change the window's address field; theirs is sent
    // when they are selected. The address comes from the view, not from the argument.
    if (!selected || selected->webview() != &view || !m_delegate)
        return;
    m_delegate->needChangeUrl(view.url().empty() ? std::nullopt : std::optional<std::string>(view.url()));
}

void KVTabViewController::webViewDidChangeUrl(KVWebView& view, const std::string& url)
{
    // A page a script or a link asked for, or a redirect, shows its address only after the load
    // began: the address field must not go on naming the page it left.
    webViewDidBeignLoadUrl(view, url);
    // Sent for background tabs too, since the set of open addresses has changed.
    if (m_delegate)
        m_delegate->tabsChanged();
}

void KVTabViewController::webViewDidEndLoadUrl(KVWebView& view, const std::string&)
{
    // Background tabs are skipped here and in the load status below;
    // tabViewShouldSelectTabViewItem sends their state on selection.
    KVWebViewController* selected = selectedWebViewController();
    if (selected && selected->webview() == &view && m_delegate)
        m_delegate->changeSecureStatus(view.hasOnlySecureContent());
}

void KVTabViewController::webViewDidChangeLoadStatus(KVWebView& view, bool loading)
{
    KVWebViewController* selected = selectedWebViewController();
    if (selected && selected->webview() == &view && m_delegate)
        m_delegate->changeLoadStatus(loading);
}

void KVTabViewController::webViewControllerWasSentOut(KVWebViewController& controller, bool closeTab, bool closeWindow)
{
    // The controller is still on the call stack: the tab goes once the engine's callback is over.
    Glib::signal_idle().connect_once(sigc::track_obj([this, target = &controller, closeTab, closeWindow] {
        // `target` is only compared, never followed, because the controller may be gone by now.
        // The last tab is not removed here. The loop has to stop after a removal, which
        // invalidates its iterators.
        if (closeTab && m_tabs.size() > 1) {
            for (const auto& tab : m_tabs)
                if (tab->viewController() == target) {
                    removeTab(*tab);
                    break;
                }
        }
        if (closeWindow && m_delegate)
            m_delegate->closeWindowAfterSendingOut();
    }, m_view));
}
