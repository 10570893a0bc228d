/*
 * Checks small calculations that need neither a window nor a network: the zoom steps and their
 * limits, the choice and the text of user agents, and the width of tabs. Each function is called
 * directly with plain values and its result compared, so the tests share no state and can run in
 * any order. The tables concentrate on values at or next to a limit, where a changed comparison
 * would show.
 */
#include "logic/browsing/KVPageZoom.h"
#include "logic/browsing/KVUserAgents.h"
#include "shell/KVTabStyle.h"

#include <gtest/gtest.h>

TEST(KVPageZoom, StepsStayStrictlyBetweenHalfAndThree)
{
    // `in` and `out` are the factors after one step; where the step is refused, they repeat the
    // factor unchanged.
    struct Case {
        double factor;
        bool canIn, canOut;
        double in, out;
    };
    // One step multiplies or divides by 1.2, and the result must stay strictly inside the limits.
    // 2.5 * 1.2 is exactly 3, so it is refused, while 2.49 gives 2.988 and passes. Likewise 0.6 /
    // 1.2 = 0.5 is refused and 0.61 gives about 0.508.
    const Case cases[] = {
        { 1.0, true, true, 1.2, 1.0 / 1.2 },
        { 2.5, false, true, 2.5, 2.5 / 1.2 },
        { 2.49, true, true, 2.988, 2.49 / 1.2 },
        { 0.6, true, false, 0.72, 0.6 },
        { 0.61, true, true, 0.732, 0.61 / 1.2 },
        { 2.6, false, true, 2.6, 2.6 / 1.2 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.factor);
        EXPECT_EQ(KVPageZoom::canZoomIn(testCase.factor), testCase.canIn);
        EXPECT_EQ(KVPageZoom::canZoomOut(testCase.factor), testCase.canOut);
        EXPECT_NEAR(KVPageZoom::zoomedIn(testCase.factor), testCase.in, 1e-9);
        EXPECT_NEAR(KVPageZoom::zoomedOut(testCase.factor), testCase.out, 1e-9);
    }
    EXPECT_FALSE(KVPageZoom::canResetZoom(1.0));
    EXPECT_TRUE(KVPageZoom::canResetZoom(1.2));
}

TEST(KVUserAgents, TheTableHasFiveAgentsAndTheMobileOnesCarryTheEngineVersionTwice)
{
    auto agents = KVUserAgents::generateUserAgents("612.3.4");
    EXPECT_EQ(agents.size(), 5u);
    for (const char* name : { "iPhone", "iPad" }) {
        const std::string& agent = agents.at(name);
        // The space after the version makes sure that it ends there and is not the start of a
        // longer one.
        EXPECT_NE(agent.find("AppleWebKit/612.3.4 "), std::string::npos) << name;
        EXPECT_EQ(agent.substr(agent.size() - std::string("Safari/612.3.4").size()), "Safari/612.3.4") << name;
    }
    EXPECT_EQ(agents.at("Firefox-Mac"), "Mozilla/5.0 (Macintosh; Intel Mac OS X 13.1; rv:108.0) Gecko/20100101 Firefox/108.0");
    EXPECT_EQ(agents.at("iPad"), "Mozilla/5.0 (iPad; CPU OS 14_2 like Mac OS X) AppleWebKit/612.3.4 (KHTML, like Gecko) Version/10.0 Mobile/14E8301 Safari/612.3.4");
}

TEST(KVUserAgents, ANewViewTakesThePhoneInMobileModeElseTheLastChoiceElseSafari)
{
    EXPECT_EQ(KVUserAgents::agentNameForNewView(true, std::string("Chrome-Mac")), "iPhone");
    EXPECT_EQ(KVUserAgents::agentNameForNewView(false, std::string("Chrome-Mac")), "Chrome-Mac");
    // An empty stored name counts as no choice, just like a missing one.
    EXPECT_EQ(KVUserAgents::agentNameForNewView(false, std::string("")), "Safari-Mac");
    EXPECT_EQ(KVUserAgents::agentNameForNewView(false, std::nullopt), "Safari-Mac");
}

TEST(KVUserAgents, ReadsTheWebKitVersionOfAnAgentText)
{
    EXPECT_EQ(KVUserAgents::webkitVersionFromUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"), "605.1.15");
    EXPECT_EQ(KVUserAgents::webkitVersionFromUserAgent("Mozilla/5.0 Gecko/20100101 Firefox/108.0"), std::nullopt);
    // The marker without a version after it gives no value rather than an empty string.
    EXPECT_EQ(KVUserAgents::webkitVersionFromUserAgent("AppleWebKit/"), std::nullopt);
}

TEST(KVTabStyle, TabsTakeTheirOptimumWidthUntilTheyMustShrink)
{
    // The width is the available space divided by the number of tabs, kept between 30 and 100:
    // 1000 / 2 = 500 is cut to 100, 1000 / 20 = 50 stays, and 1000 / 100 = 10 is raised to 30.
    const std::tuple<int, int, int> cases[] = {
        { 1000, 2, 100 }, { 1000, 10, 100 }, { 1000, 20, 50 }, { 1000, 100, 30 }, { 0, 3, 30 },
    };
    for (const auto& [available, count, width] : cases)
        EXPECT_EQ(KVTabStyle::tabWidth(available, count), width) << available << " / " << count;
    // A single tab needs no bar, so its height is 0.
    EXPECT_EQ(KVTabStyle::tabBarHeight(1), 0);
    EXPECT_EQ(KVTabStyle::tabBarHeight(2), 26);
}
