#include "logic/browsing/KVTypedAddress.h"

#include "logic/browsing/KVURLParts.h"
#include "logic/stores/KVShortcutManager.h"

std::string KVTypedAddress::searchAddress(const std::string& text, const std::string& searchEngineHost)
{
    // Blanks are the only characters escaped: whatever else the user typed reaches the search as
    // it was typed.
    std::string query;
    for (char c : text) {
        if (c == ' ')
            query += "%20";
        else
            query += c;
    }
    return searchEngineHost + "/search?q=" + query;
}

std::optional<std::string> KVTypedAddress::urlToLoad(const std::string& typed, const KVShortcutManager& shortcuts,
                                                     const std::string& searchEngineHost)
{
    std::string text = typed;
    if (auto shortcut = shortcuts.findUrlForShortcut(typed); shortcut && !shortcut->empty())
        text = *shortcut;

    // "localhost:8080" reads as the scheme "localhost": it is neither searched nor completed, and
    // having no host it loads nothing.
    bool hasScheme = KVURLParts::scheme(text).has_value();
    if (!hasScheme && text.find('.') == std::string::npos)
        text = searchAddress(text, searchEngineHost);
    if (!hasScheme)
        text = "https://" + text;

    auto host = KVURLParts::host(text);
    if (!host || host->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> KVTypedAddress::homeUrl(bool openEmptyPage, const std::optional<std::string>& mainUrl)
{
    if (openEmptyPage)
        return std::nullopt;
    return mainUrl;
}
