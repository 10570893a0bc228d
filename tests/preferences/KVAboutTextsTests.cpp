/*
 * Checks the wording of the about pane and the choice of the help page's address without opening a
 * window. The about tests build the standard texts for a version, lay a JSON object over them and
 * compare the outcome field by field. The help page test passes in a list of folders and a
 * function that says which paths exist, so it needs no real files. The variants sit in tables, and
 * a scoped trace puts the row's name into a failure message.
 */
#include "logic/preferences/KVAboutTexts.h"
#include "logic/preferences/KVHelpPage.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Returns the first run whose whole text equals the given one, or null when there is none. The
// pointer leads into the caller's texts, so it holds only while that object lives and its runs
// stay unchanged.
const KVAboutTexts::Run* runNamed(const KVAboutTexts& texts, const std::string& text)
{
    for (const auto& run : texts.text)
        if (run.text == text)
            return &run;
    return nullptr;
}

} // namespace

TEST(KVAboutTexts, TheStandardTextsNameTheProductItsVersionAndEveryPackageWithALink)
{
    KVAboutTexts texts = KVAboutTexts::standard("2.5.1");
    EXPECT_EQ(texts.paneTitle, "Tarvo");
    EXPECT_EQ(texts.title, "Tarvo");
    EXPECT_EQ(texts.detail, "Tarvo Browser 2.5.1");
    EXPECT_NE(texts.copyright.find("Drevik"), std::string::npos);

    // These must be complete run texts, because runNamed compares for equality: a run reading "GTK
    // 3" would not be found as "GTK".
    const char* packages[] = { "GTK", "gtkmm and glibmm", "WebKitGTK", "libsoup", "GLib", "libplist", "JSON for Modern C++ (nlohmann-json)",
                               "OpenSSL", "keybinder", "GtkSourceView" };
    for (const char* package : packages) {
        SCOPED_TRACE(package);
        const auto* run = runNamed(texts, package);
        // This has to stop the test, since the next lines read through the pointer.
        ASSERT_NE(run, nullptr);
        EXPECT_TRUE(run->bold);
        EXPECT_EQ(run->link.rfind("https://", 0), 0u);
    }
    // Regular runs carry the notices; the credits end on the web engine.
    std::set<bool> weights;
    // The set keeps one entry per distinct weight, so it equals { false, true } only if there is
    // at least one bold run and at least one regular run.
    for (const auto& run : texts.text)
        weights.insert(run.bold);
    EXPECT_EQ(weights, (std::set<bool> { false, true }));
    EXPECT_NE(texts.plainText().find("Adwaita"), std::string::npos);
    EXPECT_NE(texts.text.back().text.find("WebKitGTK web engine"), std::string::npos);
}

TEST(KVAboutTexts, TheEnterpriseFileReplacesEachTextItNames)
{
    const KVAboutTexts standard = KVAboutTexts::standard("1.0");
    const std::string longText(10000, 'x');
    struct Row {
        const char* name;
        nlohmann::json file;
        KVAboutTexts expected;
    };
    // Copies the standard texts and changes the copy, so a row states only what differs. A text
    // the row leaves out is thereby expected to keep its standard value.
    auto with = [&](auto change) {
        KVAboutTexts texts = standard;
        change(texts);
        return texts;
    };
    // Only a string replaces a text: the number 4, the array and true leave the standard ones,
    // while an empty string does replace. The about text becomes a single regular run without a
    // link, its quotes and angle brackets kept as plain characters.
    const Row rows[] = {
        { "every key",
          { { "appTitle", "Acme Mail" }, { "aboutTitle", "Acme" }, { "aboutText", "Made for \"Acme\" <staff>" },
            { "browserDetailText", "Acme Browser 7" }, { "copyrightText", "© Acme" } },
          with([](KVAboutTexts& texts) {
              texts.paneTitle = "Acme Mail";
              texts.title = "Acme";
              texts.text = { { "Made for \"Acme\" <staff>", false, {} } };
              texts.detail = "Acme Browser 7";
              texts.copyright = "© Acme";
          }) },
        { "only the detail line", { { "browserDetailText", "*" } }, with([](KVAboutTexts& texts) { texts.detail = "*"; }) },
        { "a very long text", { { "aboutText", longText } }, with([&](KVAboutTexts& texts) { texts.text = { { longText, false, {} } }; }) },
        { "an empty text is a text", { { "aboutTitle", "" } }, with([](KVAboutTexts& texts) { texts.title = ""; }) },
        { "keys of another type are ignored", { { "appTitle", 4 }, { "aboutText", nlohmann::json::array({ "a" }) }, { "copyrightText", true } }, standard },
        { "not a dictionary", nlohmann::json::array({ "appTitle", "x" }), standard },
        { "no file content", nullptr, standard },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KVAboutTexts texts = KVAboutTexts::withEnterpriseTexts(standard, row.file);
        EXPECT_EQ(texts.paneTitle, row.expected.paneTitle);
        EXPECT_EQ(texts.title, row.expected.title);
        EXPECT_EQ(texts.detail, row.expected.detail);
        EXPECT_EQ(texts.copyright, row.expected.copyright);
        EXPECT_EQ(texts.text, row.expected.text);
    }
}

TEST(KVHelpPage, TheFirstFolderHoldingTheReadmeGivesTheHelpUrl)
{
    struct Row {
        const char* name;
        std::vector<std::string> folders;
        std::set<std::string> existing;
        std::optional<std::string> expected;
    };
    // An empty folder name would turn into /README.md at the root; that path is listed as existing
    // to prove the folder is passed over. A space becomes %20 and a number sign %23, because a
    // bare number sign would start the URL's fragment.
    const Row rows[] = {
        { "the bundle's copy first", { "/opt/Mail.app/Contents/Resources", "/src/sitewrap" },
          { "/opt/Mail.app/Contents/Resources/README.md", "/src/sitewrap/README.md" }, "file:///opt/Mail.app/Contents/Resources/README.md" },
        { "the source tree's when the bundle has none", { "/opt/Mail.app/Contents/Resources", "/src/sitewrap" }, { "/src/sitewrap/README.md" },
          "file:///src/sitewrap/README.md" },
        { "an empty folder name is skipped", { "", "/src" }, { "/README.md", "/src/README.md" }, "file:///src/README.md" },
        { "spaces and number signs are escaped", { "/home/a b/#1" }, { "/home/a b/#1/README.md" }, "file:///home/a%20b/%231/README.md" },
        { "a relative folder has no URL", { "docs" }, { "docs/README.md" }, std::nullopt },
        { "none anywhere", { "/a", "/b" }, {}, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Existence is answered from the row's own set, so the outcome does not depend on the
        // machine's disk.
        auto url = KVHelpPage::helpURL(row.folders, [&](const std::string& path) { return row.existing.count(path) > 0; });
        EXPECT_EQ(url, row.expected);
    }
}
