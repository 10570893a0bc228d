/*
 * Runs the built sitewrap-create program as a child process in a throwaway home folder and checks
 * its exit status, its two output streams and the files it leaves behind. runCreate starts the
 * tool; the reading helpers turn a missing or unreadable file into a placeholder value, so a
 * failed read shows up as a plain mismatch in the comparison that follows. Successful runs are
 * checked down to file contents, icon pixels and key file entries. Refused runs must end with
 * status 2, one line on standard error and an unchanged disk. The first test calls the identifier
 * code directly, without the tool.
 */
#include "KVBundleIdentifier.h"
#include "SitewrapBuildInfo.h"
#include "TestTemporaryHome.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVPropertyList.h"

#include <cerrno>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one run left behind. The status stays -1 when the tool could not be started or was ended by
// a signal, so it can match neither 0 nor 2.
struct ToolRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The real tool, as a separate process living in the current (temporary) home.
ToolRun runCreate(const std::vector<std::string>& arguments)
{
    // argv below points into this string and into the copies, so both have to outlive the spawn
    // call.
    std::string program = std::string(SITEWRAP_TEST_BIN_DIR) + "/sitewrap-create";
    std::vector<char*> argv { program.data() };
    // The argument vector wants writable char pointers, which const input cannot give. The copies
    // are complete before the first pointer is taken, so no reallocation can move the strings
    // afterwards.
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies)
        argv.push_back(argument.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    KVGChars out;
    KVGChars err;
    KVGError error;
    int waitStatus = 0;
    ToolRun run;
    // The null working folder and environment let the child inherit the test's own. The call
    // returns once the child has ended and both streams are collected.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, out.out(), err.out(), &waitStatus, error.out())) {
        ADD_FAILURE() << "cannot start " << program << ": " << error->message;
        return run;
    }
    // The wait status is the raw value from the system: an exit with 2 arrives as 0x0200, and
    // WEXITSTATUS takes the 2 out of it.
    run.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    run.out = out ? out.get() : "";
    run.err = err ? err.get() : "";
    return run;
}

// A file that cannot be read yields a text naming its path. Two different missing files therefore
// never compare equal, and comparing a copy with its source still fails when neither exists.
std::string contentsOf(const fs::path& path)
{
    return KVAtomicFile::read(path.string()).value_or("<missing " + path.string() + ">");
}

// Names one level deep, hidden ones included, so a forgotten staging folder would show up. A
// folder that cannot be opened gives an empty set, the same as an empty folder.
std::set<std::string> entriesOf(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        names.insert(entry.path().filename().string());
    return names;
}

// Decodes with a loader fixed to PNG, so a picture in another format is reported as a failure. The
// result is empty then, and callers have to test it before use.
KVGObjectRef<GdkPixbuf> decodePng(const std::string& png)
{
    auto loader = KVGObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    KVGError error;
    // Closing is part of the check: data that stops too early may pass the write and is reported
    // only when the loader is closed.
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), error.out())
        || !gdk_pixbuf_loader_close(loader.get(), error.out())) {
        ADD_FAILURE() << "not a PNG: " << error->message;
        return {};
    }
    // The loader owns the pixbuf it hands out, so a reference of our own is taken before the
    // loader goes away at the end of this function.
    return KVGObjectRef<GdkPixbuf>::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

struct Pixel {
    int red, green, blue, alpha;
};

// Finds the bytes by row stride, because rows may be padded. In a 128 pixel wide RGBA image with a
// stride of 512, pixel (10, 64) starts at 64 * 512 + 10 * 4 = 32808. The coordinates must lie
// inside the picture; nothing here checks them.
Pixel pixelAt(GdkPixbuf* pixbuf, int x, int y)
{
    const guchar* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixel = row + x * gdk_pixbuf_get_n_channels(pixbuf);
    // A pixel without alpha has just three bytes, so reading a fourth would hit its neighbour; it
    // counts as opaque instead.
    int alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? pixel[3] : 255;
    return { pixel[0], pixel[1], pixel[2], alpha };
}

// The icon PNG of a bundle, after checking that the container and the plain copy agree.
KVGObjectRef<GdkPixbuf> bundleIcon(const fs::path& bundle)
{
    std::string png = contentsOf(bundle / "Contents/Resources/AppIcon.png");
    auto fromContainer = KVIcnsFile::pngFromContainer(contentsOf(bundle / "Contents/Resources/AppIcon.icns"));
    EXPECT_TRUE(fromContainer.has_value()) << "AppIcon.icns is not an icon container with a PNG";
    EXPECT_EQ(fromContainer.value_or(""), png);
    // If the file is missing, the placeholder text goes to the decoder, which records the failure
    // and gives back an empty reference.
    auto icon = decodePng(png);
    if (icon) {
        EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 128);
        EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), 128);
    }
    return icon;
}

// On failure the test is marked as failed, but an empty key file is still returned, so later
// lookups give placeholders instead of working on a null pointer.
KVGKeyFile loadKeyFile(const fs::path& path)
{
    KVGKeyFile keyFile(g_key_file_new());
    KVGError error;
    if (!g_key_file_load_from_file(keyFile.get(), path.c_str(), G_KEY_FILE_NONE, error.out()))
        ADD_FAILURE() << path << " is not a key file: " << error->message;
    return keyFile;
}

// GLib undoes the key file escapes here, so callers compare the plain value. An absent key becomes
// a text such as "<no Name>".
std::string keyString(GKeyFile* keyFile, const char* group, const char* key)
{
    KVGChars value(g_key_file_get_string(keyFile, group, key, nullptr));
    return value ? value.get() : "<no " + std::string(key) + ">";
}

// Exec split the way launchers and the bus split it.
std::vector<std::string> execArguments(GKeyFile* keyFile, const char* group)
{
    // Two layers are undone in order: keyString removes the key file escapes, then the shell
    // parser removes the quoting. A program path with blanks and quotes must come back as one
    // argument.
    KVGStrv argv;
    KVGError error;
    if (!g_shell_parse_argv(keyString(keyFile, group, "Exec").c_str(), nullptr, argv.out(), error.out())) {
        ADD_FAILURE() << "Exec does not parse: " << error->message;
        return {};
    }
    return std::vector<std::string>(argv.get(), argv.get() + g_strv_length(argv.get()));
}

// Whether the file system under `folder` keeps user extended attributes at all.
bool keepsUserAttributes(const fs::path& folder)
{
    // The probe is a real file because support depends on the file system that holds the temporary
    // home. Where attributes are not kept, the caller skips its check instead of failing.
    fs::path probe = folder / "attribute-probe";
    KVAtomicFile::write(probe.string(), "");
    bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

// An unreadable file becomes a JSON string, which can never equal the objects the tests expect.
nlohmann::json plist(const fs::path& path)
{
    return KVPropertyList::readFile(path.string()).value_or(nlohmann::json("<unreadable " + path.string() + ">"));
}

} // namespace

TEST(SitewrapCreate, BundleIdentifierIsAValidApplicationIdDerivedFromTheName)
{
    struct Case {
        std::string name;
        std::string identifier;
    };
    // One underscore replaces one character, not one byte: the two Japanese characters take six
    // bytes and give "__". A leading digit gets an underscore in front. The long names are cut so
    // that the 13 characters of "com.sitewrap." plus 242 more make 255, the longest application id
    // GLib accepts; for the name starting with 9, the added underscore counts towards the 242.
    const std::vector<Case> cases {
        { "Mail", "com.sitewrap.Mail" },
        { "My Mail", "com.sitewrap.My_Mail" },
        { "Team \"Mail\" $x", "com.sitewrap.Team__Mail___x" },
        { "2048", "com.sitewrap._2048" },
        { "_private", "com.sitewrap._private" },
        { "W\xC3\xB6rk-Mail.app", "com.sitewrap.W_rk_Mail_app" },
        { "\xE6\x97\xA5\xE6\x9C\xAC", "com.sitewrap.__" },
        { std::string(251, 'a'), "com.sitewrap." + std::string(242, 'a') },
        { "9" + std::string(250, 'b'), "com.sitewrap._9" + std::string(240, 'b') },
    };
    for (const auto& [name, identifier] : cases) {
        SCOPED_TRACE(name);
        std::string derived = KVBundleIdentifier::forName(name);
        EXPECT_EQ(derived, identifier);
        // GLib's own rule is asked as well, so a wrong expectation in the table cannot hide an
        // invalid id.
        EXPECT_TRUE(g_application_id_is_valid(derived.c_str()));
    }
}

TEST(SitewrapCreate, BuildsTheWholeBundleAndRegistersItWithTheDesktop)
{
    TestTemporaryHome home;
    // The blank, the quotes and the dollar sign all need care in an Exec line, and the destination
    // adds another blank. The same name also has to survive as a folder name, in the property list
    // and in the desktop entry.
    const std::string name = "Team \"Mail\" $x";
    const fs::path destination = home.path() + "/My Apps";
    const fs::path bundle = destination / (name + ".app");
    const std::string identifier = "com.sitewrap.Team__Mail___x";

    ToolRun run = runCreate({ "--name", name, "--url", "https://mail.example/inbox", "--dest", destination.string() });

    // Everything below reads the finished bundle, so the test stops here if there is none.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, bundle.string() + "\n");
    // Only the bundle: the staging folder is gone.
    EXPECT_EQ(entriesOf(destination), std::set<std::string> { name + ".app" });

    for (const char* program : { "Sitewrap", "TarvoHelper" }) {
        fs::path copy = bundle / "Contents/bin" / program;
        EXPECT_EQ(::access(copy.c_str(), X_OK), 0) << copy;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two whole
        // programs.
        EXPECT_TRUE(contentsOf(copy) == contentsOf(fs::path(SITEWRAP_TEST_BIN_DIR) / program)) << copy;
    }
    // The web-process extension, the folder's only module (the engine loads every one it holds).
    EXPECT_EQ(entriesOf(bundle / "Contents/lib/web-extensions"), std::set<std::string> { KVBundle::webExtensionFileName });
    EXPECT_TRUE(contentsOf(bundle / "Contents/lib/web-extensions" / KVBundle::webExtensionFileName)
                == contentsOf(fs::path(SITEWRAP_TEST_BIN_DIR) / "../lib/web-extensions" / KVBundle::webExtensionFileName));
    // The runtime's own lookup has to lead to the very folder the tool filled.
    EXPECT_EQ(KVBundle(bundle.string()).webExtensionsPath(), (bundle / "Contents/lib/web-extensions").string());
    std::set<std::string> resources = entriesOf(bundle / "Contents/Resources");
    // The expected names start from the source resources, so a newly added resource file is
    // covered without a change here. The demo site is taken out and the four files the tool adds
    // are put in.
    std::set<std::string> expectedResources = entriesOf(SITEWRAP_TEST_RESOURCES_DIR);
    expectedResources.erase("demo-site");
    expectedResources.insert({ "AppIcon.icns", "AppIcon.png", "README.md", "TarvoCreationToolSettings.plist" });
    EXPECT_EQ(resources, expectedResources);
    // The help command's page.
    EXPECT_TRUE(contentsOf(bundle / "Contents/Resources/README.md") == contentsOf(fs::path(SITEWRAP_TEST_RESOURCES_DIR) / "../README.md"));

    // Whole objects are compared, so a surplus key fails just like a missing one.
    EXPECT_EQ(plist(bundle / "Contents/Info.plist"), (nlohmann::json {
                                                         { "CFBundleIdentifier", identifier },
                                                         { "CFBundleShortVersionString", SITEWRAP_VERSION },
                                                         { "CFBundleName", name },
                                                         { "CFBundleExecutable", "Sitewrap" },
                                                     }));
    EXPECT_EQ(plist(bundle / "Contents/Resources/TarvoCreationToolSettings.plist"),
              nlohmann::json::parse(R"({"isCreatedByTarvoCreationTool": true, "defaultWindowSize": "1200x800"})"));

    std::string uniqueID = contentsOf(bundle / "Contents/TarvoUniqueID");
    // A random version 4 UUID: the third group begins with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(uniqueID, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << uniqueID;
    if (keepsUserAttributes(home.path())) {
        char attribute[256] = {};
        // The size returned counts no terminating zero, so the text is built from it. A failed
        // read gives -1, which becomes an empty string and fails the comparison.
        ssize_t size = ::getxattr(bundle.c_str(), "user.TarvoUniqueID", attribute, sizeof attribute);
        EXPECT_EQ(std::string(attribute, size > 0 ? static_cast<size_t>(size) : 0), uniqueID);
    }
    // With exceptions switched off, text that is not JSON parses to a discarded value, which fails
    // the comparison instead of aborting the test.
    EXPECT_EQ(nlohmann::json::parse(contentsOf(home.dataHome() + "/Tarvo/" + uniqueID + "/settings.json"), nullptr, false),
              nlohmann::json::parse(R"({"main_url": "https://mail.example/inbox", "enableJavaScript": true})"));

    auto icon = bundleIcon(bundle);
    ASSERT_TRUE(icon);
    // A rounded, filled square: clear in the corner, solid colour near the middle of an edge.
    EXPECT_EQ(pixelAt(icon.get(), 0, 0).alpha, 0);
    // Ten pixels in from the left edge at half height: past the rounded outline, so it must be
    // opaque, and it must not be white.
    Pixel edge = pixelAt(icon.get(), 10, 64);
    EXPECT_EQ(edge.alpha, 255);
    EXPECT_FALSE(edge.red == 255 && edge.green == 255 && edge.blue == 255);

    // The entry's file name is the bundle identifier, and StartupWMClass below has to carry the
    // same text.
    auto entry = loadKeyFile(home.dataHome() + "/applications/" + identifier + ".desktop");
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    EXPECT_EQ(keyString(entry.get(), group, "Type"), "Application");
    EXPECT_EQ(keyString(entry.get(), group, "Name"), name);
    // The awkward path must return as a single argument, with %u, the placeholder for one URL, as
    // a separate one.
    EXPECT_EQ(execArguments(entry.get(), group),
              (std::vector<std::string> { (bundle / "Contents/bin/Sitewrap").string(), "%u" }));
    EXPECT_EQ(keyString(entry.get(), group, "Icon"), (bundle / "Contents/Resources/AppIcon.png").string());
    EXPECT_EQ(keyString(entry.get(), group, "StartupWMClass"), identifier);
    EXPECT_EQ(keyString(entry.get(), group, "StartupNotify"), "true");
    EXPECT_EQ(keyString(entry.get(), group, "Terminal"), "false");
    EXPECT_EQ(keyString(entry.get(), group, "Categories"), "Network;WebBrowser;");

    // The file name and the bus name do not depend on the bundle: the Pictures bundle in the next
    // test writes to this same path.
    auto service = loadKeyFile(home.dataHome() + "/dbus-1/services/com.Drevik.tarvohelper.service");
    EXPECT_EQ(keyString(service.get(), "D-BUS Service", "Name"), "com.Drevik.tarvohelper");
    EXPECT_EQ(execArguments(service.get(), "D-BUS Service"),
              std::vector<std::string> { (bundle / "Contents/bin/TarvoHelper").string() });
}

TEST(SitewrapCreate, FitsAGivenPictureIntoTheIconSquare)
{
    TestTemporaryHome home;
    const fs::path picture = home.path() + "/wide.png";
    // The source has no alpha channel, so clear pixels in the icon can only come from the padding
    // around the picture.
    auto red = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200));
    // The colour is packed as RRGGBBAA, so this is opaque red.
    gdk_pixbuf_fill(red.get(), 0xff0000ff);
    ASSERT_TRUE(gdk_pixbuf_save(red.get(), picture.c_str(), "png", nullptr, nullptr));

    // No --dest is given, so this run also covers the default, the Applications folder in the
    // home.
    ToolRun run = runCreate({ "--name", "Pictures", "--url", "https://pictures.example", "--icon", picture.string(),
                          "--no-desktop-entry" });

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const fs::path bundle = home.path() + "/Applications/Pictures.app";
    EXPECT_EQ(run.out, bundle.string() + "\n");
    auto icon = bundleIcon(bundle);
    ASSERT_TRUE(icon);
    Pixel centre = pixelAt(icon.get(), 64, 64);
    EXPECT_EQ((std::vector<int> { centre.red, centre.green, centre.blue, centre.alpha }), (std::vector<int> { 255, 0, 0, 255 }));
    // 300x200 keeps its proportions as 128x85, so the top and bottom rows stay clear.
    EXPECT_EQ(pixelAt(icon.get(), 64, 2).alpha, 0);
    // 128 - 85 leaves 43 rows, about 21 above and 21 below, so rows 2 and 125 lie well inside the
    // margins.
    EXPECT_EQ(pixelAt(icon.get(), 64, 125).alpha, 0);

    // Leaving out the desktop entry means its folder is not even created, while the service file
    // below is still written.
    EXPECT_FALSE(fs::exists(home.dataHome() + "/applications"));
    EXPECT_EQ(contentsOf(home.dataHome() + "/dbus-1/services/com.Drevik.tarvohelper.service"),
              "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + (bundle / "Contents/bin/TarvoHelper").string() + "\n");
}

TEST(SitewrapCreate, ReusedIdKeepsItsSettingsAndForceReplacesTheBundleWithAnEnterpriseProfile)
{
    TestTemporaryHome home;
    // Settings live in a folder named after the id, so writing this file first is what makes
    // "team-mail" an id already in use.
    const fs::path settings = home.dataHome() + "/Tarvo/team-mail/settings.json";
    fs::create_directories(settings.parent_path());
    ASSERT_TRUE(KVAtomicFile::write(settings.string(), R"({"main_url":"https://old.example","enableJavaScript":false,"zoom":1.5})"));
    const fs::path bundle = home.path() + "/Applications/Mail.app";

    // No --force is needed here: the settings exist, but the bundle does not yet.
    ToolRun first = runCreate({ "--name", "Mail", "--url", "https://new.example", "--id", "team-mail" });

    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(contentsOf(bundle / "Contents/TarvoUniqueID"), "team-mail");
    // The address is replaced and JavaScript goes from false to true, while zoom, a key the tool
    // does not set, keeps its value.
    EXPECT_EQ(nlohmann::json::parse(contentsOf(settings), nullptr, false),
              nlohmann::json::parse(R"({"main_url":"https://new.example","enableJavaScript":true,"zoom":1.5})"));

    const fs::path profile = home.path() + "/profile.plist";
    const std::string profileText = KVPropertyList::toXml({ { "defaultWindowSize", "640x480" } });
    ASSERT_TRUE(KVAtomicFile::write(profile.string(), profileText));
    // A stray file in the old bundle tells replacing from merging: it has to be gone after the
    // second run.
    ASSERT_TRUE(KVAtomicFile::write((bundle / "Contents/left-by-the-old-bundle").string(), "x"));

    ToolRun replaced = runCreate({ "--name", "Mail", "--url", "https://new.example", "--id", "team-mail", "--force",
                               "--enterprise", profile.string(), "--unread-site", "127.0.0.1" });

    ASSERT_EQ(replaced.exitStatus, 0) << replaced.err;
    // Naming an unread site adds one key; the values from the first run stay.
    EXPECT_EQ(nlohmann::json::parse(contentsOf(settings), nullptr, false),
              nlohmann::json::parse(R"({"main_url":"https://new.example","enableJavaScript":true,"zoom":1.5,"dockBadgeSocialHost":"127.0.0.1"})"));
    // The profile has to arrive byte for byte, not parsed and written out again.
    EXPECT_EQ(contentsOf(bundle / "Contents/Resources/EnterpriseSettings.plist"), profileText);
    // The enterprise profile takes the place of the default settings file, so a bundle holds one
    // of the two.
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/TarvoCreationToolSettings.plist"));
    EXPECT_FALSE(fs::exists(bundle / "Contents/left-by-the-old-bundle"));
    // Hidden names count too, so neither the staging folder nor the one that held the old bundle
    // may remain.
    EXPECT_EQ(entriesOf(bundle.parent_path()), std::set<std::string> { "Mail.app" });
}

namespace {

// An enterprise profile whose one odd key holds arrays nested 100,000 levels deep.
std::string deepProfile()
{
    // The opening and closing tags balance, so the text is well formed and only its depth is
    // unusual. At 15 characters a level it comes to about 1.5 million characters.
    std::string xml = "<plist><dict><key>isEnterpriseApp</key><true/><key>deep</key>";
    for (int level = 0; level < 100000; ++level)
        xml += "<array>";
    for (int level = 0; level < 100000; ++level)
        xml += "</array>";
    return xml + "</dict></plist>";
}

} // namespace

TEST(SitewrapCreate, RefusesBadRequestsWithOneLineAndNothingWritten)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Defaults to false so that just the last row has to mention it.
        bool bundleExistsBefore = false;
    };
    // "{dest}" and "{home}" stand for the case's own temporary folders.
    const std::vector<Case> cases {
        { "no name", { "--url", "https://a.example", "--dest", "{dest}" } },
        { "no URL", { "--name", "Mail", "--dest", "{dest}" } },
        { "empty name", { "--name", "", "--url", "https://a.example", "--dest", "{dest}" } },
        { "name with a slash", { "--name", "Mail/Work", "--url", "https://a.example", "--dest", "{dest}" } },
        { "name '.'", { "--name", ".", "--url", "https://a.example", "--dest", "{dest}" } },
        { "name '..'", { "--name", "..", "--url", "https://a.example", "--dest", "{dest}" } },
        { "unknown option", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--colour", "red" } },
        { "missing icon", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--icon", "{home}/none.png" } },
        { "icon that is no image", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--icon", "{home}/notes.txt" } },
        { "profile that is no plist", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--enterprise", "{home}/notes.txt" } },
        { "profile that is no dictionary", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--enterprise", "{home}/array.plist" } },
        { "id that leaves its folder", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--id", "../escape" } },
        { "id '..'", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--id", ".." } },
        { "id with a slash inside", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--id", "team/mail" } },
        { "id with a line feed", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--id", "mail\nx" } },
        { "empty id", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--id", "" } },
        { "empty unread site", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--unread-site", "" } },
        { "profile nested 100,000 levels deep", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}", "--enterprise", "{home}/deep.plist" } },
        { "bundle already there", { "--name", "Mail", "--url", "https://a.example", "--dest", "{dest}" }, true },
    };

    for (const auto& [what, arguments, bundleExistsBefore] : cases) {
        SCOPED_TRACE(what);
        // A fresh home for each case, so nothing left by one case can hide or cause a failure in
        // the next.
        TestTemporaryHome home;
        const fs::path destination = home.path() + "/Apps";
        fs::create_directories(destination);
        ASSERT_TRUE(KVAtomicFile::write(home.path() + "/notes.txt", "not a picture, not a plist"));
        ASSERT_TRUE(KVAtomicFile::write(home.path() + "/array.plist", KVPropertyList::toXml(nlohmann::json::array({ 1, 2 }))));
        ASSERT_TRUE(KVAtomicFile::write(home.path() + "/deep.plist", deepProfile()));
        const fs::path existingMarker = destination / "Mail.app/Contents/TarvoUniqueID";
        if (bundleExistsBefore) {
            fs::create_directories(existingMarker.parent_path());
            ASSERT_TRUE(KVAtomicFile::write(existingMarker.string(), "the old id"));
        }

        std::vector<std::string> resolved;
        // Taken by value, because the table is const and the placeholder is replaced in the copy.
        for (std::string argument : arguments) {
            if (argument == "{dest}")
                argument = destination.string();
            else if (argument.starts_with("{home}"))
                argument.replace(0, 6, home.path());
            resolved.push_back(argument);
        }

        ToolRun run = runCreate(resolved);

        // A crash would appear as -1, so the deeply nested profile has to be turned down in an
        // orderly way and not exhaust the stack.
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        // The pattern must match the whole output, which allows exactly one line. The id
        // containing a line feed must not split the message in two.
        EXPECT_TRUE(std::regex_match(run.err, std::regex("sitewrap-create: [^\n]+\n"))) << run.err;
        if (bundleExistsBefore) {
            EXPECT_EQ(entriesOf(destination), std::set<std::string> { "Mail.app" });
            // The old bundle must be untouched, not merely present.
            EXPECT_EQ(contentsOf(existingMarker), "the old id");
        } else {
            EXPECT_EQ(entriesOf(destination), std::set<std::string> {});
        }
        // No settings, desktop entry or service file either; a data folder that was never created
        // counts as empty.
        EXPECT_EQ(entriesOf(home.dataHome()), std::set<std::string> {});
    }
}

namespace {

// Every path under `folder`, so a refused run can be shown to have created nothing anywhere.
std::set<std::string> treeOf(const fs::path& folder)
{
    // Holds full paths at every depth, but not file contents. Unlike entriesOf, it throws if the
    // folder does not exist.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.insert(entry.path().string());
    return paths;
}

} // namespace

TEST(SitewrapCreate, RefusesAnAddressThatIsNoWebSiteWithStatusTwoAndCreatesNothing)
{
    struct Case {
        std::string url;
        const char* reason; // what the one line on standard error must say
    };
    // Some inputs have more than one fault, and the table fixes which one is named: "not a url"
    // contains blanks but is reported as not absolute. Port 99999 is above 65535, so that address
    // does not parse at all. The address with a line feed must not be able to forge a second line
    // of output.
    const std::vector<Case> cases {
        { "not a url", "not an absolute address" },
        { "mail.example.com", "not an absolute address" },
        { "ftp://files.example.com/", "scheme is ftp, not http or https" },
        { "javascript:alert(1)", "scheme is javascript, not http or https" },
        { "file:///etc/passwd", "scheme is file, not http or https" },
        { "http://", "names no host" },
        { "https:///inbox", "names no host" },
        { "https://mail.example.com:99999/", "not an absolute address" },
        { "https://mail example.com/", "blank or a control character" },
        { "https://mail.example.com/\n[  FAKE ] line", "blank or a control character" },
        { "", "empty" },
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        TestTemporaryHome home;
        const fs::path destination = home.path() + "/Apps";
        fs::create_directories(destination);
        // Taken after the destination is created, so that folder is in both snapshots and any
        // difference comes from the tool.
        const auto before = treeOf(home.path());

        ToolRun run = runCreate({ "--name", "Mail", "--url", url, "--dest", destination.string() });

        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::regex_match(run.err, std::regex("sitewrap-create: the URL cannot be a site's home: [^\n]+\n"))) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        // No bundle, no desktop entry, no service file, no settings folder.
        EXPECT_EQ(treeOf(home.path()), before);
    }
}

TEST(SitewrapCreate, AcceptsWebAddressesWithPortPathQueryOrAnInternationalHost)
{
    // The literal with the umlaut is split in two because a hex escape takes every hex digit that
    // follows: written together, the c of "cher" would be read as part of \xbc.
    const std::vector<std::string> urls {
        "http://127.0.0.1:8080/",
        "https://mail.example.com:8443/inbox/today?folder=all&sort=1#top",
        "HTTPS://MAIL.EXAMPLE.COM",
        "https://b\xc3\xbc" "cher.example/neu",
        "http://[::1]:8080/home",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // The bundle is called Mail each time, so in a shared home the second run would be refused
        // because the bundle exists.
        TestTemporaryHome home;

        ToolRun run = runCreate({ "--name", "Mail", "--url", url, "--no-desktop-entry" });

        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // No id was passed, so the random one has to be read from the bundle to find the settings
        // folder.
        std::string uniqueID = contentsOf(home.path() + "/Applications/Mail.app/Contents/TarvoUniqueID");
        // The address is kept as it was typed; the runtime reads it as the engine does.
        EXPECT_EQ(nlohmann::json::parse(contentsOf(home.dataHome() + "/Tarvo/" + uniqueID + "/settings.json"), nullptr, false)["main_url"],
                  url);
    }
}
