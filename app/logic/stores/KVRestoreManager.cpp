/*
 * Keeps the windows to reopen: each window key maps to an object with a "url" list and a
 * "windowFrame" text, beside a single "version" number. Creation ends in updateToNewFormat, which
 * converts a tree whose version is missing or different. Both ways of saving stamp the current
 * version first, so that what they write is not converted again. The setters and getters for one
 * window reach it through windowObject, inside a withValues callback.
 */
#include "logic/stores/KVRestoreManager.h"

#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* versionKey = "version";
constexpr const char* urlKey = "url";
constexpr const char* frameKey = "windowFrame";

// "12" for "window12", none for anything that is not "window" and a number.
std::optional<unsigned long> numberAfter(const std::string& text, const std::string& prefix)
{
    // The "<=" refuses the bare prefix, so "window" alone has no number. With an empty prefix the
    // whole text must be digits.
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string digits = text.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoul(digits.c_str(), nullptr, 10);
}

// Numbered names in the order of their numbers, then every other name as text.
bool numberedOrder(const std::string& left, const std::string& right, const std::string& prefix)
{
    auto leftNumber = numberAfter(left, prefix), rightNumber = numberAfter(right, prefix);
    // Equal numbers, as in "window1" and "window01", are ordered as text, so that different names
    // never compare as equal.
    if (leftNumber && rightNumber)
        return *leftNumber != *rightNumber ? *leftNumber < *rightNumber : left < right;
    // Just one of the two has a number here, and it goes first: "window2", "window10", "main".
    if (leftNumber || rightNumber)
        return leftNumber.has_value();
    return left < right;
}

} // namespace

KVRestoreManager& KVRestoreManager::sharedManager()
{
    // Built on the first call through create, so loading and conversion are finished before a
    // caller gets the reference.
    static std::unique_ptr<KVRestoreManager> manager = create<KVRestoreManager>(defaultPath());
    return *manager;
}

std::string KVRestoreManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/restore.json";
}

KVRestoreManager::KVRestoreManager(std::string path)
    : KVAutosavingManager(std::move(path))
{
}

void KVRestoreManager::updateToNewFormat()
{
    auto version = KVJsonValue::number(values(), versionKey);
    // A fresh, empty store has no version either: the loop then finds no windows, and the save
    // below still records the version.
    if (!(version && *version == currentVersion)) {
        for (auto& [key, window] : values().items()) {
            if (key.rfind("window", 0) != 0 || !window.is_object() || window.empty())
                continue;
            // Older versions kept a window's URLs as the members "0", "1", … of its object. Only
            // those text members become tabs; a frame or a list already there is no URL.
            std::vector<std::string> names;
            for (const auto& [name, value] : window.items())
                if (value.is_string() && name != frameKey && name != urlKey)
                    names.push_back(name);
            // The JSON object yields its keys as text, "0", "10", "2"; sorting by number restores
            // 0, 2, 10. The names are collected beforehand because adding "url" to the object
            // during its own walk would disturb the iteration.
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return numberedOrder(a, b, ""); });
            nlohmann::json urls = nlohmann::json::array();
            for (const auto& name : names)
                urls.push_back(window[name]);
            window[urlKey] = std::move(urls);
        }
        // Runs this class's save, which stamps the version; once that is on disk, the next start
        // skips the conversion.
        save();
    }
}

void KVRestoreManager::stampVersion()
{
    withValues([](nlohmann::json& windows) { windows[versionKey] = currentVersion; });
}

void KVRestoreManager::save()
{
    stampVersion();
    KVAutosavingManager::save();
}

void KVRestoreManager::saveInBackground()
{
    stampVersion();
    KVAutosavingManager::saveInBackground();
}

void KVRestoreManager::clear()
{
    // The version goes as well; the next save puts it back.
    withValues([](nlohmann::json& windows) { windows = nlohmann::json::object(); });
}

nlohmann::json* KVRestoreManager::windowObject(const std::string& key)
{
    if (key.empty())
        return nullptr;
    // Indexing inserts a null for an unknown key, which then becomes an empty object, so the
    // getters create the entry too. The pointer leads into the store's own tree and is meant for
    // use within the withValues callback that asked for it.
    auto& window = values()[key];
    if (!window.is_object())
        window = nlohmann::json::object();
    return &window;
}

void KVRestoreManager::addUrlsForKey(const std::vector<std::string>& urls, const std::string& key)
{
    // An empty list leaves the stored one as it is; a non-empty one replaces it whole, and the
    // window's frame is untouched.
    if (urls.empty())
        return;
    withValues([&](nlohmann::json&) {
        if (auto* window = windowObject(key))
            (*window)[urlKey] = urls;
    });
}

void KVRestoreManager::setWindowFrameStringForKey(const std::string& frame, const std::string& key)
{
    if (frame.empty())
        return;
    withValues([&](nlohmann::json&) {
        if (auto* window = windowObject(key))
            (*window)[frameKey] = frame;
    });
}

std::optional<std::vector<std::string>> KVRestoreManager::getUrlsForKey(const std::string& key)
{
    return withValues([&](nlohmann::json&) -> std::optional<std::vector<std::string>> {
        auto* window = windowObject(key);
        // None means there is no list at all; a list without any text entries gives an empty
        // vector.
        if (!window || !window->contains(urlKey) || !(*window)[urlKey].is_array())
            return std::nullopt;
        std::vector<std::string> urls;
        for (const auto& url : (*window)[urlKey])
            if (url.is_string())
                urls.push_back(url.get<std::string>());
        return urls;
    });
}

std::optional<std::string> KVRestoreManager::windowsFrameString(const std::string& key)
{
    return withValues([&](nlohmann::json&) -> std::optional<std::string> {
        auto* window = windowObject(key);
        if (!window)
            return std::nullopt;
        return KVJsonValue::string(*window, frameKey);
    });
}

std::vector<std::string> KVRestoreManager::windowKeys() const
{
    std::vector<std::string> keys;
    // Each top-level key except the version counts as a window, whether or not its name starts
    // with "window".
    for (const auto& [key, value] : values().items())
        if (key != versionKey)
            keys.push_back(key);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return numberedOrder(a, b, "window"); });
    return keys;
}
