#include "logic/downloads/KVResponseDecision.h"

#include "logic/downloads/KVDownloadFileName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr long downloadLinkedFile = 6;
constexpr long downloadImage = 8;

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// "inline; attachment; filename=a.txt": the page asked for both, and the attachment wins.
bool inlineBeforeAttachment(const std::string& disposition)
{
    std::string lower = lowerCased(disposition);
    size_t attachment = lower.find("attachment");
    if (attachment == std::string::npos)
        return false;
    return contains(lower.substr(0, attachment), "inline");
}

// "image/png" gives "image.png". None for a type without "/".
std::optional<std::string> nameFromMimeType(const std::string& mimeType)
{
    size_t first = mimeType.find('/');
    if (first == std::string::npos)
        return std::nullopt;
    size_t last = mimeType.rfind('/');
    return KVDownloadFileName::safeName(mimeType.substr(0, first) + "." + mimeType.substr(last + 1));
}

KVResponseDecision::Decision download(const std::string& name)
{
    return { KVResponseDecision::Outcome::download, name.empty() ? KVDownloadFileName::unavailable : name };
}

} // namespace

KVResponseDecision::Decision KVResponseDecision::decide(const Input& input)
{
    const std::string disposition = input.contentDisposition.value_or("");
    bool inlineFlag = false;
    std::optional<std::string> headerName;
    if (!disposition.empty())
        headerName = KVDownloadFileName::extractFileNameContentInline(disposition, inlineFlag);

    bool forcedDownload = headerName && !headerName->empty() && inlineBeforeAttachment(disposition);

    // A header name that is nothing but path tricks counts as no name, so the address names the file.
    std::string name = headerName ? KVDownloadFileName::safeName(*headerName) : std::string();
    if (name.empty())
        name = KVDownloadFileName::safeName(KVDownloadFileName::nameFromURL(input.url));

    // The application loads local files itself (a finished PDF in its new tab); pages cannot reach
    // them. Taking one for a download would fetch the file into the folder it came from, again
    // and again.
    if (input.url.starts_with("file:"))
        return { Outcome::show, {} };
    if (forcedDownload || !input.engineCanShowMimeType)
        return download(name);
    if (input.contextMenuAction >= downloadLinkedFile && input.contextMenuAction <= downloadImage)
        return download(name);
    if (!input.mainFrame)
        return { Outcome::show, {} };
    if (inlineFlag)
        return name.empty() ? Decision { Outcome::show, {} } : Decision { Outcome::showWithTabLabel, name };
    const std::string& type = input.mimeType;
    if (contains(type, "application") || contains(type, "audio") || contains(type, "binary") || contains(type, "video"))
        return download(name);
    if (contains(type, "image") && input.contentDisposition && contains(lowerCased(disposition), "attachment")) {
        if (!name.empty())
            return download(name);
        if (std::optional<std::string> typeName = nameFromMimeType(type))
            return download(*typeName);
        return { Outcome::show, {} };
    }
    return { Outcome::show, {} };
}

KVResponseDecision::QueueingDecision KVResponseDecision::queueing(const std::optional<std::string>& name, const std::string& url, bool alwaysPromptForSave)
{
    if (!name || url.empty())
        return {};
    std::string safe = KVDownloadFileName::safeName(*name);
    if (KVDownloadFileName::extension(safe).empty())
        return {};
    if (alwaysPromptForSave || safe == KVDownloadFileName::unavailable)
        return { Queueing::prompt, safe };
    return { Queueing::queue, safe };
}
