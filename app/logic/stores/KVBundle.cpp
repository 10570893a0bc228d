/*
 * Locates the ".app" folder around the running executable and derives paths, Info.plist values and
 * the application id from it. An empty m_bundlePath is the switch for all of this: it selects the
 * build-time folders and development values. Only the main bundle's location is remembered; plist
 * values and the id are read from disk on each call.
 */
#include "logic/stores/KVBundle.h"

#include "SitewrapBuildInfo.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVPropertyList.h"

#include <filesystem>
#include <sys/xattr.h>
#include <vector>

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length is compared first, since the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string executablePath()
{
    // With an error code the call does not throw on a failed read. The empty path returned then
    // leads to "no bundle".
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

const KVBundle& KVBundle::mainBundle()
{
    static const KVBundle bundle(bundlePathForExecutable(executablePath()));
    return bundle;
}

KVBundle::KVBundle(std::string bundlePath)
    : m_bundlePath(std::move(bundlePath))
{
    // Without this, "/opt/Mail.app/" would have an empty last component and targetName() would
    // answer "". A lone "/" is kept.
    while (m_bundlePath.size() > 1 && m_bundlePath.back() == '/')
        m_bundlePath.pop_back();
}

std::string KVBundle::bundlePathForExecutable(const std::string& executable)
{
    // Starts at the parent, so the executable's own name never counts.
    // "/opt/Mail.app/Contents/bin/mail" passes bin and Contents and answers "/opt/Mail.app"; the
    // walk ends at the root or, for a relative path, when nothing is left.
    for (std::filesystem::path folder = std::filesystem::path(executable).parent_path();
         !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (endsWith(folder.filename().string(), ".app"))
            return folder.string();
    }
    return {};
}

std::string KVBundle::resourcePath() const
{
    return isBundle() ? m_bundlePath + "/Contents/Resources" : std::string(SITEWRAP_RESOURCES_DIR);
}

std::string KVBundle::webExtensionsPath() const
{
    return isBundle() ? m_bundlePath + "/Contents/lib/web-extensions" : std::string(SITEWRAP_WEB_EXTENSIONS_DIR);
}

std::string KVBundle::infoPlistPath() const
{
    return isBundle() ? m_bundlePath + "/Contents/Info.plist" : std::string();
}

std::optional<std::string> KVBundle::infoString(const char* key) const
{
    if (!isBundle())
        return std::nullopt;
    auto info = KVPropertyList::readFile(infoPlistPath());
    if (!info || !info->is_object() || !info->contains(key) || !(*info)[key].is_string())
        return std::nullopt;
    return (*info)[key].get<std::string>();
}

std::string KVBundle::bundleIdentifier() const
{
    return infoString("CFBundleIdentifier").value_or(developmentIdentifier);
}

std::string KVBundle::shortVersion() const
{
    return infoString("CFBundleShortVersionString").value_or(SITEWRAP_VERSION);
}

std::string KVBundle::bundleName() const
{
    return infoString("CFBundleName").value_or(targetName());
}

std::string KVBundle::targetName() const
{
    if (!isBundle())
        return "Sitewrap";
    std::string name = std::filesystem::path(m_bundlePath).filename().string();
    // The search restarts after each removal, so "Mail.app.app" gives "Mail".
    for (size_t at; (at = name.find(".app")) != std::string::npos;)
        name.erase(at, 4);
    return name;
}

std::optional<std::string> KVBundle::uniqueID() const
{
    if (!isBundle())
        return std::nullopt;
    ssize_t size = ::getxattr(m_bundlePath.c_str(), uniqueIDAttribute, nullptr, 0);
    // Size 0 is a present but empty attribute and gives an empty id, without trying the file. If
    // the value grows between the two calls, the second one fails and the file is tried.
    if (size >= 0) {
        std::vector<char> value(static_cast<size_t>(size));
        ssize_t got = ::getxattr(m_bundlePath.c_str(), uniqueIDAttribute, value.data(), value.size());
        if (got >= 0)
            return std::string(value.data(), static_cast<size_t>(got));
    }
    // File systems without user attributes (tmpfs on older kernels, some network mounts) get the
    // id from the plain file the creation tool writes beside Info.plist.
    if (auto text = KVAtomicFile::read(m_bundlePath + "/Contents/TarvoUniqueID")) {
        // The id becomes a folder name in the settings path, so line ends from the text file must
        // not stay in it.
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
            text->pop_back();
        return std::move(text).optional();
    }
    return std::nullopt;
}
