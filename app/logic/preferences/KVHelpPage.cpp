#include "logic/preferences/KVHelpPage.h"

#include "logic/base/KVGObjectRef.h"

#include <glib.h>

std::optional<std::string> KVHelpPage::helpURL(const std::vector<std::string>& folders,
                                               const std::function<bool(const std::string&)>& fileExists)
{
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::string path = folder + "/" + fileName;
        if (!fileExists(path))
            continue;
        // A relative folder has no URL; a space or '#' in the path must be escaped to stay a path.
        KVGChars url(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (url)
            return std::string(url.get());
    }
    return std::nullopt;
}
