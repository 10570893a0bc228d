#pragma once

#include "logic/base/KVSignalConnection.h"
#include "logic/base/KVWeakPtr.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

class KVWebView;
struct KVBrowsingServices;

// The page's context menu: the engine builds it, this rebuilds it just before it opens
// (KVContextMenuPlan decides the entries) so every choice first records its action code on the
// view, adds "Open Link in New Tab", and sends downloads to the application's queue. The link and
// image under the click are the engine's hit test at the time the menu opened.
class KVContextMenu {
public:
    struct Hooks {
        // Loads an address in this view the way the application's own loads go.
        std::function<void(const std::string& url)> loadRequest;
        // Queues a file of the page (name, address).
        std::function<void(const std::string& name, const std::string& url)> downloadFile;
        // Where a file the page holds in itself (an image's data address) is written.
        std::function<std::string()> downloadsFolder;
        // Opens a PDF file written from the page in a new tab beside the view; false once it is gone.
        std::function<bool(const std::string& path)> openPDF;
    };

    // `view` and `services` outlive this object.
    KVContextMenu(KVWebView& view, const KVBrowsingServices& services, Hooks hooks);

    KVContextMenu(const KVContextMenu&) = delete;
    KVContextMenu& operator=(const KVContextMenu&) = delete;

    // The entry chosen with `identifier` (one of the plan's); public for the menu's own actions.
    void processMenuItem(const std::string& identifier);

private:
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer self);
    void rebuild(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    WebKitContextMenuItem* ownItem(const std::string& identifier, const std::string& title);
    void openLinkInNewTab();
    void downloadImage();

    KVWebView& m_view;
    const KVBrowsingServices& m_services;
    Hooks m_hooks;
    // What the last menu was opened over.
    std::string m_linkUri;
    std::string m_imageUri;
    KVSignalConnection m_connection;
    KVWeakFactory<KVContextMenu> m_weakFactory { this };
};
