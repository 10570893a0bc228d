/*
 * Swaps the engine's context menu for the planned entries, keeping the engine's own item where the
 * engine is to do the work and building a new one elsewhere. Choosing an entry leads through an
 * "activate" handler to processMenuItem, which records the action code on the view and then acts
 * through a hook, a broadcast or a file write. Those later steps work on the link and image
 * addresses that rebuild stored when the menu opened, so they depend on it having run first.
 */
#include "engine/browsing/KVContextMenu.h"

#include "engine/browsing/KVBrowsingServices.h"
#include "engine/browsing/KVUserQuestions.h"
#include "engine/browsing/KVWebView.h"
#include "engine/downloads/KVWebViewDownloads.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/browsing/KVContextMenuPlan.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVSettingsManager.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <vector>

namespace {

using Kind = KVContextMenuPlan::EngineKind;

// Separators are tested first because they have no stock action to sort by. Stock actions without
// a case of their own, such as copy or reload, become Kind::other.
Kind kindOf(WebKitContextMenuItem* item)
{
    if (webkit_context_menu_item_is_separator(item))
        return Kind::separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return Kind::openLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        return Kind::openLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        return Kind::openImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        return Kind::downloadLinkedFile;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        return Kind::downloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return Kind::inspectElement;
    default:
        return Kind::other;
    }
}

std::string titleOf(WebKitContextMenuItem* item)
{
    // The engine gives an item's title only through its toolkit action.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    // An item may come without an action, and an action without a label. Either way the title is
    // empty, as a std::string must not be built from null.
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return label ? label : "";
}

// What an entry's action needs when it is chosen, however long after the menu opened.
struct Chosen {
    KVWeakPtr<KVContextMenu> menu;
    std::string identifier;
};

void chosen(GSimpleAction*, GVariant*, gpointer data)
{
    // The menu object can be destroyed before the action fires. The weak pointer then gives null
    // and the choice does nothing.
    auto* choice = static_cast<Chosen*>(data);
    if (KVContextMenu* menu = choice->menu.get())
        menu->processMenuItem(choice->identifier);
}

void connectChoice(GAction* action, KVWeakPtr<KVContextMenu> menu, const std::string& identifier)
{
    // The signal connection owns the Chosen. GLib calls the deleter when the handler is
    // disconnected or the action is finalized, so `chosen` must not free it, and an entry that is
    // never chosen does not leak it.
    g_signal_connect_data(action, "activate", G_CALLBACK(chosen), new Chosen { std::move(menu), identifier },
                          [](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); }, GConnectFlags(0));
}

} // namespace

KVContextMenu::KVContextMenu(KVWebView& view, const KVBrowsingServices& services, Hooks hooks)
    : m_view(view)
    , m_services(services)
    , m_hooks(std::move(hooks))
    , m_connection(view.webView(), "context-menu", G_CALLBACK(contextMenu), this)
{
}

gboolean KVContextMenu::contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer self)
{
    static_cast<KVContextMenu*>(self)->rebuild(menu, hit);
    // FALSE lets the engine go on to show the menu as rebuilt; TRUE would keep it from opening.
    return FALSE;
}

void KVContextMenu::rebuild(WebKitContextMenu* menu, WebKitHitTestResult* hit)
{
    // The addresses are copied because the hit test belongs to the engine. A click over neither a
    // link nor an image stores empty strings, which also clears what an earlier menu left; the
    // actions below take an empty address as nothing to act on.
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    const char* image = webkit_hit_test_result_context_is_image(hit) ? webkit_hit_test_result_get_image_uri(hit) : nullptr;
    m_linkUri = link ? link : "";
    m_imageUri = image ? image : "";

    // Both vectors are filled in the same order, so the index the plan gives in `engineItem` for a
    // described item also finds the real item.
    std::vector<KVGObjectRef<WebKitContextMenuItem>> engineItems;
    std::vector<KVContextMenuPlan::EngineItem> described;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        // Removing all items below drops the menu's references. Without this extra one, an engine
        // item could be freed before it is appended again.
        engineItems.push_back(KVGObjectRef<WebKitContextMenuItem>::retain(item));
        described.push_back({ kindOf(item), titleOf(item) });
    }
    auto entries = KVContextMenuPlan::plan(described, KVBrowsingDefaults::developerExtras(m_services.stores.defaults));

    webkit_context_menu_remove_all(menu);
    for (const auto& entry : entries) {
        if (entry.separator) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            continue;
        }
        WebKitContextMenuItem* engineItem = engineItems[entry.engineItem].get();
        // The choice is worked out here only to decide which kind of item to build.
        // processMenuItem works it out again when the entry is chosen, with the view's setting as
        // it is then.
        auto choice = KVContextMenuPlan::choose(entry.identifier, m_view.openAllLinksInCurrentTab);
        if (entry.added || choice.perform != KVContextMenuPlan::Perform::engineAction) {
            webkit_context_menu_append(menu, ownItem(entry.identifier, entry.title));
            continue;
        }
        // The engine's own item does the work; choosing it first records the code (or clears an
        // old one), before the engine hears of the choice.
        if (GAction* action = webkit_context_menu_item_get_gaction(engineItem))
            connectChoice(action, m_weakFactory.weak(), entry.identifier);
        webkit_context_menu_append(menu, engineItem);
    }
}

WebKitContextMenuItem* KVContextMenu::ownItem(const std::string& identifier, const std::string& title)
{
    // The local reference ends with this function; the menu item holds its own, which keeps the
    // action and its handler alive. The item is returned floating, and appending it to the menu
    // takes it over.
    auto action = KVGObjectRef<GSimpleAction>::adopt(g_simple_action_new(identifier.c_str(), nullptr));
    connectChoice(G_ACTION(action.get()), m_weakFactory.weak(), identifier);
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), title.c_str(), nullptr);
}

void KVContextMenu::processMenuItem(const std::string& identifier)
{
    using Perform = KVContextMenuPlan::Perform;
    auto choice = KVContextMenuPlan::choose(identifier, m_view.openAllLinksInCurrentTab);
    // The code is set before any branch acts. For an engine action this is the whole job: the
    // method returns, the code stays on the view, and the engine carries out its own item.
    m_view.contextualMenuAction = choice.code;
    switch (choice.perform) {
    case Perform::engineAction:
        return;
    case Perform::openLinkHere: {
        if (m_linkUri.empty() || !m_hooks.loadRequest)
            return;
        // Not inside the menu's own activation.
        auto alive = m_weakFactory.weak();
        // The address is captured by value, since another menu may overwrite m_linkUri before the
        // idle callback runs. `alive` is tested before `this` is touched, because the object may
        // be gone by then.
        Glib::signal_idle().connect_once([this, alive, url = m_linkUri] {
            if (alive)
                m_hooks.loadRequest(url);
        });
        return;
    }
    case Perform::openLinkInNewTab:
        openLinkInNewTab();
        return;
    case Perform::downloadLinkedFile:
        if (!m_linkUri.empty() && m_hooks.downloadFile)
            m_hooks.downloadFile(KVContextMenuPlan::downloadFileName(m_linkUri), m_linkUri);
        // The download has been handed over and the engine has nothing left to do for this choice,
        // so the code is cleared and cannot be taken for that of a later action.
        m_view.contextualMenuAction = KVWebView::noContextualMenuAction;
        return;
    case Perform::downloadImage:
        downloadImage();
        m_view.contextualMenuAction = KVWebView::noContextualMenuAction;
        return;
    }
}

void KVContextMenu::openLinkInNewTab()
{
    // For a widget outside any window GTK returns the topmost ancestor, possibly the widget
    // itself, so the result is checked to be a real toplevel window before it is cast.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_view.webView()));
    if (m_linkUri.empty() || !GTK_IS_WINDOW(toplevel) || !gtk_widget_is_toplevel(toplevel))
        return;
    KVOpenLinkInNewTab request;
    request.url = m_linkUri;
    request.window = GTK_WINDOW(toplevel);
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::openLinkInNewTab, request);
}

void KVContextMenu::downloadImage()
{
    const std::string& uri = m_imageUri;
    // An image held in its own address has nothing to fetch, so its decoded bytes are written
    // straight to disk. Other addresses go on to the scheme test below.
    if (auto file = KVContextMenuPlan::dataFile(uri)) {
        if (!m_hooks.downloadsFolder || !m_services.downloadQueue)
            return;
        // Static, with nothing of the view: a save dialog may answer after the view has closed.
        auto save = [showToolbar = m_services.showWindowToolbar, openPDF = m_hooks.openPDF, bytes = file->bytes](const std::string& path) {
            if (showToolbar)
                showToolbar();
            // A failed write ends here with a warning, so openPDF is never given a file that was
            // not written.
            if (auto written = KVAtomicFile::write(path, bytes, 0644); !written) {
                g_warning("an image of the page could not be saved: %s", written.error().description.c_str());
                return;
            }
            if (openPDF && g_str_has_suffix(path.c_str(), ".pdf"))
                openPDF(path);
        };
        // With prompting on, the dialog's answer decides the path, and an answer without one
        // writes nothing. The callback holds its own copy of `save`, bytes included, so it does
        // not depend on this call's locals.
        if (m_services.stores.settings.alwaysPromptForSave() && m_services.questions) {
            m_services.questions->chooseSaveLocation(GTK_WIDGET(m_view.webView()), m_hooks.downloadsFolder(), file->fileName,
                                                     [save](std::optional<std::string> path) {
                                                         if (path)
                                                             save(*path);
                                                     });
            return;
        }
        // Without a prompt the download queue turns the wished path, folder plus file name, into
        // the one that is written.
        save(m_services.downloadQueue->pathSubstituteForFilePath(m_hooks.downloadsFolder() + "/" + file->fileName));
        return;
    }
    // Only these three schemes are queued. An address with another prefix, or an empty one, leaves
    // the loop without a match and nothing happens.
    for (const char* scheme : { "http://", "https://", "ftp://" }) {
        if (g_str_has_prefix(uri.c_str(), scheme)) {
            if (m_hooks.downloadFile)
                m_hooks.downloadFile(KVContextMenuPlan::downloadFileName(uri), uri);
            return;
        }
    }
}
