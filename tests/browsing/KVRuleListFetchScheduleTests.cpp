#include "logic/browsing/KVRuleListFetchSchedule.h"

#include <gtest/gtest.h>
#include <sstream>

// Each row is one launch told as words: "off" and "on" are the setting at start-up or after a
// change, "on!" is blocking found on where a fetch must start, "reached" and "unreached" end the
// fetch that is under way.
TEST(KVRuleListFetchSchedule, FetchesOncePerLaunchAndOnlyWhileBlockingIsOn)
{
    struct Case {
        const char* what;
        const char* launch;
    };
    const Case cases[] = {
        { "blocking off for the whole launch", "off off off" },
        { "blocking on at start-up", "on! reached" },
        { "turned on later", "off on! reached" },
        { "turned off and on again after a fetch", "on! reached off on off on" },
        { "turned on again while the fetch is under way", "off on! off on reached on" },
        { "changes that leave blocking on", "on! on on reached on" },
        { "offline at start-up, tried again when turned on again", "on! unreached off on! reached off on" },
        { "offline, and blocking is not turned on again", "on! unreached off off" },
        { "offline, and the setting is told again while on", "on! unreached on! reached on" },
        { "offline twice", "off on! unreached on! unreached off off on! reached on" },
    };
    for (const auto& [what, launch] : cases) {
        SCOPED_TRACE(what);
        KVRuleListFetchSchedule schedule;
        std::istringstream words(launch);
        std::string word;
        int step = 0;
        while (words >> word) {
            ++step;
            if (word == "reached" || word == "unreached") {
                schedule.fetchEnded(word == "reached");
                continue;
            }
            ASSERT_TRUE(word == "on" || word == "off" || word == "on!") << word;
            EXPECT_EQ(schedule.blockingIs(word != "off"), word == "on!") << "step " << step << ": " << word;
        }
    }
}
