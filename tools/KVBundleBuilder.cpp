/*
 * Builds an application bundle in a hidden folder beside its destination, renames it into place
 * and then registers it with the desktop. build() sets the order: gatherInputs reads and checks
 * before anything is written, fillStagingFolder assembles the bundle, moveIntoPlace swaps it in,
 * and the registrar writes settings, desktop entry and service file for the final path. The steps
 * report problems by throwing, and build() turns that into a result that is either refused, for a
 * request the user can correct, or failed, for trouble on the machine. A registration error after
 * the move is reported as failed, with the new bundle left in place.
 */
#include "KVBundleBuilder.h"

#include "KVBundleIdentifier.h"
#include "KVBundleRegistrar.h"
#include "KVIconMaker.h"
#include "SitewrapBuildInfo.h"
#include "logic/preferences/KVHelpPage.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVPropertyList.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <glib.h>
#include <random>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr mode_t bundleFileMode = 0644;
// Also used for the web-process extension, not just for the two programs.
constexpr mode_t programMode = 0755;
// The leading slash lets it be appended to a folder path, the dot hides the folder, and mkdtemp
// requires the six X at the end.
constexpr const char* stagingPattern = "/.sitewrap-create-XXXXXX";
constexpr const char* demoSiteFolder = "demo-site";
// The profile keeps the size as text, width "x" height, as the runtime reads it.
constexpr const char* defaultWindowSize = "1200x800";

// Thrown inside the builder only; build() turns it into its result.
struct Failure {
    KVBundleBuilder::Result::Status status;
    std::string message;
};

// For mistakes in the request itself, such as an unreadable picture or a bundle that already
// exists.
[[noreturn]] void refuse(std::string message)
{
    throw Failure { KVBundleBuilder::Result::Status::refused, std::move(message) };
}

// For trouble that a different request would not cure, such as a missing program or a failed
// write.
[[noreturn]] void fail(std::string message)
{
    throw Failure { KVBundleBuilder::Result::Status::failed, std::move(message) };
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

void writeFile(const std::string& path, std::string_view bytes, mode_t mode = bundleFileMode)
{
    if (auto written = KVAtomicFile::write(path, bytes, mode); !written)
        fail(written.error().description);
}

std::string randomUniqueID()
{
    std::random_device device;
    std::array<uint8_t, 16> bytes;
    for (size_t index = 0; index < bytes.size(); index += 4) {
        // Each word fills four bytes, lowest first: 0x44332211 becomes 11 22 33 44.
        uint32_t word = device();
        for (size_t part = 0; part < 4; ++part)
            bytes[index + part] = static_cast<uint8_t>(word >> (8 * part));
    }
    // Version 4 (random) in the high nibble of byte 6, the RFC 4122 variant in the top bits of byte 8.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    // Keeps the low six bits and sets the top two to 10, so 0xff becomes 0xbf and the digit
    // printed is 8, 9, a or b.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (size_t index = 0; index < bytes.size(); ++index) {
        // Dashes after 4, 6, 8 and 10 bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[index]);
        text += pair;
    }
    return text;
}

// Asks the kernel for the running program's path, so the answer depends neither on the current
// folder nor on how the tool was called.
std::string executableFolder()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        fail("cannot find this program's own folder: " + error.message());
    return self.parent_path().string();
}

// Removes a folder of ours unless told the work in it has been kept.
class FolderRemover {
public:
    explicit FolderRemover(std::string path)
        : m_path(std::move(path))
    {
    }
    ~FolderRemover()
    {
        if (m_path.empty())
            return;
        // The destructor may run while a Failure is unwinding, where a second exception would end
        // the program, so errors are swallowed.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still relies on it.
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;

    // An empty path is the mark for "nothing to remove"; the folder itself is not touched.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

// The new folder lies inside the destination, so a later rename stays on one file system, which
// rename requires. The destination must already exist.
std::string makeFolderBeside(const std::string& destination)
{
    std::string path = destination + stagingPattern;
    // mkdtemp writes the chosen name over the X characters in this same string, so path then holds
    // the real folder.
    if (!::mkdtemp(path.data()))
        fail(systemError("cannot create a folder in", destination));
    return path;
}

} // namespace

// Collected and checked before the first write, so a refusal at this stage leaves the disk as it
// was.
struct KVBundleBuilder::Inputs {
    std::string iconPng;
    // Empty unless an enterprise profile was given.
    std::string enterpriseProfile;
    std::string programFolder;
    // The web-process extension, from the folder the build puts beside the programs' folder.
    std::string webExtension;
};

// Works out the paths and the id without writing anything.
KVBundleBuilder::KVBundleBuilder(KVCreationOptions options)
    : m_options(std::move(options))
{
    fs::path destination = m_options.destination.empty() ? fs::path(KVFileManager::homePath()) / "Applications"
                                                          : fs::path(m_options.destination);
    // The bundle path ends up in the desktop entry, so it must not depend on the current folder.
    destination = fs::absolute(destination).lexically_normal();
    m_destination = destination.string();
    // Normalising keeps a final slash, as in "/srv/apps/", and the staging pattern brings its own.
    // The size check leaves the root folder "/" as it is.
    while (m_destination.size() > 1 && m_destination.back() == '/')
        m_destination.pop_back();
    m_bundlePath = (destination / (m_options.name + ".app")).string();
    // A given id leads back to the settings folder of that id; without one the application starts
    // with a new folder.
    m_uniqueID = m_options.uniqueID.empty() ? randomUniqueID() : m_options.uniqueID;
}

KVBundleBuilder::Inputs KVBundleBuilder::gatherInputs() const
{
    Inputs inputs;

    auto icon = m_options.iconPath.empty() ? KVIconMaker::defaultIcon(m_options.name)
                                           : KVIconMaker::iconFromImage(m_options.iconPath);
    if (!icon) {
        // The same error counts differently: a picture the user named is refused, while a default
        // icon that cannot be drawn is a failure of the tool.
        if (m_options.iconPath.empty())
            fail(icon.error().description);
        refuse(icon.error().description);
    }
    inputs.iconPng = std::move(*icon);

    if (!m_options.enterpriseProfilePath.empty()) {
        auto profile = KVAtomicFile::read(m_options.enterpriseProfilePath);
        if (!profile)
            refuse(profile.error().description);
        // Read quietly: a refusal here is the user's mistake, told in one line, not a logged fault.
        auto parsed = KVPropertyList::fromXml(*profile);
        if (!parsed)
            refuse("the profile " + m_options.enterpriseProfilePath + " cannot be read: " + parsed.error().description);
        if (!parsed->is_object())
            refuse("the profile " + m_options.enterpriseProfilePath + " is not a property list dictionary");
        // The original text is kept, and parsing served as a check only, so the bundle receives
        // the profile unchanged.
        inputs.enterpriseProfile = std::move(*profile);
    }

    std::error_code existence;
    // The link itself is examined, not its target, so a dangling symbolic link also counts as
    // something in the way.
    if (fs::exists(fs::symlink_status(m_bundlePath, existence)) && !m_options.replacesExistingBundle)
        refuse(m_bundlePath + " already exists (--force replaces it)");

    inputs.programFolder = executableFolder();
    for (const char* program : { "Sitewrap", "TarvoHelper" }) {
        if (::access((inputs.programFolder + "/" + program).c_str(), X_OK) != 0)
            fail(systemError("cannot find the program", inputs.programFolder + "/" + program));
    }
    // Normalising turns "/opt/x/bin/../lib/web-extensions" into "/opt/x/lib/web-extensions", which
    // also reads better in the error message.
    inputs.webExtension = (fs::path(inputs.programFolder) / "../lib/web-extensions" / KVBundle::webExtensionFileName).lexically_normal().string();
    if (::access(inputs.webExtension.c_str(), R_OK) != 0)
        fail(systemError("cannot find the web-process extension", inputs.webExtension));
    if (!fs::is_directory(SITEWRAP_RESOURCES_DIR))
        fail(std::string("cannot find the resources folder ") + SITEWRAP_RESOURCES_DIR);
    return inputs;
}

// Expects an empty staging folder, since copying a file onto an existing one throws. Errors from
// the file system calls pass straight up to build().
void KVBundleBuilder::fillStagingFolder(const std::string& staging, const Inputs& inputs) const
{
    const fs::path contents = fs::path(staging) / "Contents";
    const fs::path programs = contents / "bin";
    const fs::path resources = contents / "Resources";
    fs::create_directories(programs);
    fs::create_directories(resources);

    for (const char* program : { "Sitewrap", "TarvoHelper" }) {
        fs::copy_file(fs::path(inputs.programFolder) / program, programs / program);
        // Set explicitly, because the copy would otherwise carry whatever mode the source file
        // has.
        fs::permissions(programs / program, static_cast<fs::perms>(programMode));
    }

    // The runtime finds the extension through its bundle (KVBundle::webExtensionsPath).
    const fs::path extensions = contents / "lib/web-extensions";
    fs::create_directories(extensions);
    fs::copy_file(inputs.webExtension, extensions / KVBundle::webExtensionFileName);
    fs::permissions(extensions / KVBundle::webExtensionFileName, static_cast<fs::perms>(programMode));

    // The demo site is served by the developer's demo server; an application never loads it.
    for (const auto& entry : fs::directory_iterator(SITEWRAP_RESOURCES_DIR)) {
        if (entry.path().filename() != demoSiteFolder)
            fs::copy(entry.path(), resources / entry.path().filename(), fs::copy_options::recursive);
    }

    // The application's help command opens the README from its resources (KVHelpPage).
    const fs::path readme = fs::path(SITEWRAP_SOURCE_DIR) / KVHelpPage::fileName;
    // The README is optional: without it the bundle is still built.
    if (fs::is_regular_file(readme))
        fs::copy_file(readme, resources / KVHelpPage::fileName);

    writeFile((resources / "AppIcon.png").string(), inputs.iconPng);
    writeFile((resources / "AppIcon.icns").string(), KVIcnsFile::containerForPng(inputs.iconPng));

    // Exactly one profile is written, the given one or the default, never both.
    if (!inputs.enterpriseProfile.empty()) {
        writeFile((resources / "EnterpriseSettings.plist").string(), inputs.enterpriseProfile);
    } else {
        nlohmann::json profile {
            { "isCreatedByTarvoCreationTool", true },
            { "defaultWindowSize", defaultWindowSize },
        };
        writeFile((resources / "TarvoCreationToolSettings.plist").string(), KVPropertyList::toXml(profile));
    }

    nlohmann::json info {
        { "CFBundleIdentifier", KVBundleIdentifier::forName(m_options.name) },
        { "CFBundleShortVersionString", SITEWRAP_VERSION },
        { "CFBundleName", m_options.name },
        { "CFBundleExecutable", "Sitewrap" },
    };
    writeFile((contents / "Info.plist").string(), KVPropertyList::toXml(info));
    // Written without a line feed, so the file's contents are the id and nothing else.
    writeFile((contents / "TarvoUniqueID").string(), m_uniqueID);

    // The attribute travels with the folder through the rename below.
    if (::setxattr(staging.c_str(), KVBundle::uniqueIDAttribute, m_uniqueID.data(), m_uniqueID.size(), 0) != 0)
        g_message("%s; the id stays in Contents/TarvoUniqueID only",
                  systemError("cannot set the id attribute on", m_bundlePath).c_str());
}

// Without --force a single rename that refuses an existing target does the work. With it, an old
// bundle is moved aside first and can be put back if the second rename fails.
void KVBundleBuilder::moveIntoPlace(const std::string& staging) const
{
    if (!m_options.replacesExistingBundle) {
        // No-replace, so a bundle that appeared while we were building is refused, not clobbered.
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, m_bundlePath.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            refuse(m_bundlePath + " already exists (--force replaces it)");
        // These two codes mean that the flag is not supported here, not that the move went wrong,
        // so the code goes on to the plain rename.
        if (errno != EINVAL && errno != ENOSYS)
            fail(systemError("cannot move the new bundle to", m_bundlePath));
        // This file system cannot promise no-replace; a plain rename still refuses a non-empty folder.
        if (::rename(staging.c_str(), m_bundlePath.c_str()) != 0)
            fail(systemError("cannot move the new bundle to", m_bundlePath));
        return;
    }

    std::error_code existence;
    // With --force but no old bundle there is nothing to set aside, so one rename is enough.
    if (!fs::exists(fs::symlink_status(m_bundlePath, existence))) {
        if (::rename(staging.c_str(), m_bundlePath.c_str()) != 0)
            fail(systemError("cannot move the new bundle to", m_bundlePath));
        return;
    }
    // The old bundle steps aside first and is only deleted once the new one stands in its place.
    std::string aside = makeFolderBeside(m_destination);
    // Deletes the old bundle when the function returns normally; if the first rename fails, it
    // removes just the empty folder.
    FolderRemover asideRemover(aside);
    std::string oldBundle = aside + "/old.app";
    if (::rename(m_bundlePath.c_str(), oldBundle.c_str()) != 0)
        fail(systemError("cannot move the old bundle away from", m_bundlePath));
    if (::rename(staging.c_str(), m_bundlePath.c_str()) != 0) {
        // The message is built before the next rename, which may overwrite errno.
        std::string reason = systemError("cannot move the new bundle to", m_bundlePath);
        if (::rename(oldBundle.c_str(), m_bundlePath.c_str()) != 0)
            reason += "; the old bundle is left at " + oldBundle;
        // fail() throws, and the remover would then delete the old bundle if it could not be moved
        // back.
        asideRemover.keep();
        fail(reason);
    }
}

KVBundleBuilder::Result KVBundleBuilder::build()
{
    try {
        Inputs inputs = gatherInputs();

        // Comes after gatherInputs, so a request refused there does not even create the
        // destination.
        if (auto created = KVFileManager::createFolder(m_destination); !created)
            fail(created.error().description);
        std::string staging = makeFolderBeside(m_destination);
        // Declared as soon as the folder exists, so an exception from filling or moving it cleans
        // it up.
        FolderRemover stagingRemover(staging);
        fillStagingFolder(staging, inputs);
        moveIntoPlace(staging);
        // The folder now stands at its final place under another name, so there is nothing left to
        // remove.
        stagingRemover.keep();

        // Created after the move, so the files it writes never point to a bundle that is not there
        // yet.
        KVBundleRegistrar registrar(m_bundlePath, m_options.name, KVBundleIdentifier::forName(m_options.name), m_uniqueID);
        if (auto written = registrar.writeSettings(m_options.url, m_options.unreadSiteHost); !written)
            fail(written.error().description);
        if (m_options.writesDesktopEntry) {
            if (auto written = registrar.writeDesktopEntry(); !written)
                fail(written.error().description);
        }
        // Written even when the desktop entry is switched off.
        if (auto written = registrar.writeServiceFile(); !written)
            fail(written.error().description);
        return { Result::Status::created, m_bundlePath, {} };
    } catch (const Failure& failure) {
        return { failure.status, m_bundlePath, failure.message };
    } catch (const std::exception& error) {
        // Mostly std::filesystem errors while copying, which already name the path and the reason.
        return { Result::Status::failed, m_bundlePath, error.what() };
    }
}
