/*
 * Builds the menu bar of one browser window and turns menu clicks and key presses into calls on
 * AppDelegate. Items made with a KVKeyCommand and keys caught by keyPressed both end in perform,
 * while the other items call the delegate directly. The constructor builds the fixed menus once;
 * the entries that come from the history and bookmark stores are replaced at each opening. Widgets
 * are owned by lists of unique_ptr here, and ownerOf picks the list, which decides whether clear
 * drops an item. The raw item pointers kept as members point into those lists.
 */
#include "shell/KVMainMenu.h"

#include "engine/browsing/KVWebManager.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/browsing/KVUserAgents.h"
#include "logic/shell/KVMenuTitle.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"

#include <gtkmm/accelgroup.h>
#include <gtkmm/separatormenuitem.h>

namespace {

// Used in the application menu and in the View menu, so that both items for the same command read
// alike.
constexpr const char* statusBarItemTitle = "Switch to Menu Bar Mode";

} // namespace

// The delegate is asked for the current agent and the stores for the agent list and the bookmark
// bar setting while the menu is being built, so both must be able to answer by then.
KVMainMenu::KVMainMenu(AppDelegate& delegate, Gtk::Window& window, const KVBrowsingServices::Stores& stores)
    : m_delegate(delegate)
    , m_stores(stores)
    , m_accelerators(Gtk::AccelGroup::create())
{
    // The window listens for this group, so an item's shortcut works while its menu is closed.
    window.add_accel_group(m_accelerators);
    using Turn = KVKeyBindings::Turn;
    // GTK's own key handling, which tries the accelerators and then the focused widget, runs
    // between these two handlers: false connects before it, true after it. A handler that returns
    // true ends the emission, so the second one sees only keys that nothing before it took.
    window.signal_key_press_event().connect([this](GdkEventKey* event) { return keyPressed(event, Turn::beforeThePage); }, false);
    window.signal_key_press_event().connect([this](GdkEventKey* event) { return keyPressed(event, Turn::whenThePageLeftIt); }, true);

    Gtk::Menu& application = addSubmenu(AppDelegate::appName());
    m_aboutItem = &addItem(application, "About " + AppDelegate::appName(), [this] { m_delegate.showAbout(); });
    addSeparator(application);
    m_preferencesItem = &addItem(application, "Preferences…", KVKeyCommand::showPreferences);
    addSeparator(application);
    addItem(application, "Hide " + AppDelegate::appName(), KVKeyCommand::hideApplication);
    m_statusBarItem = &addItem(application, statusBarItemTitle, [this] { m_delegate.showAsStatusItem(true); });
    addSeparator(application);
    m_helpItem = &addItem(application, AppDelegate::appName() + " Help", [this] { m_delegate.showHelp(); });
    addSeparator(application);
    addItem(application, "Quit " + AppDelegate::appName(), KVKeyCommand::quit);

    Gtk::Menu& file = addSubmenu("File");
    addItem(file, "New Tab", KVKeyCommand::newTab);
    addItem(file, "New Window", KVKeyCommand::newWindow);
    addItem(file, "Open Location…", KVKeyCommand::editUrl);
    addItem(file, "Close Tab", KVKeyCommand::closeTab);
    addSeparator(file);
    addItem(file, "Print…", KVKeyCommand::print);

    Gtk::Menu& view = addSubmenu("View");
    addItem(view, "Reload Page", KVKeyCommand::reload);
    addItem(view, "Zoom In", KVKeyCommand::zoomIn);
    addItem(view, "Zoom Out", KVKeyCommand::zoomOut);
    addItem(view, "Actual Size", KVKeyCommand::actualSize);
    addSeparator(view);
    addItem(view, "Find…", KVKeyCommand::find);
    addItem(view, "Find Next", KVKeyCommand::findNext);
    addItem(view, "Find Previous", KVKeyCommand::findPrevious);
    addSeparator(view);
    m_showBookmark = &addItem(view, "", KVKeyCommand::toggleBookmarkBar);
    // The item was made with an empty title because the wording depends on whether the bar is
    // shown.
    setBookmarkTitle(m_stores.settings.showBookmarkBar());
    m_showToolbar = &addItem(view, "Show or Hide Toolbar", [this] { m_delegate.toggleToolbar(); });
    addSeparator(view);
    m_requestMobile = &addItem(view, "Request Mobile Version", [this] { m_delegate.requestMobileVersion(); });
    m_requestDesktop = &addItem(view, "Request Desktop Version", [this] { m_delegate.requestDesktopVersion(); });
    auto agentItem = std::make_unique<Gtk::MenuItem>("User Agent");
    auto agentMenu = std::make_unique<Gtk::Menu>();
    for (const auto& [name, agent] : m_stores.web.userAgents()) {
        auto item = std::make_unique<Gtk::RadioMenuItem>(m_agentGroup, name);
        // Choosing another radio item toggles two of them, the one that loses the mark and the one
        // that gains it; get_active lets only the latter report. m_checkingAgent silences the
        // marks set by checkAgent, which would otherwise reach the delegate as clicks.
        item->signal_toggled().connect([this, name, raw = item.get()] {
            if (!m_checkingAgent && raw->get_active())
                m_delegate.agentClick(name);
        });
        agentMenu->append(*item);
        // checkAgent and checkedAgent find the item again by this name. The pointer stays good
        // because m_items, which owns the item, is not emptied by a rebuild.
        m_agentItems[name] = item.get();
        m_items.push_back(std::move(item));
    }
    agentItem->set_submenu(*agentMenu);
    view.append(*agentItem);
    m_menus.push_back(std::move(agentMenu));
    m_items.push_back(std::move(agentItem));
    addItem(view, "Empty Cache", [this] { m_delegate.emptyCacheClick(); });
    addSeparator(view);
    m_userScriptsMenuItem = &addItem(view, "User Scripts…", [this] { m_delegate.showUserScripts(KVUserScriptsWindowController::Tab::scripts); });
    m_userStylesMenuItem = &addItem(view, "User Styles…", [this] { m_delegate.showUserScripts(KVUserScriptsWindowController::Tab::styles); });
    addSeparator(view);
    m_statusBarItemInViewMenu = &addItem(view, statusBarItemTitle, [this] { m_delegate.showAsStatusItem(true); });
    addDockMonitorItems(view);
    // Needs the filled m_agentItems, so it has to follow the loop.
    checkAgent(m_delegate.currentAgentName());

    auto historyItem = std::make_unique<Gtk::MenuItem>("History");
    historyItem->set_submenu(m_historyMenu);
    m_historyMenu.set_accel_group(m_accelerators);
    m_historyMenu.signal_show().connect([this] { rebuildHistoryMenu(); });
    m_menuBar.append(*historyItem);
    m_items.push_back(std::move(historyItem));
    addItem(m_historyMenu, "Back", KVKeyCommand::goBack);
    addItem(m_historyMenu, "Forward", KVKeyCommand::goForward);
    addItem(m_historyMenu, "Home", KVKeyCommand::goHome);
    addSeparator(m_historyMenu);
    // Set only after the separator above: from here on ownerOf hands new history items to
    // m_historyItems. Set earlier, Back, Forward and Home would land there too and vanish, with
    // their accelerators, at the first opening of the menu.
    m_historyNavigationBuilt = true;

    auto bookmarkItem = std::make_unique<Gtk::MenuItem>("Bookmarks");
    bookmarkItem->set_submenu(m_bookmarkMenu);
    m_bookmarkMenuItem = bookmarkItem.get();
    m_bookmarkMenu.signal_show().connect([this] { rebuildBookmarkMenu(); });
    m_menuBar.append(*bookmarkItem);
    m_items.push_back(std::move(bookmarkItem));

    m_agentObservation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::changeUserAgent,
                                                                           [this](const KVUserAgentName& agent) { checkAgent(agent.name); });
    // Also reveals the agent items, which were not shown one by one.
    m_menuBar.show_all();
}

KVMainMenu::~KVMainMenu()
{
    // A menu item that goes away takes its submenu with it, and a menu that goes away takes its
    // items: with owners of our own on both sides, every item is taken out of its menu and off its
    // submenu first, so nothing is torn down twice.
    for (auto* items : { &m_historyItems, &m_bookmarkItems, &m_items }) {
        for (auto& item : *items) {
            if (auto* menuItem = dynamic_cast<Gtk::MenuItem*>(item.get()); menuItem && menuItem->has_submenu())
                menuItem->unset_submenu();
            // An item that sits in no container has a null parent; the cast then gives null and
            // nothing is removed.
            if (auto* parent = dynamic_cast<Gtk::Container*>(item->get_parent()))
                parent->remove(*item);
        }
    }
}

// The returned reference stays good while m_menus grows: the vector moves its unique_ptrs, not the
// menus they point to.
Gtk::Menu& KVMainMenu::addSubmenu(const std::string& title)
{
    auto item = std::make_unique<Gtk::MenuItem>(title);
    auto menu = std::make_unique<Gtk::Menu>();
    menu->set_accel_group(m_accelerators);
    item->set_submenu(*menu);
    m_menuBar.append(*item);
    Gtk::Menu& added = *menu;
    m_menus.push_back(std::move(menu));
    m_items.push_back(std::move(item));
    return added;
}

// Menus are told apart by address. Those other than the history and bookmark menus share m_items,
// which no rebuild touches.
std::vector<std::unique_ptr<Gtk::Widget>>& KVMainMenu::ownerOf(Gtk::Menu& menu)
{
    // Until its navigation items are built, the history menu's items are as lasting as the others.
    if (&menu == &m_historyMenu && m_historyNavigationBuilt)
        return m_historyItems;
    if (&menu == &m_bookmarkMenu)
        return m_bookmarkItems;
    return m_items;
}

// The returned reference lives as long as the owning list keeps the item; for an entry made by a
// rebuild that is only until the next rebuild.
Gtk::MenuItem& KVMainMenu::addItem(Gtk::Menu& menu, const std::string& title, std::function<void()> action)
{
    auto item = std::make_unique<Gtk::MenuItem>(title);
    item->signal_activate().connect(std::move(action));
    // Rebuilt items come after the constructor's show_all, so each item has to show itself.
    item->show();
    menu.append(*item);
    Gtk::MenuItem& added = *item;
    ownerOf(menu).push_back(std::move(item));
    return added;
}

// Click and accelerator share one path: the accelerator fires the item's activate signal, which
// runs perform. A command without a menu accelerator gets a plain item.
Gtk::MenuItem& KVMainMenu::addItem(Gtk::Menu& menu, const std::string& title, KVKeyCommand command)
{
    Gtk::MenuItem& item = addItem(menu, title, [this, command] { perform(command); });
    if (auto accelerator = KVKeyBindings::menuAccelerator(command)) {
        guint key = 0;
        Gdk::ModifierType modifiers {};
        Gtk::AccelGroup::parse(*accelerator, key, modifiers);
        item.add_accelerator("activate", m_accelerators, key, modifiers, Gtk::ACCEL_VISIBLE);
    }
    return item;
}

// The action works with what the caller captured, not with the shortened text, so two long titles
// that look alike on screen still lead to their own entries. A title that fits gets no tooltip.
Gtk::MenuItem& KVMainMenu::addTitleItem(Gtk::Menu& menu, const std::string& title, std::function<void()> action)
{
    Gtk::MenuItem& item = addItem(menu, KVMenuTitle::shortened(title), std::move(action));
    if (KVMenuTitle::isShortened(title))
        item.set_tooltip_text(KVMenuTitle::shortened(title, KVMenuTitle::tooltipLength));
    return item;
}

// Separators go through ownerOf as well, so the one above Clear History is dropped and made anew
// together with the entries.
void KVMainMenu::addSeparator(Gtk::Menu& menu)
{
    auto separator = std::make_unique<Gtk::SeparatorMenuItem>();
    separator->show();
    menu.append(*separator);
    ownerOf(menu).push_back(std::move(separator));
}

void KVMainMenu::addDockMonitorItems(Gtk::Menu& menu)
{
    addSeparator(menu);
    m_dockMonitorItem = &addItem(menu, "Start Dock Monitor", [this] { m_delegate.toggleDockMonitor(); });
    m_editDockMonitorItem = &addItem(menu, "Edit Dock Monitor Selection", [this] { m_delegate.editDockMonitor(); });
    // Shown only once the overlay of a running monitor has been clicked away.
    m_editDockMonitorItem->set_no_show_all(true);
    // addItem has already shown it, so it must be hidden by hand; the no-show-all mark then keeps
    // the constructor's show_all from bringing it back.
    m_editDockMonitorItem->hide();
}

void KVMainMenu::setDockMonitorTitle(const std::string& title)
{
    m_dockMonitorItem->set_label(title);
}

// The no-show-all mark only shields the item from show_all; an explicit set_visible still works.
void KVMainMenu::setEditDockMonitorItemVisible(bool visible)
{
    m_editDockMonitorItem->set_visible(visible);
}

// True tells GTK that the key is used up; false lets it travel on to whatever comes after this
// handler.
bool KVMainMenu::keyPressed(GdkEventKey* event, KVKeyBindings::Turn turn)
{
    // The default mask leaves out the locks, so Ctrl+T is still Ctrl+T with Caps Lock or Num Lock
    // on.
    auto state = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    // Super and its kin belong to the desktop.
    if (state & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK))
        return false;
    // Lowered because Shift changes the key value: Ctrl+Shift+T arrives as T and becomes { "t",
    // true, true, false }, with Shift told by its flag alone.
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    if (!name)
        return false;
    KVKeyPress press { name, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0 };
    auto command = KVKeyBindings::commandForKey(press, turn);
    if (!command)
        return false;
    perform(*command);
    return true;
}

// Ties each command to its delegate call. reloadIgnoringCache, stopLoading, nextTab, previousTab
// and toggleFullScreen have no item in these menus, so within this class only keyPressed brings
// them here. A new command needs a case of its own, since without one its item and keys would do
// nothing.
void KVMainMenu::perform(KVKeyCommand command)
{
    switch (command) {
    case KVKeyCommand::hideApplication: m_delegate.hideApplication(); break;
    case KVKeyCommand::quit: m_delegate.terminate(); break;
    case KVKeyCommand::newTab: m_delegate.newTabClick(); break;
    case KVKeyCommand::newWindow: m_delegate.newWindowClick(); break;
    case KVKeyCommand::closeTab: m_delegate.performCloseTabOrWindow(); break;
    case KVKeyCommand::print: m_delegate.printWebView(); break;
    case KVKeyCommand::reload: m_delegate.reloadPage(); break;
    case KVKeyCommand::reloadIgnoringCache: m_delegate.reloadPageIgnoringCache(); break;
    case KVKeyCommand::stopLoading: m_delegate.stopLoading(); break;
    case KVKeyCommand::zoomIn: m_delegate.zoomIn(); break;
    case KVKeyCommand::zoomOut: m_delegate.zoomOut(); break;
    case KVKeyCommand::actualSize: m_delegate.resetZoom(); break;
    case KVKeyCommand::toggleBookmarkBar: m_delegate.showBookmarkBarClick(); break;
    case KVKeyCommand::goBack: m_delegate.backButtonClick(); break;
    case KVKeyCommand::goForward: m_delegate.forwardButtonClick(); break;
    case KVKeyCommand::goHome: m_delegate.homeButtonClick(); break;
    case KVKeyCommand::nextTab: m_delegate.goToNextTab(); break;
    case KVKeyCommand::previousTab: m_delegate.goToPreviousTab(); break;
    case KVKeyCommand::editUrl: m_delegate.editUrl(); break;
    case KVKeyCommand::toggleFullScreen: m_delegate.toggleFullScreen(); break;
    case KVKeyCommand::find: m_delegate.searchClick(); break;
    case KVKeyCommand::findNext: m_delegate.searchNextClick(); break;
    case KVKeyCommand::findPrevious: m_delegate.searchPreviousClick(); break;
    case KVKeyCommand::showPreferences: m_delegate.showPreferences(); break;
    }
}

// Takes each widget out of the menu before items.clear() destroys it. A menu other than the
// history menu is taken for the bookmark menu, so pass only one of these two.
void KVMainMenu::clear(Gtk::Menu& menu)
{
    auto& items = &menu == &m_historyMenu ? m_historyItems : m_bookmarkItems;
    for (auto& item : items)
        menu.remove(*item);
    items.clear();
}

// Back, Forward, Home and the separator below them stay, since clear touches only m_historyItems.
// With no history the menu ends there, without Clear History.
void KVMainMenu::rebuildHistoryMenu()
{
    clear(m_historyMenu);
    auto names = m_stores.history.mostRecentNames(recentHistoryItems);
    // Each action keeps its own copy of the name, because the list is gone by the time an item is
    // clicked.
    for (const auto& name : names)
        addTitleItem(m_historyMenu, name, [this, name] { m_delegate.itemClick(name); });
    if (!names.empty()) {
        addSeparator(m_historyMenu);
        addItem(m_historyMenu, "Clear History", [this] { m_delegate.clearHistoryAction(); });
    }
}

void KVMainMenu::rebuildBookmarkMenu()
{
    clear(m_bookmarkMenu);
    auto names = m_stores.bookmarks.bookmarks();
    addItem(m_bookmarkMenu, "Add bookmark", [this] { m_delegate.addBookmarkClick(); });
    // Stays in the menu but greyed out while there is no bookmark to remove.
    addItem(m_bookmarkMenu, "Remove bookmark", [this] { m_delegate.removeBookmarkClick(); }).set_sensitive(!names.empty());
    addSeparator(m_bookmarkMenu);
    for (const auto& name : names)
        addTitleItem(m_bookmarkMenu, name, [this, name] { m_delegate.bookmarkClick(name); });
}

// The label names what a click will do, not the present state: with the bar shown it reads Hide
// Bookmark Bar.
void KVMainMenu::setBookmarkTitle(bool shown)
{
    m_showBookmark->set_label(shown ? "Hide Bookmark Bar" : "Show Bookmark Bar");
}

// Moves the check mark without reporting a click. A name with no item falls back to the safariMac
// item, and if that is missing too the mark stays where it is.
void KVMainMenu::checkAgent(const std::string& name)
{
    auto found = m_agentItems.find(name);
    if (found == m_agentItems.end())
        found = m_agentItems.find(KVUserAgents::safariMac);
    if (found == m_agentItems.end())
        return;
    // set_active emits toggled before it returns, so the flag has to be up just for this one call.
    m_checkingAgent = true;
    found->second->set_active(true);
    m_checkingAgent = false;
}

// The radio group keeps at most one item active, so the first hit is the answer.
std::string KVMainMenu::checkedAgent() const
{
    for (const auto& [name, item] : m_agentItems)
        if (item->get_active())
            return name;
    return {};
}

void KVMainMenu::setMobileDesktopItemsVisible(bool visible)
{
    m_requestMobile->set_visible(visible);
    m_requestDesktop->set_visible(visible);
}

// Covers the whole Bookmarks menu and also the View menu's item that toggles the bar.
void KVMainMenu::setBookmarkItemsVisible(bool visible)
{
    m_bookmarkMenuItem->set_visible(visible);
    m_showBookmark->set_visible(visible);
}

void KVMainMenu::setUserScriptStyleItemsVisible(bool visible)
{
    m_userScriptsMenuItem->set_visible(visible);
    m_userStylesMenuItem->set_visible(visible);
}

void KVMainMenu::setStatusBarItemsVisible(bool visible)
{
    m_statusBarItem->set_visible(visible);
    m_statusBarItemInViewMenu->set_visible(visible);
}

void KVMainMenu::setPreferencesItemVisible(bool visible)
{
    // A hidden item's accelerator does nothing, so Ctrl+, goes with it; insensitive as well, so
    // that no theme showing hidden items can offer it either.
    m_preferencesItem->set_visible(visible);
    m_preferencesItem->set_sensitive(visible);
}
