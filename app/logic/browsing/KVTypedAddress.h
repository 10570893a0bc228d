#pragma once

#include <optional>
#include <string>

class KVShortcutManager;

// What an address typed into the address bar (or handed over by a bookmark or the desktop) loads:
// a shortcut's URL, a web search for text that is no address, or the address with "https://" in
// front when it names no scheme.
class KVTypedAddress {
public:
    // The URL to load, or none when the result has no host (then nothing loads and nothing shows).
    static std::optional<std::string> urlToLoad(const std::string& text, const KVShortcutManager& shortcuts,
                                                const std::string& searchEngineHost);

    // The search page for `text`, without a scheme.
    static std::string searchAddress(const std::string& text, const std::string& searchEngineHost);

    // The home page `goHome` loads: none when the site opens an empty page or names no home URL.
    static std::optional<std::string> homeUrl(bool openEmptyPage, const std::optional<std::string>& mainUrl);
};
