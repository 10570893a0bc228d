/*
 * Checks how a build's profile, a property list in its resources folder, turns into window
 * settings, stored values and broadcasts, using real files in a temporary home. A test typically
 * builds a ProfileWorld, writes one or both profile files, then either asks the static queries or
 * calls apply(). What apply() does is seen in three places: the hook calls recorded in order, the
 * broadcasts received, and the stores, which one test also reopens from disk. Values set before
 * apply() serve as markers that show whether a step wrote, cleared or left alone what was there.
 */
#include "TestTemporaryHome.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVPropertyList.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVTarvoManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Size = KVTarvoManager::Size;

// Handed out by the mainScreenSize hook and to the size query, so a result of 1920x1080 means the
// profile gave no usable size.
constexpr Size screen { 1920, 1080 };

// A bundle's resources folder and every store a profile writes, all in a home of the test's own.
// The hooks record what reached the windows and menus, in order.
struct ProfileWorld {
    // Members are initialised in the order they are declared, and the paths below are built from
    // this one. It must stay first, which also makes it the last to be destroyed.
    TestTemporaryHome home;
    std::string resources = home.path() + "/Resources";
    KVUserDefaults defaults { home.path() + "/defaults.json" };
    std::unique_ptr<KVSettingsManager> settings = std::make_unique<KVSettingsManager>(home.path() + "/settings.json");
    KVWhiteListManager whiteList { home.path() + "/whitelist.json" };
    // Takes defaults as an argument, so it has to be declared after it.
    std::unique_ptr<KVBehaviorManager> behavior = KVManager::create<KVBehaviorManager>(home.path() + "/behavior.json", defaults);
    std::vector<std::string> calls;
    std::vector<KVColor> colors;
    // Each broadcast's name with what it carried.
    struct Broadcast {
        std::string name;
        // Each broadcast fills just one of the two optionals. The other stays empty, so a test can
        // tell "carried false" from "carried nothing".
        std::optional<bool> hide;
        std::optional<std::string> agentName;
    };
    std::vector<Broadcast> broadcasts;
    // Keeps what addObserver returned for as long as the world lives. Declared after the vectors
    // that the callbacks append to, so it is destroyed before them.
    std::vector<KVNotificationCenter::Observation> observations;

    // The observers capture this, as do the hooks, so a world must stay where it was built and not
    // be copied or moved.
    ProfileWorld()
    {
        // An ofstream creates a file but not its folder, so without this the profiles would
        // silently not be written.
        std::filesystem::create_directories(resources);
        auto& center = KVNotificationCenter::defaultCenter();
        observations.push_back(center.addObserver(KVBroadcasts::showHideToolbarButton, [this](const KVToolbarButtonVisibility& visibility) {
            broadcasts.push_back({ KVBroadcasts::showHideToolbarButton.name, visibility.hide, std::nullopt });
        }));
        observations.push_back(center.addObserver(KVBroadcasts::setCustomUserAgent, [this](const KVUserAgentName& agent) {
            broadcasts.push_back({ KVBroadcasts::setCustomUserAgent.name, std::nullopt, agent.name });
        }));
    }

    void writeProfile(const char* fileName, const nlohmann::json& profile)
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the next query. Truncating lets a test replace a profile it wrote earlier.
        std::ofstream(resources + "/" + fileName, std::ios::trunc) << KVPropertyList::toXml(profile);
    }
    void writeText(const char* fileName, const std::string& text)
    {
        // Skips KVPropertyList::toXml so that a test can store text that is no valid property
        // list.
        std::ofstream(resources + "/" + fileName, std::ios::trunc) << text;
    }

    KVTarvoManager::Hooks hooks()
    {
        auto record = [this](std::string name) {
            // Copies name into the returned function, because the parameter is gone by the time
            // the hook is called. A call such as setBookmark(true) is stored as
            // "setBookmark:true".
            return [this, name](bool value) { calls.push_back(name + ":" + (value ? "true" : "false")); };
        };
        KVTarvoManager::Hooks hooks;
        hooks.mainScreenSize = [] { return screen; };
        hooks.setFirstWindowFloating = record("setFirstWindowFloating");
        hooks.setFirstWindowShadow = record("setFirstWindowShadow");
        // std::to_string writes a double with six decimals, so 0.75 is recorded as "0.750000".
        hooks.setFirstWindowOpacity = [this](double value) { calls.push_back("setFirstWindowOpacity:" + std::to_string(value)); };
        // The call list gets the name alone, which keeps the order. The colour goes to its own
        // list, where its components can be compared with a tolerance.
        hooks.setMainWindowColor = [this](const KVColor& color) {
            calls.push_back("setMainWindowColor");
            colors.push_back(color);
        };
        hooks.setMainWindowTitle = record("setMainWindowTitle");
        hooks.setMainWindowTitleIcon = record("setMainWindowTitleIcon");
        hooks.setMainWindowTitleBar = record("setMainWindowTitleBar");
        hooks.setStausBarOption = record("setStausBarOption");
        hooks.setHidePreferences = record("setHidePreferences");
        hooks.setUserScriptStyleOption = record("setUserScriptStyleOption");
        hooks.setMobileDesktopOption = record("setMobileDesktopOption");
        hooks.setBookmark = record("setBookmark");
        hooks.setDefaultWindowSize = [this](Size size) {
            // The casts to int drop any fraction, so expected strings hold whole numbers: 1200 by
            // 800 gives "1200x800".
            calls.push_back("setDefaultWindowSize:" + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
        };
        return hooks;
    }

    void apply()
    {
        // The manager lives only for this call. Later checks therefore see what it left in the
        // stores and in the recorded lists, not state held by the manager.
        KVTarvoManager manager(resources, { *settings, whiteList, *behavior, defaults }, hooks());
        manager.setDefaultSettings();
    }

    // Tells whether a store has saved its file at all, which reading a value could not show
    // because a default looks the same.
    bool written(const std::string& name) const { return std::filesystem::exists(home.path() + "/" + name); }
};

nlohmann::json fullEnterpriseProfile()
{
    // The JSON library makes an object of a braced list whose entries are all pairs starting with
    // a string, and an array of other lists. The outer braces thus give an object and the three
    // patterns an array. The first pattern is repeated at the end to show that duplicates are
    // dropped.
    return {
        { "isEnterpriseApp", true },
        { "appName", "Acme Mail" },
        { "URL", "https://mail.example.com/" },
        { "hideProgressBar", true },
        { "windowLevel", 1 },
        { "windowShadow", false },
        { "windowOpacity", 0.75 },
        { "colorHex", "FF8000" },
        { "hideTitle", true },
        { "hideTitleIcon", false },
        { "hideTitlebar", true },
        { "hideToolbarButton", true },
        { "hidePreferences", true },
        { "customUserAgent", "Chrome-Mac" },
        { "showStatusBarOption", true },
        { "showUserScriptStyleOption", false },
        { "showMobileDesktopOption", true },
        { "hideBookmark", true },
        { "defaultWindowSize", "1200x800" },
        { "whiteListAllowAll", false },
        { "whiteListAllowPatterns", true },
        { "whiteListPatterns", { "https://*.example.com/*", "localhost:8080", "https://*.example.com/*" } },
        { "userNotifications", true },
        { "dockBadge", false },
    };
}

// Colours read back from a file carry six decimals.
void expectColor(const KVColor& color, double red, double green, double blue, double tolerance = 1e-9)
{
    // A failed ASSERT leaves this helper, so the components below are not read from a list that is
    // too short. The calling test still goes on.
    ASSERT_EQ(color.components().size(), 4u);
    EXPECT_NEAR(color.component(0), red, tolerance);
    EXPECT_NEAR(color.component(1), green, tolerance);
    EXPECT_NEAR(color.component(2), blue, tolerance);
    // Alpha is compared exactly, since a colour from a hex string is fully opaque.
    EXPECT_EQ(color.component(3), 1.0);
}

} // namespace

TEST(KVTarvoManager, WithoutAProfileNothingIsSetAndEveryQueryGivesItsDefault)
{
    ProfileWorld world;
    EXPECT_FALSE(KVTarvoManager::tarvoCreationToolBuild(world.resources));
    EXPECT_FALSE(KVTarvoManager::enterpriseBuild(world.resources));
    EXPECT_EQ(KVTarvoManager::appName(world.resources), "Default");
    EXPECT_EQ(KVTarvoManager::settingDict(world.resources), nlohmann::json::object());
    EXPECT_EQ(KVTarvoManager::alphaValue(world.resources), 1.0) << "a missing opacity must not make the window invisible";
    EXPECT_EQ(KVTarvoManager::tarvoCreationToolWindowSize(screen, world.resources), screen);

    // Without a profile the whole run must be skipped, not carried out with default values.
    world.apply();
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(world.broadcasts.empty());
    for (const char* file : { "settings.json", "whitelist.json" })
        EXPECT_FALSE(world.written(file)) << file;
    // Asks for the stored object, not a boolean, because a saved false would otherwise look the
    // same as a key that was never set.
    EXPECT_FALSE(world.defaults.objectForKey("UserNotifications").has_value());
    EXPECT_FALSE(world.defaults.objectForKey("DockBadge").has_value());
    EXPECT_TRUE(world.whiteList.allowAll());
}

TEST(KVTarvoManager, TheCreationToolProfileIsActiveOnlyWhenItSaysItMadeTheBuild)
{
    ProfileWorld world;
    // Both files are present from here on. The creation tool's profile says false about itself, so
    // it is passed over even though it has an appName of its own.
    world.writeProfile(KVTarvoManager::enterpriseProfileFileName,
                       { { "isEnterpriseApp", true }, { "appName", "Enterprise" }, { "URL", "https://enterprise.example.com/" } });
    world.writeProfile(KVTarvoManager::creationToolProfileFileName,
                       { { "isCreatedByTarvoCreationTool", false }, { "appName", "Tool" }, { "isEnterpriseApp", false } });
    EXPECT_EQ(KVTarvoManager::appName(world.resources), "Enterprise");
    EXPECT_TRUE(KVTarvoManager::enterpriseBuild(world.resources));

    // Read afresh: the next query sees the rewritten file.
    world.writeProfile(KVTarvoManager::creationToolProfileFileName,
                       { { "isCreatedByTarvoCreationTool", true }, { "appName", "Tool" }, { "URL", "https://tool.example.com/" },
                         { "windowOpacity", 0.5 } });
    EXPECT_TRUE(KVTarvoManager::tarvoCreationToolBuild(world.resources));
    // The rewritten tool profile has no isEnterpriseApp, so this true can only come from the
    // enterprise file, while the name and opacity now come from the tool's.
    EXPECT_TRUE(KVTarvoManager::enterpriseBuild(world.resources));
    EXPECT_EQ(KVTarvoManager::appName(world.resources), "Tool");
    EXPECT_EQ(KVTarvoManager::alphaValue(world.resources), 0.5);

    // Both flags set: the enterprise flag decides whether to apply, the creation-tool profile what.
    world.apply();
    EXPECT_EQ(world.settings->getMainUrl(), "https://tool.example.com/");
}

TEST(KVTarvoManager, TheDefaultWindowSizeIsWidthXHeightOrTheScreen)
{
    // The text is split at a lowercase x and each part read as a number: blanks before it and text
    // after it are ignored, so " 640x 480px" gives 640 by 480, and a part without a number gives
    // 0. A third part is dropped. With no lowercase x, or a value that is not text, the screen
    // size is returned.
    const std::pair<nlohmann::json, Size> cases[] = {
        { "1024x768", { 1024, 768 } },
        { "1200x800", { 1200, 800 } },
        { "1200.5x800.25", { 1200.5, 800.25 } },
        { "1200x800x600", { 1200, 800 } },
        { " 640x 480px", { 640, 480 } },
        { "widex480", { 0, 480 } },
        { "", screen },
        { "1200", screen },
        { "1200X800", screen },
        { 1200, screen },
        { nullptr, screen },
    };
    ProfileWorld world;
    for (const auto& [size, expected] : cases) {
        // The JSON form keeps quotes, so the text "1200" and the number 1200 can be told apart in
        // a failure message.
        SCOPED_TRACE(size.dump());
        nlohmann::json profile = { { "isCreatedByTarvoCreationTool", true } };
        // A property list has no null, so null in the table stands for leaving the key out.
        if (!size.is_null())
            profile["defaultWindowSize"] = size;
        world.writeProfile(KVTarvoManager::creationToolProfileFileName, profile);
        EXPECT_EQ(KVTarvoManager::tarvoCreationToolWindowSize(screen, world.resources), expected);
    }
    // Only a creation-tool build takes its size from the profile.
    world.writeProfile(KVTarvoManager::creationToolProfileFileName, { { "defaultWindowSize", "1024x768" } });
    EXPECT_EQ(KVTarvoManager::tarvoCreationToolWindowSize(screen, world.resources), screen);
}

TEST(KVTarvoManager, HexColoursAreRedGreenBlueAndAnythingElseIsBlack)
{
    struct Case {
        std::optional<std::string> text;
        double red, green, blue;
    };
    // The text is read as one hexadecimal number whose low three bytes are red, green and blue:
    // FF8000 gives 255/255, 128/255 and 0. Short text fills from the blue end, so "80" is blue
    // 128/255. Reading stops at the first character that is no hex digit, which leaves 0, or
    // black, for "#FF8000" and "red".
    const Case cases[] = {
        { "FF8000", 1.0, 128 / 255.0, 0.0 },
        { "ff8000", 1.0, 128 / 255.0, 0.0 },
        { "00FF00", 0.0, 1.0, 0.0 },
        { "0000ff", 0.0, 0.0, 1.0 },
        { "FF8000 trailing", 1.0, 128 / 255.0, 0.0 },
        { "80", 0.0, 0.0, 128 / 255.0 },
        { "#FF8000", 0.0, 0.0, 0.0 },
        { "", 0.0, 0.0, 0.0 },
        { std::nullopt, 0.0, 0.0, 0.0 },
        { "red", 0.0, 0.0, 0.0 },
        { "FFFFFFFFFF", 1.0, 1.0, 1.0 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text.value_or("(none)"));
        KVColor color = KVTarvoManager::colorWithHexColorString(testCase.text);
        // Black for unreadable text must still be an rgb colour with four components, as
        // expectColor requires.
        EXPECT_EQ(color.space(), KVColor::Space::rgb);
        expectColor(color, testCase.red, testCase.green, testCase.blue);
    }
}

TEST(KVTarvoManager, AnEnterpriseProfileIsAppliedStepByStep)
{
    ProfileWorld world;
    // Put there before the profile is applied to show that the profile's patterns replace the list
    // and do not add to it.
    world.whiteList.addPattern("left-over.example.org");
    world.writeProfile(KVTarvoManager::enterpriseProfileFileName, fullEnterpriseProfile());
    EXPECT_EQ(KVTarvoManager::appName(world.resources), "Acme Mail");
    EXPECT_EQ(KVTarvoManager::alphaValue(world.resources), 0.75);
    world.apply();

    // The lists are compared whole, so a step that is missing, repeated or out of order fails. The
    // profile's windowLevel of 1 shows up as floating true.
    const std::vector<std::string> expectedCalls = {
        "setFirstWindowFloating:true",
        "setFirstWindowShadow:false",
        "setFirstWindowOpacity:0.750000",
        "setMainWindowColor",
        "setMainWindowTitle:true",
        "setMainWindowTitleIcon:false",
        "setMainWindowTitleBar:true",
        "setStausBarOption:true",
        "setHidePreferences:true",
        "setUserScriptStyleOption:false",
        "setMobileDesktopOption:true",
        "setBookmark:true",
        "setDefaultWindowSize:1200x800",
    };
    EXPECT_EQ(world.calls, expectedCalls);
    ASSERT_EQ(world.colors.size(), 1u);
    expectColor(world.colors[0], 1.0, 128 / 255.0, 0.0);

    // Must be an ASSERT, as the lines below index into the list. The names are compared with
    // literal text, so changing a broadcast's name fails here.
    ASSERT_EQ(world.broadcasts.size(), 2u);
    EXPECT_EQ(world.broadcasts[0].name, "ShowHideToolbarButtonNotification");
    ASSERT_TRUE(world.broadcasts[0].hide.has_value());
    EXPECT_TRUE(*world.broadcasts[0].hide);
    EXPECT_EQ(world.broadcasts[1].name, "setCustomUserAnget");
    ASSERT_TRUE(world.broadcasts[1].agentName.has_value());
    EXPECT_EQ(*world.broadcasts[1].agentName, "Chrome-Mac");

    // What was saved, read back from the files.
    KVSettingsManager settings(world.home.path() + "/settings.json");
    EXPECT_EQ(settings.getMainUrl(), "https://mail.example.com/");
    EXPECT_TRUE(settings.hideProgressBar());
    // The profile's level 1 is stored as 3, not as 1.
    EXPECT_EQ(settings.windowLevel(), 3u);
    EXPECT_FALSE(settings.windowShadow());
    EXPECT_EQ(settings.windowOpacity(), 0.75);
    EXPECT_FALSE(settings.isWindowColorSystem());
    ASSERT_TRUE(settings.windowColor().has_value());
    // Needs the wider tolerance: 128/255 is 0.50196078 and comes back as 0.501961, about 2e-7
    // away, which the default 1e-9 would reject.
    expectColor(*settings.windowColor(), 1.0, 128 / 255.0, 0.0, 1e-6);
    EXPECT_TRUE(settings.hideTitle());
    EXPECT_FALSE(settings.hideTitleIcon());
    EXPECT_TRUE(settings.hideTitlebar());
    EXPECT_TRUE(settings.hideToolbarButton());
    EXPECT_TRUE(settings.hidePreferences());
    // The profile has no key for this value or the five after it. Applying an enterprise profile
    // sets them to fixed values.
    EXPECT_TRUE(settings.enableJavaScript());
    EXPECT_TRUE(settings.blockPopupWindow());
    EXPECT_TRUE(settings.enablePlugins());
    EXPECT_EQ(settings.cookiesAllow(), KVSettingsManager::CookiePolicy::acceptAll);
    EXPECT_FALSE(settings.alwaysPromptForSave());
    EXPECT_TRUE(settings.selectNewTab());

    KVWhiteListManager whiteList(world.home.path() + "/whitelist.json");
    EXPECT_FALSE(whiteList.allowAll());
    EXPECT_TRUE(whiteList.allowPatterns());
    // The repeated pattern is kept once, at its first position.
    EXPECT_EQ(whiteList.patterns(), (std::vector<std::string> { "https://*.example.com/*", "localhost:8080" }));
    EXPECT_TRUE(whiteList.isUrlAllow("https://mail.example.com/inbox"));
    // Refused because the earlier pattern is gone. The check has meaning only with allowAll false,
    // as tested above.
    EXPECT_FALSE(whiteList.isUrlAllow("https://left-over.example.org/"));

    KVUserDefaults defaults(world.home.path() + "/defaults.json");
    // Each fallback is the opposite of the expected value, so a key that was not saved fails the
    // check.
    EXPECT_TRUE(defaults.boolForKeyDefaultValue("UserNotifications", false));
    EXPECT_FALSE(defaults.boolForKeyDefaultValue("DockBadge", true));

    // Uses a defaults file that nothing has written to, so the values below cannot come from the
    // defaults the profile was applied with.
    KVUserDefaults behaviorDefaults(world.home.path() + "/other-defaults.json");
    auto behavior = KVManager::create<KVBehaviorManager>(world.home.path() + "/behavior.json", behaviorDefaults);
    EXPECT_FALSE(behavior->closeApplication());
    EXPECT_FALSE(behavior->windowAllSpace());
    EXPECT_TRUE(behavior->openTabInsteadWindow());
    EXPECT_TRUE(behavior->restoreWindowsAndTabs());
    EXPECT_TRUE(behavior->warnCloseWindows());
    EXPECT_EQ(behavior->openLinksIn(), 1u);
    EXPECT_TRUE(behavior->openDefaultLinkInNewTab());
    EXPECT_TRUE(behavior->autoRefreshTheViewOnLoad());
    EXPECT_FALSE(behavior->dontSendToPreviousPageOnDelete());
    EXPECT_FALSE(behavior->openAllLinksInCurrentTab());
}

TEST(KVTarvoManager, TheWindowLevelChangesOnlyForOneAndTwo)
{
    struct Case {
        nlohmann::json level;
        unsigned stored;
        std::optional<std::string> call;
    };
    // Level 1 is stored as 3 and floats the window, level 2 is stored as 0 and stops it floating.
    // A fraction is cut off, so 2.9 counts as 2. Other numbers, text and a missing key leave the
    // stored level alone and call nothing.
    const Case cases[] = {
        { 1, 3, "setFirstWindowFloating:true" },
        { 2, 0, "setFirstWindowFloating:false" },
        { 2.9, 0, "setFirstWindowFloating:false" },
        { 3, 7, std::nullopt },
        { -1, 7, std::nullopt },
        { "1", 7, std::nullopt },
        { nullptr, 7, std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.level.dump());
        // A new world for each case, so that calls and a stored level from one case cannot satisfy
        // the next.
        ProfileWorld world;
        // 7 is neither of the values a profile can store here, so finding it again proves the step
        // wrote nothing.
        world.settings->setWindowLevel(7);
        nlohmann::json profile = { { "isEnterpriseApp", true } };
        if (!testCase.level.is_null())
            profile["windowLevel"] = testCase.level;
        world.writeProfile(KVTarvoManager::enterpriseProfileFileName, profile);
        world.apply();
        EXPECT_EQ(world.settings->windowLevel(), testCase.stored);
        // When no call is expected this looks for an empty string, which is never recorded because
        // each entry starts with a hook's name.
        bool called = std::find(world.calls.begin(), world.calls.end(), testCase.call.value_or("")) != world.calls.end();
        EXPECT_EQ(called, testCase.call.has_value());
        // Counts by prefix, whatever the value, so a second call or one with the opposite value is
        // caught too. rfind with position 0 matches only at the start of the string.
        EXPECT_EQ(std::count_if(world.calls.begin(), world.calls.end(),
                                [](const std::string& call) { return call.rfind("setFirstWindowFloating", 0) == 0; }),
                  testCase.call ? 1 : 0);
    }
}

TEST(KVTarvoManager, AProfileThatIsNoPropertyListReadsAsEmpty)
{
    ProfileWorld world;
    // The last is nested 100,000 levels deep, read in this process: a stack overflow fails the run.
    std::string deep = "<plist><dict><key>isEnterpriseApp</key><true/><key>deep</key>";
    for (int level = 0; level < 100000; ++level)
        deep += "<array>";
    for (int level = 0; level < 100000; ++level)
        deep += "</array>";
    deep += "</dict></plist>";
    // In turn: text that is no XML, a well-formed list whose root is an array instead of a
    // dictionary, an empty file, and the deep one.
    for (const std::string& text : { std::string("isEnterpriseApp = YES"), std::string("<plist><array><true/></array></plist>"),
                                     std::string(), deep }) {
        // Cut short because the deep text is about 1.5 million characters long.
        SCOPED_TRACE(text.substr(0, 80));
        world.writeText(KVTarvoManager::enterpriseProfileFileName, text);
        world.writeText(KVTarvoManager::creationToolProfileFileName, text);
        EXPECT_FALSE(KVTarvoManager::enterpriseBuild(world.resources));
        EXPECT_FALSE(KVTarvoManager::tarvoCreationToolBuild(world.resources));
        EXPECT_EQ(KVTarvoManager::appName(world.resources), "Default");
        world.apply();
        // The world is shared by all four texts, so the list must still be empty after each of
        // them.
        EXPECT_TRUE(world.calls.empty());
    }
}

TEST(KVTarvoManager, KeysOfTheWrongTypeReadAsMissing)
{
    ProfileWorld world;
    // This URL and the pattern below are markers: a URL of the wrong type must leave the first in
    // place, while the pattern list is cleared all the same.
    world.settings->setUrl("https://kept.example.com/");
    world.whiteList.addPattern("left-over.example.org");
    world.writeProfile(KVTarvoManager::enterpriseProfileFileName, {
        { "isEnterpriseApp", true },
        { "appName", 12 },
        { "URL", 42 },
        { "hideTitle", "yes" },
        { "windowShadow", { true } },
        { "windowOpacity", "0.5" },
        { "colorHex", 0xFF8000 },
        { "customUserAgent", false },
        { "defaultWindowSize", "1200" },
        { "whiteListAllowAll", "no" },
        { "whiteListPatterns", "example.com" },
    });
    EXPECT_EQ(KVTarvoManager::appName(world.resources), "Default");
    world.apply();

    EXPECT_EQ(world.settings->getMainUrl(), "https://kept.example.com/");
    EXPECT_FALSE(world.settings->hideTitle());
    // The profile holds an array with true in it, which is not taken for the boolean and reads as
    // false.
    EXPECT_FALSE(world.settings->windowShadow());
    EXPECT_EQ(world.settings->windowOpacity(), 1.0);
    // A colour given as a number skips the colour step altogether, unlike unreadable text, which
    // is applied as black.
    EXPECT_TRUE(world.colors.empty());
    // The toolbar broadcast goes out even without its key. The user agent one is sent only when
    // the profile holds text for it.
    ASSERT_EQ(world.broadcasts.size(), 1u);
    EXPECT_EQ(world.broadcasts[0].name, "ShowHideToolbarButtonNotification");
    // "1200" is text, so the hook is called, but it holds no x and the screen size is passed on.
    EXPECT_EQ(world.calls.back(), "setDefaultWindowSize:1920x1080");
    EXPECT_FALSE(world.whiteList.allowAll());
    // A single string is not accepted as a list of one pattern, and the pattern added earlier is
    // gone.
    EXPECT_TRUE(world.whiteList.patterns().empty());
    // The fixed enterprise values are set whatever the profile held.
    EXPECT_TRUE(world.settings->enableJavaScript());
    EXPECT_TRUE(world.behavior->openTabInsteadWindow());
}

TEST(KVTarvoManager, ANumberSignBeforeTheColourGivesBlackAndMissingValuesTheirStatedDefaults)
{
    ProfileWorld world;
    // Set to true first, so that the false found at the end must have been written by the profile.
    world.settings->setWindowShadow(true);
    world.writeProfile(KVTarvoManager::enterpriseProfileFileName, { { "isEnterpriseApp", true }, { "colorHex", "#FF8000" } });
    world.apply();
    ASSERT_EQ(world.colors.size(), 1u);
    expectColor(world.colors[0], 0, 0, 0);
    ASSERT_TRUE(world.settings->windowColor().has_value());
    // Read from the store in memory, not from a file, so the strict default tolerance is enough.
    expectColor(*world.settings->windowColor(), 0, 0, 0);

    // A missing boolean is false, so "show" commands hide and "hide" commands show.
    const std::vector<std::string> expectedCalls = {
        "setFirstWindowShadow:false",
        "setFirstWindowOpacity:1.000000",
        "setMainWindowColor",
        "setMainWindowTitle:false",
        "setMainWindowTitleIcon:false",
        "setMainWindowTitleBar:false",
        "setStausBarOption:false",
        "setHidePreferences:false",
        "setUserScriptStyleOption:false",
        "setMobileDesktopOption:false",
        "setBookmark:false",
    };
    // No entry for setFirstWindowFloating or setDefaultWindowSize: those two steps are skipped
    // when their key is missing, while the boolean and opacity steps run with a default.
    EXPECT_EQ(world.calls, expectedCalls);
    EXPECT_FALSE(world.settings->windowShadow());
    EXPECT_TRUE(world.whiteList.patterns().empty());
    EXPECT_FALSE(world.whiteList.allowAll());
    EXPECT_FALSE(world.whiteList.allowPatterns());
    // The white list is saved even though the profile names none of its keys.
    EXPECT_TRUE(world.written("whitelist.json"));
}
