/*
 * Holds the property list code to three promises: JSON values survive the trip to XML and back,
 * input that is not a property list is refused without a crash, and nesting is counted the way
 * libplist reads the elements. The icon tests do the same for a container wrapped round a PNG.
 * Most tests build their input as text and compare the result, while the file tests first write it
 * into a temporary home. nestedPlist supplies the deep inputs both for the direct depth tests and
 * for the bundle test, where the same refusal must end in fallback values.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVJsonReader.h"
#include "logic/stores/KVPropertyList.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

TEST(KVPropertyList, RoundTripsTheValueKindsProfilesUse)
{
    auto value = nlohmann::json::parse(R"({
        "appName": "Mail \u00e9 <&>",
        "isCreatedByTarvoCreationTool": true,
        "defaultWindowSize": {"x": 1200, "y": 800},
        "alphaValue": 0.75,
        "offset": -3,
        "whitelist": ["https://*.example.com/*", ""]
    })");
    auto xml = KVPropertyList::toXml(value);
    // The text is checked as well as the round trip because nlohmann compares 1200 and 1200.0 as
    // equal. A whole number written as a real would slip past the last comparison.
    EXPECT_NE(xml.find("<true/>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>1200</integer>"), std::string::npos);
    // The closing tag is left out of the search, so trailing digits such as 0.750000 also pass.
    EXPECT_NE(xml.find("<real>0.75"), std::string::npos);

    EXPECT_EQ(KVPropertyList::fromXml(xml), value);
}

TEST(KVPropertyList, ReadsAHandWrittenProfile)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/EnterpriseSettings.plist";
    std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>mainURL</key><string>https://mail.example.com</string>
    <key>hideToolbar</key><false/>
    <key>created</key><date>2001-01-01T00:00:10Z</date>
</dict>
</plist>
)";
    auto profile = KVPropertyList::readFile(path);
    ASSERT_TRUE(profile);
    EXPECT_EQ((*profile)["mainURL"], "https://mail.example.com");
    EXPECT_EQ((*profile)["hideToolbar"], false);
    // A date arrives as text. The first 19 characters run up to the seconds, so whatever follows
    // them, a fraction or a zone, is not fixed here.
    EXPECT_EQ((*profile)["created"].get<std::string>().substr(0, 19), "2001-01-01T00:00:10");
}

TEST(KVPropertyList, RefusesWhatIsNotAPropertyList)
{
    TestTemporaryHome home;
    for (const char* contents : { "", "not xml at all", "<plist><dict><key>a</key>", "{\"json\": true}" }) {
        std::string path = home.path() + "/bad.plist";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before readFile opens it.
        std::ofstream(path, std::ios::trunc) << contents;
        EXPECT_EQ(KVPropertyList::readFile(path), std::nullopt) << contents;
    }
    EXPECT_EQ(KVPropertyList::readFile(home.path() + "/missing.plist"), std::nullopt);
}

TEST(KVIcnsFile, WrapsAndFindsThePngEntry)
{
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    std::string container = KVIcnsFile::containerForPng(png);

    EXPECT_EQ(container.substr(0, 4), "icns");
    // The 16 extra bytes are two headers of eight, one for the file and one for its single entry,
    // each a four-letter name and a length. Here 14 bytes of PNG give 30.
    EXPECT_EQ(container.size(), png.size() + 16);
    EXPECT_EQ(container.substr(8, 4), "ic07");
    EXPECT_EQ(KVIcnsFile::pngFromContainer(container), png);
}

TEST(KVIcnsFile, RefusesMalformedContainers)
{
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    std::string good = KVIcnsFile::containerForPng(png);
    std::string overlong = good;
    // The entry's length is big-endian in bytes 12 to 15 and counts its own header, so it starts
    // as 8 + 14 = 22. With 0x7f in the last byte it becomes 127 in a file of 30.
    overlong[15] = 0x7f; // the entry claims more bytes than the file has
    std::string notPng = KVIcnsFile::containerForPng("GIF89a-not-a-png");
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "wrong magic", "icnx" + good.substr(4) },
        { "truncated", good.substr(0, good.size() - 3) },
        { "entry longer than the file", overlong },
        { "no png inside", notPng },
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(KVIcnsFile::pngFromContainer(bytes), std::nullopt) << name;
}

namespace {

// A property list whose top value is `depth` arrays (or dictionaries) inside each other.
std::string nestedPlist(int depth, bool dictionaries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // A dictionary level takes 25 characters, 18 to open and 7 to close, so 30 a level avoids
    // regrowing the text even at a million levels.
    xml.reserve(xml.size() + static_cast<size_t>(depth) * 30);
    for (int level = 0; level < depth; ++level)
        xml += dictionaries ? "<dict><key>k</key>" : "<array>";
    xml += "<true/>";
    for (int level = 0; level < depth; ++level)
        xml += dictionaries ? "</dict>" : "</array>";
    return xml + "\n</plist>\n";
}

} // namespace

TEST(KVPropertyList, CountsNestingAsLibplistReadsTheElements)
{
    // The expected number is the most containers open at once, and a self-closed one adds nothing:
    // a dictionary holding an array holding an empty dictionary gives 2. In the comment row,
    // counting the two skipped closing tags would bring the level back to the bottom, and the
    // second array would then give 1 instead of 2.
    const std::pair<const char*, int> cases[] = {
        { "<plist><true/></plist>", 0 },
        { "<plist><array/></plist>", 0 },
        { "<plist><array\n/></plist>", 0 },
        { "<plist><array></array></plist>", 1 },
        { "<plist><dict><key>a</key><array><dict/></array></dict></plist>", 2 },
        { "<plist><array ><array\n></array></array></plist>", 2 },
        { "<plist><arrays><array></array></arrays></plist>", 1 },
        // Closing tags that libplist skips must not lower the count.
        { "<plist><array><!-- </array></array> --><array></array></array></plist>", 2 },
        { "<plist><array><string><![CDATA[</array></array>]]></string><array></array></array></plist>", 2 },
        { "<?pi </array> ?><plist><array><array></array></array></plist>", 2 },
        { "<!DOCTYPE plist [ <!ELEMENT x ANY> </array> ]><plist><array><array/></array></plist>", 1 },
        // Nor may opening tags libplist skips raise it.
        { "<plist><array><!-- <array><array> --></array></plist>", 1 },
    };
    for (const auto& [xml, depth] : cases)
        EXPECT_EQ(KVPropertyList::nestingDepth(xml, 10), depth) << xml;
    // Past the limit the answer is the limit plus one, not the true depth, so a result above 256
    // means only that the list is too deep.
    EXPECT_EQ(KVPropertyList::nestingDepth(nestedPlist(100000, false), 256), 257) << "stops counting past the limit";
}

TEST(KVPropertyList, RefusesPropertyListsNestedDeeperThanTheLimitWithoutCrashing)
{
    // Each is read in this process: a stack overflow in libplist or in the conversion fails the run.
    for (bool dictionaries : { false, true }) {
        SCOPED_TRACE(dictionaries ? "dictionaries" : "arrays");
        auto deepest = KVPropertyList::fromXml(nestedPlist(KVJsonReader::maxDepth, dictionaries));
        ASSERT_TRUE(deepest);
        // Counting again on the dumped JSON shows that the conversion kept all the levels and that
        // both readers agree on what a level is.
        EXPECT_EQ(KVJsonReader::nestingDepth(deepest->dump()), KVJsonReader::maxDepth);

        // libplist parses any depth without recursion but frees by recursion: a million levels
        // overflow even the main thread's stack.
        for (int depth : { KVJsonReader::maxDepth + 1, 100000, 1000000 }) {
            auto parsed = KVPropertyList::fromXml(nestedPlist(depth, dictionaries));
            EXPECT_EQ(parsed, std::nullopt) << depth;
            EXPECT_NE(parsed.error().description.find("deeper than 256 levels"), std::string::npos) << parsed.error().description;
        }
        // Comments cannot hide levels from the count.
        auto withComments = [&](int depth) {
            const std::string opening = dictionaries ? "<dict>" : "<array>";
            const std::string comment = dictionaries ? "<!-- </dict> -->" : "<!-- </array> -->";
            std::string xml = nestedPlist(depth, dictionaries);
            // The search resumes one character into the tag just handled, since starting at the
            // tag itself would find it again without end. The comment holds only a closing tag, so
            // it is never matched. A count that believed it would drop by one before each opening
            // tag and never grow.
            for (size_t at = xml.find(opening); at != std::string::npos; at = xml.find(opening, at + comment.size() + 1))
                xml.insert(at, comment);
            return xml;
        };
        EXPECT_TRUE(KVPropertyList::fromXml(withComments(KVJsonReader::maxDepth)));
        EXPECT_EQ(KVPropertyList::fromXml(withComments(KVJsonReader::maxDepth + 1)), std::nullopt);
    }

    TestTemporaryHome home;
    std::string path = home.path() + "/Info.plist";
    std::ofstream(path) << nestedPlist(100000, true);
    EXPECT_EQ(KVPropertyList::readFile(path), std::nullopt);
}

TEST(KVBundle, AnInfoPlistNestedTooDeeplyReadsAsMissing)
{
    TestTemporaryHome home;
    std::string bundle = home.path() + "/Deep.app";
    std::filesystem::create_directories(bundle + "/Contents");
    // The folders have to exist already, because an output stream creates a file but not its
    // parents.
    std::ofstream(bundle + "/Contents/Info.plist") << nestedPlist(100000, true);

    // The refusal does not reach the caller as an error: the identifier falls back to the
    // development one and the name to the folder's name without its extension.
    EXPECT_EQ(KVBundle(bundle).bundleIdentifier(), KVBundle::developmentIdentifier);
    EXPECT_EQ(KVBundle(bundle).bundleName(), "Deep");
}
