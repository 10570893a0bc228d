#include "shell/KVMainMenu.h"

#include "browsing/KVUserAgents.h"
#include "browsing/KVWebManager.h"
#include "shell/AppDelegate.h"
#include "stores/KVBookmarksManager.h"
#include "stores/KVHistoryManager.h"
#include "stores/KVSettingsManager.h"

#include <gtkmm/separatormenuitem.h>

KVMainMenu::KVMainMenu(AppDelegate& delegate, Gtk::Window& window)
    : m_delegate(delegate)
    , m_accelerators(Gtk::AccelGroup::create())
{
    window.add_accel_group(m_accelerators);

    Gtk::Menu& application = addSubmenu(AppDelegate::appName());
    addItem(application, "Hide " + AppDelegate::appName(), [this] { m_delegate.hideApplication(); }, "<Control>h");
    addItem(application, "Quit " + AppDelegate::appName(), [this] { m_delegate.terminate(); }, "<Control>q");

    Gtk::Menu& file = addSubmenu("File");
    addItem(file, "New Tab", [this] { m_delegate.newTabClick(); }, "<Control>t");
    addItem(file, "New Window", [this] { m_delegate.newWindowClick(); }, "<Control>n");
    addItem(file, "Open Location…", [this] { m_delegate.editUrl(); }, "<Control>l");
    addItem(file, "Close Tab", [this] { m_delegate.performCloseTabOrWindow(); }, "<Control>w");
    addSeparator(file);
    addItem(file, "Print…", [this] { m_delegate.printWebView(); }, "<Control>p");

    Gtk::Menu& view = addSubmenu("View");
    addItem(view, "Reload Page", [this] { m_delegate.reloadPage(); }, "<Control>r");
    addItem(view, "Zoom In", [this] { m_delegate.zoomIn(); }, "<Control>plus");
    addItem(view, "Zoom Out", [this] { m_delegate.zoomOut(); }, "<Control>minus");
    addItem(view, "Actual Size", [this] { m_delegate.resetZoom(); }, "<Control>0");
    addSeparator(view);
    m_showBookmark = &addItem(view, "", [this] { m_delegate.showBookmarkBarClick(); }, "<Control><Shift>b");
    setBookmarkTitle(KVSettingsManager::sharedManager().showBookmarkBar());
    m_showToolbar = &addItem(view, "Show or Hide Toolbar", [this] { m_delegate.toggleToolbar(); });
    addSeparator(view);
    m_requestMobile = &addItem(view, "Request Mobile Version", [this] { m_delegate.requestMobileVersion(); });
    m_requestDesktop = &addItem(view, "Request Desktop Version", [this] { m_delegate.requestDesktopVersion(); });
    auto agentItem = std::make_unique<Gtk::MenuItem>("User Agent");
    auto agentMenu = std::make_unique<Gtk::Menu>();
    for (const auto& [name, agent] : KVWebManager::sharedManager().userAgents()) {
        auto item = std::make_unique<Gtk::RadioMenuItem>(m_agentGroup, name);
        item->signal_toggled().connect([this, name, raw = item.get()] {
            if (!m_checkingAgent && raw->get_active())
                m_delegate.agentClick(name);
        });
        agentMenu->append(*item);
        m_agentItems[name] = item.get();
        m_items.push_back(std::move(item));
    }
    agentItem->set_submenu(*agentMenu);
    view.append(*agentItem);
    m_menus.push_back(std::move(agentMenu));
    m_items.push_back(std::move(agentItem));
    addItem(view, "Empty Cache", [this] { m_delegate.emptyCacheClick(); });
    checkAgent(m_delegate.currentAgentName());

    auto historyItem = std::make_unique<Gtk::MenuItem>("History");
    historyItem->set_submenu(m_historyMenu);
    m_historyMenu.set_accel_group(m_accelerators);
    m_historyMenu.signal_show().connect([this] { rebuildHistoryMenu(); });
    m_menuBar.append(*historyItem);
    m_items.push_back(std::move(historyItem));
    rebuildHistoryMenu();

    auto bookmarkItem = std::make_unique<Gtk::MenuItem>("Bookmarks");
    bookmarkItem->set_submenu(m_bookmarkMenu);
    m_bookmarkMenuItem = bookmarkItem.get();
    m_bookmarkMenu.signal_show().connect([this] { rebuildBookmarkMenu(); });
    m_menuBar.append(*bookmarkItem);
    m_items.push_back(std::move(bookmarkItem));
    rebuildBookmarkMenu();

    m_agentObservation = KVNotificationCenter::defaultCenter().addObserver("changeUserAnget", [this](const KVNotification& note) {
        if (const auto* name = note.objectAs<std::string>())
            checkAgent(*name);
    });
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
            if (auto* parent = dynamic_cast<Gtk::Container*>(item->get_parent()))
                parent->remove(*item);
        }
    }
}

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

Gtk::MenuItem& KVMainMenu::addItem(Gtk::Menu& menu, const std::string& title, std::function<void()> action, const char* accelerator)
{
    auto item = std::make_unique<Gtk::MenuItem>(title);
    item->signal_activate().connect(std::move(action));
    if (accelerator) {
        guint key = 0;
        Gdk::ModifierType modifiers {};
        Gtk::AccelGroup::parse(accelerator, key, modifiers);
        item->add_accelerator("activate", m_accelerators, key, modifiers, Gtk::ACCEL_VISIBLE);
    }
    menu.append(*item);
    Gtk::MenuItem& added = *item;
    (&menu == &m_historyMenu ? m_historyItems : &menu == &m_bookmarkMenu ? m_bookmarkItems : m_items).push_back(std::move(item));
    return added;
}

void KVMainMenu::addSeparator(Gtk::Menu& menu)
{
    auto separator = std::make_unique<Gtk::SeparatorMenuItem>();
    menu.append(*separator);
    (&menu == &m_historyMenu ? m_historyItems : &menu == &m_bookmarkMenu ? m_bookmarkItems : m_items).push_back(std::move(separator));
}

void KVMainMenu::clear(Gtk::Menu& menu)
{
    auto& items = &menu == &m_historyMenu ? m_historyItems : m_bookmarkItems;
    for (auto& item : items)
        menu.remove(*item);
    items.clear();
}

void KVMainMenu::rebuildHistoryMenu()
{
    clear(m_historyMenu);
    addItem(m_historyMenu, "Back", [this] { m_delegate.backButtonClick(); }, "<Control>bracketleft");
    addItem(m_historyMenu, "Forward", [this] { m_delegate.forwardButtonClick(); }, "<Control>bracketright");
    addItem(m_historyMenu, "Home", [this] { m_delegate.homeButtonClick(); }, "<Control><Shift>h");
    addSeparator(m_historyMenu);
    auto names = KVHistoryManager::sharedManager().sortedByDateNames();
    for (const auto& name : names)
        addItem(m_historyMenu, name, [this, name] { m_delegate.itemClick(name); });
    if (!names.empty()) {
        addSeparator(m_historyMenu);
        addItem(m_historyMenu, "Clear History", [this] { m_delegate.clearHistoryAction(); });
    }
    for (auto& item : m_historyItems)
        item->show();
}

void KVMainMenu::rebuildBookmarkMenu()
{
    clear(m_bookmarkMenu);
    auto names = KVBookmarksManager::sharedManager().bookmarks();
    addItem(m_bookmarkMenu, "Add bookmark", [this] { m_delegate.addBookmarkClick(); });
    addItem(m_bookmarkMenu, "Remove bookmark", [this] { m_delegate.removeBookmarkClick(); }).set_sensitive(!names.empty());
    addSeparator(m_bookmarkMenu);
    for (const auto& name : names)
        addItem(m_bookmarkMenu, name, [this, name] { m_delegate.bookmarkClick(name); });
    for (auto& item : m_bookmarkItems)
        item->show();
}

void KVMainMenu::setBookmarkTitle(bool shown)
{
    m_showBookmark->set_label(shown ? "Hide Bookmark Bar" : "Show Bookmark Bar");
}

void KVMainMenu::checkAgent(const std::string& name)
{
    auto found = m_agentItems.find(name);
    if (found == m_agentItems.end())
        found = m_agentItems.find(KVUserAgents::safariMac);
    if (found == m_agentItems.end())
        return;
    m_checkingAgent = true;
    found->second->set_active(true);
    m_checkingAgent = false;
}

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

void KVMainMenu::setBookmarkItemsVisible(bool visible)
{
    m_bookmarkMenuItem->set_visible(visible);
    m_showBookmark->set_visible(visible);
}
