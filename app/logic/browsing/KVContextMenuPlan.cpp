#include "logic/browsing/KVContextMenuPlan.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
    std::optional<std::size_t> openLink;
    std::optional<std::size_t> openLinkInNewWindow;
    bool hasNewTabEntry = false;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const EngineItem& item = items[index];
        if (item.kind == EngineKind::inspectElement && !developerExtras)
            continue;
        // Positions in the new list, where the added entry goes.
        if (item.kind == EngineKind::openLink && !openLink)
            openLink = entries.size();
        if (item.kind == EngineKind::openLinkInNewWindow && !openLinkInNewWindow)
            openLinkInNewWindow = entries.size();
        if (item.kind != EngineKind::separator && lowerCased(item.title) == lowerCased(openLinkInNewTabTitle))
            hasNewTabEntry = true;
        Entry entry;
        entry.separator = item.kind == EngineKind::separator;
        if (!entry.separator) {
            entry.title = item.title;
            entry.identifier = identifierFor(item.kind);
        }
        entry.engineItem = index;
        entries.push_back(std::move(entry));
    }
    // A separator the inspector's entry leaves at the end (or two in a row) is no use to anyone.
    if (!developerExtras) {
        std::vector<Entry> tidy;
        for (auto& entry : entries) {
            if (entry.separator && (tidy.empty() || tidy.back().separator))
                continue;
            tidy.push_back(std::move(entry));
        }
        while (!tidy.empty() && tidy.back().separator)
            tidy.pop_back();
        if (tidy.size() != entries.size()) {
            entries = std::move(tidy);
            openLink.reset();
            openLinkInNewWindow.reset();
            for (std::size_t position = 0; position < entries.size(); ++position) {
                EngineKind kind = items[entries[position].engineItem].kind;
                if (kind == EngineKind::openLink && !openLink && !entries[position].separator)
                    openLink = position;
                if (kind == EngineKind::openLinkInNewWindow && !openLinkInNewWindow && !entries[position].separator)
                    openLinkInNewWindow = position;
            }
        }
    }
    if (hasNewTabEntry || (!openLink && !openLinkInNewWindow))
        return entries;
    Entry added;
    added.title = openLinkInNewTabTitle;
    added.identifier = "openLinkInNewTab";
    added.added = true;
    std::size_t position;
    if (openLink) {
        added.engineItem = entries[*openLink].engineItem;
        position = *openLink + 1;
    } else {
        added.engineItem = entries[*openLinkInNewWindow].engineItem;
        position = *openLinkInNewWindow;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(added));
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
