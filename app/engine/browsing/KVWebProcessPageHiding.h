#pragma once

#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVPageHiding.h"

#include <map>
#include <memory>
#include <string>
#include <webkit2/webkit-web-extension.h>

// The web process's half of page-by-page element hiding (see KVPageHiding): each page's view says
// which table goes with the rule list it holds, and every document of that page, frames included,
// gets a small script in a world of its own that gathers the ids and classes the document holds
// as they appear and hides with the selectors the table has for them. The script reads the list's
// marker before the document is drawn and switches its rules off where the list exempts the
// document; a page whose view holds no list runs no script at all.
class KVWebProcessPageHiding {
public:
    KVWebProcessPageHiding();

    KVWebProcessPageHiding(const KVWebProcessPageHiding&) = delete;
    KVWebProcessPageHiding& operator=(const KVWebProcessPageHiding&) = delete;

    // The table at `path` for the later documents of `page`; an empty path, none.
    void useTable(WebKitWebPage* page, const std::string& path);

private:
    using Table = std::shared_ptr<const KVPageHiding>;

    static void windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer self);
    Table tableAt(const std::string& path);

    KVGObjectRef<WebKitScriptWorld> m_world;
    // A table is read once per process, however many pages use it; it never changes under its name.
    std::map<std::string, Table> m_tables;
};
