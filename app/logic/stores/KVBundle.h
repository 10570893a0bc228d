#pragma once

#include <optional>
#include <string>

// The application bundle the running program belongs to: a folder whose name ends in ".app",
// found as the nearest such parent of the executable. Run from the build tree, there is no bundle
// and the source tree's resources stand in for the bundle's.
class KVBundle {
public:
    static constexpr const char* uniqueIDAttribute = "user.TarvoUniqueID";
    static constexpr const char* developmentIdentifier = "com.sitewrap.Sitewrap";

    // The bundle of the running executable (computed once).
    static const KVBundle& mainBundle();

    // The bundle at `bundlePath`; an empty path is "no bundle" (the build tree).
    explicit KVBundle(std::string bundlePath);

    // The nearest parent folder of `executablePath` whose name ends in ".app", or "" when none.
    static std::string bundlePathForExecutable(const std::string& executablePath);

    bool isBundle() const { return !m_bundlePath.empty(); }
    const std::string& bundlePath() const { return m_bundlePath; }
    std::string resourcePath() const;
    // The folder of the web-process extension (Contents/lib/web-extensions); the build tree's own
    // folder for it when there is no bundle.
    std::string webExtensionsPath() const;
    static constexpr const char* webExtensionFileName = "libSitewrapWebExtension.so";
    std::string infoPlistPath() const;

    // Info.plist values; the build tree answers development values.
    std::string bundleIdentifier() const;
    std::string shortVersion() const;
    std::string bundleName() const;

    // The per-application id: the extended attribute first (its size asked first, as a missing
    // attribute fails that query), then the plain file Contents/TarvoUniqueID. None when neither.
    std::optional<std::string> uniqueID() const;

    // The bundle folder's file name without ".app" (every occurrence removed).
    std::string targetName() const;

private:
    std::optional<std::string> infoString(const char* key) const;

    std::string m_bundlePath;
};
