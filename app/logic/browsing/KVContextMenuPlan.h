#pragma once

#include <optional>
#include <string>
#include <vector>

// How the page's context menu is rebuilt from the engine's own, and what choosing an entry does.
// Every engine item keeps its title and its place; the items that open or download a link or an
// image get our identifier (so choosing them first records the action code the window and
// response rules read), an "Open Link in New Tab" entry joins the link items, and the inspector's
// entry is kept only for users who turned developer extras on.
class KVContextMenuPlan {
public:
    // What the engine's item does, as far as the rebuild cares.
    enum class EngineKind {
        separator,
        openLink,
        openLinkInNewWindow,
        openImageInNewWindow,
        downloadLinkedFile,
        downloadImage,
        inspectElement,
        other,
    };
    struct EngineItem {
        EngineKind kind = EngineKind::other;
        std::string title;
    };

    static constexpr const char* openLinkInNewTabTitle = "Open Link in New Tab";

    // One entry of the rebuilt menu. `engineItem` is the index of the engine's item it stands for
    // (the item whose action it finally performs); the added "Open Link in New Tab" stands for
    // the open-link item, or the open-link-in-new-window item when there is no open-link item.
    struct Entry {
        bool separator = false;
        std::string title;
        // "openLink", "openLinkInNewTab", …; empty for items outside the table.
        std::string identifier;
        std::size_t engineItem = 0;
        // Added by us, not one of the engine's items.
        bool added = false;

        bool operator==(const Entry&) const = default;
    };

    static std::vector<Entry> plan(const std::vector<EngineItem>& items, bool developerExtras);

    // The identifier an engine item is given (empty for items outside the table).
    static std::string identifierFor(EngineKind kind);

    // What choosing an entry with `identifier` does after the view's action code is set to `code`.
    enum class Perform {
        // The engine's own item does its job (a new window it asks for is then decided with the code).
        engineAction,
        // Load the link under the click in this view.
        openLinkHere,
        // Post the open-link-in-new-tab broadcast for the link under the click.
        openLinkInNewTab,
        // Hand the link under the click to the download queue.
        downloadLinkedFile,
        // Save the image under the click (written out for a data address, queued otherwise).
        downloadImage,
    };
    struct Choice {
        long code = -1;
        Perform perform = Perform::engineAction;

        bool operator==(const Choice&) const = default;
    };
    static Choice choose(const std::string& identifier, bool openAllLinksInCurrentTab);

    // The file name a context-menu download of `url` is given: the address's last path
    // component, query included; "Filename.Unavailable" when there is none.
    static std::string downloadFileName(const std::string& url);

    // An image (or PDF) the page holds as a base64 data address, saved as "Image.png",
    // "Document.pdf", …; none for any other address, another kind or undecodable bytes.
    struct DataFile {
        std::string fileName;
        std::string bytes;

        bool operator==(const DataFile&) const = default;
    };
    static std::optional<DataFile> dataFile(const std::string& url);
};
