#include "TestTemporaryHome.h"
#include "stores/KVAtomicFile.h"
#include "stores/KVSettingsManager.h"

#include <fstream>
#include <gtest/gtest.h>

TEST(KVSettingsManager, MainUrlGetsHttpsInFrontOnlyWhenItDoesNotBeginWithHttp)
{
    TestTemporaryHome home;
    const std::pair<nlohmann::json, std::optional<std::string>> cases[] = {
        { "mail.example.com/inbox", "https://mail.example.com/inbox" },
        { "http://example.com/", "http://example.com/" },
        { "https://example.com/a?b=c", "https://example.com/a?b=c" },
        { "", std::nullopt },
        { 42, std::nullopt },
    };
    for (const auto& [stored, expected] : cases) {
        std::string path = home.path() + "/settings.json";
        std::ofstream(path, std::ios::trunc) << nlohmann::json { { "main_url", stored } }.dump();
        KVSettingsManager settings(path);
        EXPECT_EQ(settings.getMainUrl(), expected) << stored;
    }
}

TEST(KVSettingsManager, SavingKeepsKeysItDoesNotKnow)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/settings.json";
    std::ofstream(path) << R"({"main_url":"https://a.example","futureKey":[1,{"x":null}]})";
    {
        KVSettingsManager settings(path);
        settings.setUrl("https://b.example");
        settings.saveSettings();
    }
    EXPECT_EQ(nlohmann::json::parse(*KVAtomicFile::read(path)),
              nlohmann::json::parse(R"({"main_url":"https://b.example","futureKey":[1,{"x":null}]})"));
}
