#include "TestTemporaryHome.h"
#include "stores/KVIcnsFile.h"
#include "stores/KVPropertyList.h"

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
    EXPECT_NE(xml.find("<true/>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>1200</integer>"), std::string::npos);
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
    EXPECT_EQ((*profile)["created"].get<std::string>().substr(0, 19), "2001-01-01T00:00:10");
}

TEST(KVPropertyList, RefusesWhatIsNotAPropertyList)
{
    TestTemporaryHome home;
    for (const char* contents : { "", "not xml at all", "<plist><dict><key>a</key>", "{\"json\": true}" }) {
        std::string path = home.path() + "/bad.plist";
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
    EXPECT_EQ(container.size(), png.size() + 16);
    EXPECT_EQ(container.substr(8, 4), "ic07");
    EXPECT_EQ(KVIcnsFile::pngFromContainer(container), png);
}

TEST(KVIcnsFile, RefusesMalformedContainers)
{
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    std::string good = KVIcnsFile::containerForPng(png);
    std::string overlong = good;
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
