/*
 * Turns the engine's context menu into the entries to show, maps a chosen entry to an action, and
 * works out names and contents for downloads. plan() walks the engine's items in order and adds a
 * new-tab entry for links when the engine offers none. The identifiers it writes are the strings
 * choose() compares, so the two must change together. downloadFileName() takes a name from a URL's
 * path, while dataFile() decodes a base64 data URL and refuses whatever it does not recognise.
 */
#include "logic/browsing/KVContextMenuPlan.h"

#include <algorithm>
#include <cctype>
#include <glib.h>
#include <string_view>

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The engine's titles mark their access key with an underscore.
std::string withoutMnemonic(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
    return text;
}

} // namespace

std::string KVContextMenuPlan::identifierFor(EngineKind kind)
{
    switch (kind) {
    case EngineKind::openLink:
        return "openLink";
    case EngineKind::openLinkInNewWindow:
        return "openLinkInNewWindow";
    case EngineKind::openImageInNewWindow:
        return "openImageInNewWindow";
    case EngineKind::downloadLinkedFile:
        return "downloadLinkedFile";
    case EngineKind::downloadImage:
        return "downloadImage";
    // These kinds get an empty identifier, which choose() matches to nothing and answers with -1
    // and the engine's own action.
    case EngineKind::separator:
    case EngineKind::inspectElement:
    case EngineKind::other:
        break;
    }
    return {};
}

std::vector<KVContextMenuPlan::Entry> KVContextMenuPlan::plan(const std::vector<EngineItem>& items, bool developerExtras)
{
    std::vector<Entry> entries;
    bool hasNewTabEntry = false;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const EngineItem& item = items[index];
        bool separator = item.kind == EngineKind::separator;
        if (item.kind == EngineKind::inspectElement && !developerExtras)
            continue;
        // The inspector's entry leaves no separator at the start or two in a row behind.
        if (separator && !developerExtras && (entries.empty() || entries.back().separator))
            continue;
        // Only the engine's title loses its underscores, and case is ignored on both sides, so
        // "_Tab" matches "tab".
        if (!separator && withoutMnemonic(lowerCased(item.title)) == lowerCased(openLinkInNewTabTitle))
            hasNewTabEntry = true;
        Entry entry;
        entry.separator = separator;
        if (!separator) {
            entry.title = item.title;
            entry.identifier = identifierFor(item.kind);
        }
        // An index into the engine's items, not into the entries: when a leading separator is
        // skipped, the item at 1 becomes entry 0 but keeps 1 here.
        entry.engineItem = index;
        entries.push_back(std::move(entry));
    }
    // … nor one at the end.
    if (!developerExtras && !entries.empty() && entries.back().separator)
        entries.pop_back();
    if (hasNewTabEntry)
        return entries;

    auto positionOf = [&](EngineKind kind) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
            return !entry.separator && items[entry.engineItem].kind == kind;
        });
    };
    auto openLink = positionOf(EngineKind::openLink);
    auto openLinkInNewWindow = positionOf(EngineKind::openLinkInNewWindow);
    if (openLink == entries.end() && openLinkInNewWindow == entries.end())
        return entries;
    Entry added;
    added.title = openLinkInNewTabTitle;
    added.identifier = "openLinkInNewTab";
    added.added = true;
    // The new entry goes right after "open link", or before "open in new window" when that is the
    // only link entry. It borrows that entry's engine item, so two entries share one index and the
    // added flag tells them apart. The index is read before the insertion, which invalidates both
    // iterators.
    auto position = openLink != entries.end() ? openLink + 1 : openLinkInNewWindow;
    added.engineItem = openLink != entries.end() ? openLink->engineItem : openLinkInNewWindow->engineItem;
    entries.insert(position, std::move(added));
    return entries;
}

KVContextMenuPlan::Choice KVContextMenuPlan::choose(const std::string& identifier, bool openAllLinksInCurrentTab)
{
    if (identifier == "downloadImage")
        return { 8, Perform::downloadImage };
    if (identifier == "openImageInNewWindow")
        return { 5, Perform::engineAction };
    if (identifier == "openLink")
        return { 1, openAllLinksInCurrentTab ? Perform::openLinkHere : Perform::engineAction };
    if (identifier == "openLinkInNewTab")
        return { 2, Perform::openLinkInNewTab };
    if (identifier == "openLinkInNewWindow")
        return { 3, Perform::engineAction };
    if (identifier == "downloadLinkedFile")
        return { 6, Perform::downloadLinkedFile };
    return { -1, Perform::engineAction };
}

std::string KVContextMenuPlan::downloadFileName(const std::string& url)
{
    // A path of /files/pic.png?size=2#top gives "pic.png?size=2"; no path at all, or one ending in
    // a slash, gives the placeholder name.
    std::string rest = url;
    // The fragment is the page's, not the file's.
    if (auto hash = rest.find('#'); hash != std::string::npos)
        rest.erase(hash);
    auto schemeEnd = rest.find("://");
    std::string path;
    if (schemeEnd != std::string::npos) {
        auto pathStart = rest.find('/', schemeEnd + 3);
        path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    } else {
        path = rest;
    }
    std::string query;
    if (auto mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark);
        path.erase(mark);
    }
    auto slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty())
        return "Filename.Unavailable";
    return last + query;
}

std::optional<KVContextMenuPlan::DataFile> KVContextMenuPlan::dataFile(const std::string& url)
{
    constexpr std::string_view scheme = "data:";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    auto slash = url.find('/');
    auto semicolon = url.find(';');
    // The subtype needs at least three characters: in "data:image/png;" the slash is at 10 and the
    // semicolon at 14, which just passes. This also refuses a semicolon before the slash, so the
    // length computed for the subtype cannot wrap and front() has a character to read.
    if (slash == std::string::npos || semicolon == std::string::npos || semicolon < slash + 1 + 3)
        return std::nullopt;
    constexpr std::string_view base64 = "base64";
    // The marker must directly follow the first semicolon, in lower case; a URL with another
    // parameter before it is refused.
    if (url.compare(semicolon + 1, base64.size(), base64) != 0)
        return std::nullopt;
    auto comma = url.find(',', semicolon);
    if (comma == std::string::npos)
        return std::nullopt;
    std::string type = lowerCased(url.substr(scheme.size(), slash - scheme.size()));
    std::string subtype = url.substr(slash + 1, semicolon - slash - 1);
    // The subtype becomes part of a file name: it never leaves the downloads folder.
    if (subtype.find('/') != std::string::npos || subtype.front() == '.')
        return std::nullopt;
    std::string kind;
    if (type == "image")
        kind = "Image";
    else if (type == "application" && lowerCased(subtype) == "pdf")
        kind = "Document";
    else
        return std::nullopt;
    // Only the base64 alphabet: anything else would be decoded into garbage without complaint.
    std::string payload = url.substr(comma + 1);
    bool valid = std::all_of(payload.begin(), payload.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '/' || c == '=';
    });
    // Padding counts towards the length: "aGk=" has four characters and decodes to two bytes,
    // while "aGk" is refused.
    if (!valid || payload.empty() || payload.size() % 4 != 0)
        return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(payload.c_str(), &length);
    // Built with the explicit length because the decoded data may contain zero bytes, and copied
    // before the buffer is freed.
    std::string bytes(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    if (bytes.empty())
        return std::nullopt;
    // The subtype keeps its spelling although the type was compared in lower case: "image/PNG" is
    // named "Image.PNG".
    return DataFile { kind + "." + subtype, std::move(bytes) };
}
