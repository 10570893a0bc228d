/*
 * Pins down how KVSettingsManager turns a loosely typed JSON file into settings and back. The
 * tests load a store from literal text, read through its getters, and compare the file after a
 * save. Values of the wrong kind are answered with defaults but kept in the file, and setters
 * reach the disk only through saveSettings. Hooks into the desktop are placed in the fixture
 * before loading, because the store receives them at construction and calls some of them there.
 * The remaining tests cover reads from a second thread and an icon write that fails halfway.
 */
#include "TestFileSizeLimit.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVSettingsManager.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

struct SettingsFile {
    TestTemporaryHome home;
    std::string path = home.path() + "/settings.json";

    // The desktop hooks the stores it loads are given.
    KVSettingsManager::Platform platform;

    std::unique_ptr<KVSettingsManager> load(const std::string& contents)
    {
        // The unnamed stream closes at the end of this statement, so the store below reads a
        // complete file.
        std::ofstream(path, std::ios::trunc) << contents;
        return std::make_unique<KVSettingsManager>(path, platform);
    }
    // With exceptions turned off, text that does not parse gives a discarded value, and a missing
    // file gives null. Either one fails a comparison instead of ending the test with an exception.
    nlohmann::json written() const { return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false); }
};

} // namespace

TEST(KVSettingsManager, MainUrlGetsHttpsInFrontOnlyWhenItDoesNotBeginWithHttp)
{
    SettingsFile file;
    const std::pair<nlohmann::json, std::optional<std::string>> cases[] = {
        { "mail.example.com/inbox", "https://mail.example.com/inbox" },
        { "http://example.com/", "http://example.com/" },
        { "https://example.com/a?b=c", "https://example.com/a?b=c" },
        // A host that itself begins with "http" is taken as it stands, and then has no scheme.
        { "httpbin.example/get", std::nullopt },
        { "", std::nullopt },
        { 42, std::nullopt },
    };
    // A braced list holding one pair whose first item is text becomes an object, so 42 is stored
    // as {"main_url":42}, a number where text is expected.
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(file.load(nlohmann::json { { "main_url", stored } }.dump())->getMainUrl(), expected) << stored;
    EXPECT_EQ(file.load("{}")->getMainUrl(), std::nullopt);
}

TEST(KVSettingsManager, MissingKeysTakeTheirDefaults)
{
    SettingsFile file;
    auto settings = file.load("{}");
    EXPECT_EQ(settings->windowOpacity(), 1.0);
    EXPECT_EQ(settings->windowLevel(), 0u);
    EXPECT_TRUE(settings->windowShadow());
    EXPECT_TRUE(settings->tabCloseIconOnRightSide());
    EXPECT_TRUE(settings->autoWindowColor());
    EXPECT_FALSE(settings->hideTitle());
    EXPECT_FALSE(settings->enableJavaScript());
    EXPECT_FALSE(settings->blockPopupWindow());
    EXPECT_EQ(settings->cookiesAllow(), KVSettingsManager::CookiePolicy::acceptAll);
    EXPECT_EQ(settings->appearance(), 0u);
    EXPECT_EQ(settings->refreshTimeInterval(), 0.0);
    EXPECT_EQ(settings->windowColor(), std::nullopt);
    EXPECT_EQ(settings->standardFont(), std::nullopt);
    EXPECT_FALSE(settings->openEmptyPage());
    // Only its presence is checked, since the test does not fix where the default folder lies.
    EXPECT_FALSE(settings->pathToDownloadsFolder().empty());
}

TEST(KVSettingsManager, ValuesOfTheWrongKindFallBackToTheirDefaultsAndAreKept)
{
    SettingsFile file;
    // Each value has a kind or a range its setting cannot use: text for a switch, a negative
    // level, an appearance of 7. The one switch given a number, the popup one, is read as true
    // because numbers count by truth, whereas the text "true" does not count.
    auto settings = file.load(R"({
        "windowHasShadow": "no", "enableJavaScript": "true", "windowOpacityKey": 1e300,
        "windowLevelKey": -3, "appearance": 7, "allowCookies": [1], "refreshTimeInterval": "soon",
        "blockPopupWindoww": 1, "openEmptyPage": 1, "windowColor": 5, "fontName": 3
    })");
    EXPECT_TRUE(settings->windowShadow());
    EXPECT_FALSE(settings->enableJavaScript());
    EXPECT_EQ(settings->windowOpacity(), 1.0);
    EXPECT_EQ(settings->windowLevel(), 0u);
    EXPECT_EQ(settings->appearance(), 0u);
    EXPECT_EQ(settings->cookiesAllow(), KVSettingsManager::CookiePolicy::acceptAll);
    EXPECT_EQ(settings->refreshTimeInterval(), 0.0);
    EXPECT_TRUE(settings->blockPopupWindow()) << "a number reads by its truth";
    EXPECT_FALSE(settings->openEmptyPage()) << "only the key with the semicolon is the switch";
    EXPECT_EQ(settings->windowColor(), std::nullopt);
    EXPECT_EQ(settings->standardFont(), std::nullopt);

    // Saving must not tidy up. What the getters rejected stays in the file unchanged, so loading
    // and saving alone loses nothing.
    settings->saveSettings();
    EXPECT_EQ(file.written()["windowHasShadow"], "no");
    EXPECT_EQ(file.written()["allowCookies"], nlohmann::json::array({ 1 }));
}

TEST(KVSettingsManager, SettersChangeMemoryOnlyUntilSavedAndKeepUnknownKeys)
{
    SettingsFile file;
    auto settings = file.load(R"({"main_url":"https://a.example","futureKey":[1,{"x":null}]})");
    settings->setUrl("https://b.example");
    settings->setWindowOpacity(0.5);
    settings->setOpenEmptyPage(true);
    settings->setBlockPopupWindow(true);
    settings->setPathToDownloadFolder("");
    settings->setPathToDownloadFolder("/srv/downloads");
    // Read between the setters and the save, so the file must still hold the old address.
    EXPECT_EQ(file.written()["main_url"], "https://a.example");

    settings->saveSettings();
    auto written = file.written();
    EXPECT_EQ(written["main_url"], "https://b.example");
    EXPECT_EQ(written["windowOpacityKey"], 0.5);
    // The semicolon and the doubled w belong to the stored key names, and any other spelling would
    // no longer find values in files already written. The two switches also differ in kind: this
    // one is saved as the number 1, the popup one as a boolean.
    EXPECT_EQ(written["openEmptyPage;"], 1);
    EXPECT_EQ(written["blockPopupWindoww"], true);
    EXPECT_EQ(written["downloads"], "/srv/downloads");
    EXPECT_EQ(written["futureKey"], nlohmann::json::parse(R"([1,{"x":null}])"));
    EXPECT_EQ(settings->pathToDownloadsFolder(), "/srv/downloads");
}

TEST(KVSettingsManager, WindowColourIsStoredAsTextUnlessItIsTheSystemColour)
{
    SettingsFile file;
    auto settings = file.load(R"({"windowColor":"1.000000 0.501961 0.000000 1.000000"})");
    ASSERT_TRUE(settings->windowColor());
    // The stored text holds red, green, blue and alpha in that order. Exact equality works because
    // the text and the literal 0.501961 parse to the same double.
    EXPECT_EQ(*settings->windowColor(), KVColor::rgb(1.0, 0.501961, 0.0, 1.0));

    settings->setWindowColor(KVColor::rgb(0, 0, 1));
    settings->saveSettings();
    // The colour was given without an alpha, and the text shows it as fully opaque, with six
    // decimals for each part.
    EXPECT_EQ(file.written()["windowColor"], "0.000000 0.000000 1.000000 1.000000");

    // The flag has to be set before the colour: while it is on, a new colour is written as empty
    // text and only the field in memory takes the real value.
    settings->setIsWindowColorSystem(true);
    settings->setWindowColor(KVColor::rgb(1, 0, 0));
    settings->saveSettings();
    EXPECT_EQ(file.written()["windowColor"], "");
    EXPECT_EQ(settings->windowColor(), KVColor::rgb(1, 0, 0)) << "the field keeps the colour until the next start";
    // The argument is evaluated before load empties the file, so the store starts from what was
    // just saved. An empty colour text does not switch the flag back on.
    EXPECT_FALSE(file.load(file.written().dump())->isWindowColorSystem());
}

TEST(KVSettingsManager, FontIsFoundByFamilyAndStoredWithoutItsFace)
{
    SettingsFile file;
    // This stands in for the installed fonts and must be in place before load, which hands the
    // platform to the store.
    file.platform.fontFamilyExists = [](const std::string& family) { return family == "DejaVu Serif"; };

    EXPECT_EQ(file.load(R"({"fontName":"DejaVu Serif","fontSize":15})")->standardFont(), (KVFont { "DejaVu Serif", 15 }));
    // A size alone is not enough: when the family is missing or not installed, no font is returned
    // at all.
    EXPECT_EQ(file.load(R"({"fontName":"Not Installed","fontSize":15})")->standardFont(), std::nullopt);
    EXPECT_EQ(file.load(R"({"fontSize":15})")->standardFont(), std::nullopt);

    auto settings = file.load("{}");
    settings->setStandardFont(KVFont { "DejaVu Serif", 13.5 });
    settings->saveSettings();
    EXPECT_EQ(file.written()["fontName"], "DejaVu Serif");
    EXPECT_EQ(file.written()["fontSize"], 13.5);
}

TEST(KVSettingsManager, CreationRegistersTheShortcutBeforeDerivingValuesAndAppliesTheCookiePolicy)
{
    SettingsFile file;
    // One list takes the calls of both hooks, so their order can be compared as well as their
    // arguments.
    std::vector<std::string> calls;
    file.platform.applyCookiePolicy = [&](KVSettingsManager::CookiePolicy policy) { calls.push_back("cookies " + std::to_string(static_cast<unsigned>(policy))); };
    file.platform.registerShortCut = [&] { calls.push_back("shortcut"); };
    auto settings = file.load(R"({"allowCookies":2})");
    settings->setCookiesAllow(KVSettingsManager::CookiePolicy::acceptNone);
    // The first two calls come from creation, with the stored policy 2, and the last from the
    // setter. A policy applied before the shortcut was registered would change the order and fail.
    EXPECT_EQ(calls, (std::vector<std::string> { "shortcut", "cookies 2", "cookies 1" }));
}

TEST(KVSettingsManager, ReadsFromOtherThreadsWhileTheMainThreadWrites)
{
    SettingsFile file;
    auto settings = file.load(R"({"downloads":"/srv/a"})");
    // Both threads touch these two values, so they are atomic and cannot add a data race of their
    // own to the one being tested for.
    std::atomic<bool> stop = false;
    std::atomic<int> oddAnswers = 0;
    std::thread reader([&] {
        while (!stop) {
            auto folder = settings->pathToDownloadsFolder();
            // The setter only ever writes one of two whole paths, so anything else is a
            // half-written string seen during a change.
            if (folder != "/srv/a" && folder != "/srv/b")
                ++oddAnswers;
            (void)settings->alwaysPromptForSave();
        }
    });
    // Even rounds write /srv/b and odd ones /srv/a, so the folder changes on each of the 20,000
    // rounds.
    for (int round = 0; round < 20000; ++round) {
        settings->setPathToDownloadFolder(round % 2 ? "/srv/a" : "/srv/b");
        settings->setAlwaysPromptForSave(round % 2);
    }
    // The flag goes up before the join, or the reader would loop forever. The join comes before
    // the store goes out of scope, so the reader cannot use a destroyed one.
    stop = true;
    reader.join();
    EXPECT_EQ(oddAnswers, 0);
}

TEST(KVSettingsManager, AFailedIconWriteKeepsTheOldIconAndReportsTheKoveError)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/AppIcon.icns";
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    // A null error is accepted here, for callers that want only the yes or no.
    ASSERT_TRUE(KVSettingsManager::saveIconPng(png + "first", path, nullptr));
    std::string firstIcon = *KVAtomicFile::read(path);

    // The limit is the size of the first icon, built from 8 + 5 = 13 bytes. The second has 8 +
    // 4096 = 4104 bytes, so its write runs into the limit. The error is examined inside the
    // callback, and only a single yes or no comes out.
    bool reportedTheError = testRunWithFileSizeLimit(firstIcon.size(), [&] {
        KVError error;
        bool written = KVSettingsManager::saveIconPng(png + std::string(4096, 'x'), path, &error);
        return !written && error.domain == "com.kove" && error.code == 2 && error.description == "Error creating icon.";
    });

    EXPECT_TRUE(reportedTheError);
    // The old icon must be there byte for byte, which rules out writing directly over it.
    EXPECT_EQ(KVAtomicFile::read(path), firstIcon);
}

TEST(KVSettingsManager, AnyFileItCannotReadGivesTheDefaultsAndIsReplacedOnSave)
{
    // Two of these, the array and the quoted text, are valid JSON. They are treated like damage
    // because settings must be an object.
    for (const char* contents : { "", "[1, 2]", "abc", "\"text\"", "{\"main_url\": " }) {
        SettingsFile file;
        auto settings = file.load(contents);
        EXPECT_EQ(settings->getMainUrl(), std::nullopt) << contents;
        EXPECT_TRUE(settings->windowShadow()) << contents;
        settings->saveSettings();
        // The save writes although no setting was changed, and replaces the contents with an empty
        // object.
        EXPECT_EQ(file.written(), nlohmann::json::object()) << contents;
    }
}

TEST(KVSettingsManager, TheBadgeSitesDefaultToTheWellKnownHostsAndAreKeptAsSet)
{
    SettingsFile file;
    struct Case {
        const char* stored;
        std::string webmail;
        std::string social;
    };
    // An empty text is a real answer and is kept, while a number or null counts as no answer and
    // gives the default.
    const Case cases[] = {
        { "{}", "mail.google.com", "www.facebook.com" },
        { R"({"dockBadgeWebmailHost": "mail.example", "dockBadgeSocialHost": "127.0.0.1"})", "mail.example", "127.0.0.1" },
        // An empty host polls no page of that site.
        { R"({"dockBadgeSocialHost": ""})", "mail.google.com", "" },
        { R"({"dockBadgeWebmailHost": 3, "dockBadgeSocialHost": null})", "mail.google.com", "www.facebook.com" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto settings = file.load(c.stored);
        EXPECT_EQ(settings->dockBadgeWebmailHost(), c.webmail);
        EXPECT_EQ(settings->dockBadgeSocialHost(), c.social);
    }

    auto settings = file.load("{}");
    settings->setDockBadgeSocialHost("social.example");
    EXPECT_EQ(settings->dockBadgeSocialHost(), "social.example") << "a change reaches the next poll before any save";
    settings->saveSettings();
    EXPECT_EQ(file.written()["dockBadgeSocialHost"], "social.example");
    EXPECT_FALSE(file.written().contains("dockBadgeWebmailHost")) << "an unchanged default is not written";
}
