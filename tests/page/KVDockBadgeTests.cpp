/*
 * Drives KVDockBadge with tables of inputs and expected outputs, from reading one poll's JSON
 * answer to the count that a launcher would show. The scenario tests feed a sequence of answers to
 * one badge object, because what gets announced depends on two things carried between polls: the
 * dock label, which the caller holds and passes back in, and the rows the object remembers itself.
 * The other parsing and matching functions are static, so their tables need neither an object nor
 * an order of calls.
 */
#include "logic/page/KVDockBadge.h"

#include <gtest/gtest.h>
#include <climits>

namespace {

using Result = KVDockBadge::Result;
using Rows = std::vector<std::string>;
using Notification = KVDockBadge::Notification;

constexpr const char* host = "www.facebook.com";

// One poll of a scenario and what it must do. `unchanged` is a poll that changes nothing at all.
struct Step {
    Result answer;
    KVDockBadge::Switches switches;
    // When this is true the three fields below are not compared, since apply() returned no outcome
    // to compare them with. Such steps only fill them with placeholders.
    bool unchanged;
    std::string badgeText;
    // Nullopt means that the label is cleared, which differs from the label "0" that a count of
    // zero leaves behind.
    std::optional<std::string> dockLabel;
    // Titles are compared in order and with duplicates, so an empty list asserts that the poll
    // announced nothing.
    std::vector<std::string> announcedTitles;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

constexpr KVDockBadge::Switches allOn { true, true };
constexpr KVDockBadge::Switches badgeOff { false, true };
constexpr KVDockBadge::Switches notificationsOff { true, false };

// Each row is sender, subject, time and text joined by commas. The first part becomes the title of
// the announcement, so these rows are expected to give Ann, Bob and Cy.
const Rows threeRows { "Ann,Lunch,12:00,See you there", "Bob,Invoice,09:10,Paid", "Cy,Hello,08:00,Hi" };

} // namespace

// Plays each scenario poll by poll, passing the label from one outcome into the next call as an
// application would. With counts 1, 3, 3, 2 the labels become "1", "3", "3", "2", and only the
// first two polls announce, because a count must rise above the label to be news. Row answers are
// judged by the remembered rows instead, so a repeated list stays silent until an empty or failed
// poll wipes that memory.
TEST(KVDockBadge, PollsFollowTheBadgeRulesFromOneAnswerToTheNext)
{
    const Scenario scenarios[] = {
        { "a count that rises is announced once with the host, a lower one is not",
          { { Result("1"), allOn, false, "1", "1", { "1 New Messages." } },
            { Result("3"), allOn, false, "3", "3", { "3 New Messages." } },
            { Result("3"), allOn, false, "3", "3", {} },
            { Result("2"), allOn, false, "2", "2", {} } } },
        { "zero shows zero (which draws no badge) and a later one is new again",
          { { Result("4"), allOn, false, "4", "4", { "4 New Messages." } },
            { Result("0"), allOn, false, "0", "0", {} },
            { Result("1"), allOn, false, "1", "1", { "1 New Messages." } } } },
        { "with the badge off a successful poll changes nothing, a failed one still clears",
          { { Result("2"), allOn, false, "2", "2", { "2 New Messages." } },
            { Result("5"), badgeOff, true, "", {}, {} },
            { Result(Rows { "x" }), badgeOff, true, "", {}, {} },
            { Result(), badgeOff, false, "", std::nullopt, {} } } },
        { "with notifications off the count is shown and nothing is announced",
          { { Result("7"), notificationsOff, false, "7", "7", {} },
            { Result("9"), notificationsOff, false, "9", "9", {} } } },
        { "webmail rows: three show 3 and are announced; the same rows again are not; an empty answer "
          "clears, and the same rows afterwards are announced again",
          { { Result(threeRows), allOn, false, "3", "3", { "Ann", "Bob", "Cy" } },
            { Result(threeRows), allOn, false, "3", "3", {} },
            { Result(Rows {}), allOn, false, "", std::nullopt, {} },
            { Result(threeRows), allOn, false, "3", "3", { "Ann", "Bob", "Cy" } } } },
        { "a failed poll forgets the announced rows too",
          { { Result(Rows { "Ann,Lunch,12:00,See you" }), allOn, false, "1", "1", { "Ann" } },
            { Result(), allOn, false, "", std::nullopt, {} },
            { Result(Rows { "Ann,Lunch,12:00,See you" }), allOn, false, "1", "1", { "Ann" } } } },
        { "the selected and unread marks do not make a known row new",
          { { Result(Rows { "unread,Ann,Lunch,12:00,See you" }), allOn, false, "1", "1", { "Ann" } },
            { Result(Rows { "selected,unread,Ann,Lunch,12:00,See you" }), allOn, false, "1", "1", {} },
            { Result(Rows { "Ann,Lunch,12:00,See you", "unread,Bob,Invoice,09:10,Paid" }), allOn, false, "2", "2", { "Bob" } } } },
        { "rows read while notifications were off are not announced when they come back on",
          { { Result(Rows { "Ann,a,b,c" }), notificationsOff, false, "1", "1", {} },
            { Result(Rows { "Ann,a,b,c", "Bob,a,b,c" }), allOn, false, "2", "2", { "Bob" } } } },
        { "two equal new rows of one poll are both announced",
          { { Result(Rows { "Ann,a,b,c", "Ann,a,b,c" }), allOn, false, "2", "2", { "Ann", "Ann" } } } },
        { "a row whose text is the current label is not announced",
          { { Result("2"), allOn, false, "2", "2", { "2 New Messages." } },
            { Result(Rows { "2", "Bob,a,b,c" }), allOn, false, "2", "2", { "Bob" } } } },
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A fresh badge for each scenario, so that rows remembered in one cannot silence
        // announcements in the next.
        KVDockBadge badge;
        std::optional<std::string> dockLabel;
        for (size_t index = 0; index < scenario.steps.size(); ++index) {
            const Step& step = scenario.steps[index];
            SCOPED_TRACE("poll " + std::to_string(index + 1));
            auto outcome = badge.apply(step.answer, dockLabel, step.switches, host);
            // Fatal on purpose: once it passes, a missing outcome is known to be expected, and the
            // code below can dereference a present one. A mismatch ends the whole test, including
            // the scenarios still to come.
            ASSERT_EQ(!outcome, step.unchanged);
            // Skipping the rest also keeps dockLabel as it was. In the badge-off scenario it
            // therefore stays "2" through two unchanged polls, until the failed poll clears it.
            if (!outcome)
                continue;
            EXPECT_EQ(outcome->badgeText, step.badgeText);
            EXPECT_EQ(outcome->dockLabel, step.dockLabel);
            std::vector<std::string> titles;
            for (const auto& notification : outcome->notifications)
                titles.push_back(notification.title);
            EXPECT_EQ(titles, step.announcedTitles);
            // The badge does not keep the label between calls here. Without this line the second
            // poll of the same count would look like a rise from nothing and be announced again.
            dockLabel = outcome->dockLabel;
        }
    }
}

TEST(KVDockBadge, ACountIsAnnouncedWithTheHostAsItsText)
{
    KVDockBadge badge;
    auto outcome = badge.apply(Result("3"), "1", allOn, "facebook.com");
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->notifications.size(), 1u);
    EXPECT_EQ(outcome->notifications[0], (Notification { "3 New Messages.", "", "facebook.com" }));
}

// Covers how one text turns into a notification. With four or more parts the first, second and
// fourth are used, so the time is dropped and so is anything after the fourth:
// "Ann,Lunch,12:00,See you there,x,y" ends in "See you there". With fewer than three parts the
// whole text is treated as a count, commas included. A text equal to the current label, or no
// text, gives no notification.
TEST(KVDockBadge, AnnouncementsSplitTheirTextAtCommas)
{
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> dockLabel;
        std::optional<Notification> expected;
    };
    // "Ann,,12:00," checks that empty parts keep their place: it still splits into four, with an
    // empty subject and an empty text, instead of falling back to the shorter forms.
    const Case cases[] = {
        { "Ann,Lunch,12:00,See you there,x,y", std::nullopt, Notification { "Ann", "Lunch", "See you there" } },
        { "Ann,Lunch,12:00,See you", "3", Notification { "Ann", "Lunch", "See you" } },
        { "Ann,,12:00,", std::nullopt, Notification { "Ann", "", "" } },
        // Three parts have no fourth: the last one is the text.
        { "Ann,Lunch,See you", std::nullopt, Notification { "Ann", "Lunch", "See you" } },
        { "Ann,Lunch", std::nullopt, Notification { "Ann,Lunch New Messages.", "", "mail.example" } },
        { "5", "4", Notification { "5 New Messages.", "", "mail.example" } },
        { "5", "5", std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(KVDockBadge::notificationFor(c.text, c.dockLabel, "mail.example"), c.expected);
    }
}

TEST(KVDockBadge, OnlyTheTwoSitesArePolledTheSocialOneWithOrWithoutWww)
{
    struct Case {
        const char* host;
        KVDockBadge::Hosts hosts;
        KVDockBadge::Site expected;
    };
    const KVDockBadge::Hosts defaults;
    // Where both sites are configured with the same host, webmail wins. An empty configured host
    // switches that site off.
    const Case cases[] = {
        { "mail.google.com", defaults, KVDockBadge::Site::webmail },
        { "google.com", defaults, KVDockBadge::Site::none },
        { "www.mail.google.com", defaults, KVDockBadge::Site::none },
        { "www.facebook.com", defaults, KVDockBadge::Site::social },
        { "facebook.com", defaults, KVDockBadge::Site::social },
        { "WWW.Facebook.com", defaults, KVDockBadge::Site::social },
        { "m.facebook.com", defaults, KVDockBadge::Site::none },
        { "facebook.com.example", defaults, KVDockBadge::Site::none },
        { "", defaults, KVDockBadge::Site::none },
        { "127.0.0.1", { "mail.google.com", "127.0.0.1" }, KVDockBadge::Site::social },
        { "127.0.0.1", { "127.0.0.1", "127.0.0.1" }, KVDockBadge::Site::webmail },
        // A social host given without "www." matches only itself.
        { "www.social.example", { "", "social.example" }, KVDockBadge::Site::none },
        { "social.example", { "", "social.example" }, KVDockBadge::Site::social },
        { "anything", { "", "" }, KVDockBadge::Site::none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " against " + c.hosts.webmail + " / " + c.hosts.social);
        EXPECT_EQ(KVDockBadge::siteForHost(c.host, c.hosts), c.expected);
    }
}

// An answer that is not a string or an array of strings, or that breaks a size limit, must equal a
// default Result, which is the failed poll of the scenarios above. An empty array is a valid
// answer and stays distinct from that failure, although both clear the badge.
TEST(KVDockBadge, OnlyAStringOrAnArrayOfStringsWithinTheBoundsIsAnAnswer)
{
    struct Case {
        const char* name;
        std::string json;
        Result expected;
    };
    const Case cases[] = {
        { "a count", R"("3")", Result("3") },
        { "rows", R"(["a,b","c"])", Result(Rows { "a,b", "c" }) },
        { "no rows", R"([])", Result(Rows {}) },
        { "null", "null", Result() },
        { "a number", "3", Result() },
        { "an object", R"({"count":"3"})", Result() },
        { "a row that is no string", R"(["a",1])", Result() },
        { "nested rows", R"([["a"]])", Result() },
        { "not JSON", "undefined", Result() },
        { "nothing", "", Result() },
        { "too many rows", "[" + std::string(R"("r",)") + [] {
              std::string more;
              // Adds maxDescriptions rows between the one before and the one after, so the array
              // holds two more than the limit. The rows are one letter each, to keep the row
              // length out of the question.
              for (size_t index = 0; index < KVDockBadge::maxDescriptions; ++index)
                  more += R"("r",)";
              return more;
          }() + R"("r"])", Result() },
        { "a row too long", R"([")" + std::string(KVDockBadge::maxTextBytes + 1, 'x') + R"("])", Result() },
        { "a count too long", R"(")" + std::string(KVDockBadge::maxTextBytes + 1, '1') + R"(")", Result() },
        { "an answer too big", R"(")" + std::string(KVDockBadge::maxAnswerBytes, '1') + R"(")", Result() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVDockBadge::resultFromJSON(c.json), c.expected);
    }
}

// Reading skips leading blanks, takes an optional sign and stops at the first character that is
// not a digit, so "1,234" gives 1 and "9+" gives 9. Text without leading digits gives 0, and
// values beyond the range of int are clamped to its ends instead of wrapping.
TEST(KVDockBadge, CountsAreReadLikeLeadingIntegers)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        { "3", 3 }, { " 12", 12 }, { "9+", 9 }, { "1,234", 1 }, { "", 0 }, { "abc", 0 }, { "-2", -2 }, { "+5", 5 },
        { "99999999999999999999", INT_MAX }, { "-99999999999999999999", INT_MIN },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KVDockBadge::integerValue(c.text), c.expected);
    }
}

// Two separate limits are checked: how many announcements one poll may make, and how many rows are
// remembered afterwards.
TEST(KVDockBadge, AFullInboxIsAnnouncedAFewRowsAtATimeAndTheMemoryIsBounded)
{
    KVDockBadge badge;
    Rows rows;
    // Three rows more than one poll may announce, each with its own sender so that none counts as
    // a repeat.
    for (size_t index = 0; index < KVDockBadge::maxNotificationsPerPoll + 3; ++index)
        rows.push_back("Sender " + std::to_string(index) + ",subject,time,text");
    auto first = badge.apply(Result(rows), std::nullopt, allOn, host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->notifications.size(), KVDockBadge::maxNotificationsPerPoll);
    EXPECT_EQ(first->badgeText, std::to_string(rows.size()));
    ASSERT_TRUE(badge.gmNotifications());
    EXPECT_EQ(badge.gmNotifications()->size(), rows.size()) << "rows past the limit count as announced";
    // The same rows again must announce nothing. If only the announced rows had been remembered,
    // the three left over would appear now.
    auto again = badge.apply(Result(rows), first->dockLabel, allOn, host);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->notifications.empty());

    // Polls of ever new rows keep only the latest remembered.
    std::optional<std::string> dockLabel = again->dockLabel;
    // The condition uses <= so that the rows fed in exceed the memory. With limits of 100 rows per
    // poll and 500 remembered, for example, polls 0 to 5 would run and feed 600 rows.
    for (size_t poll = 0; poll * KVDockBadge::maxDescriptions <= KVDockBadge::maxRemembered; ++poll) {
        Rows batch;
        for (size_t index = 0; index < KVDockBadge::maxDescriptions; ++index)
            batch.push_back("poll " + std::to_string(poll) + " row " + std::to_string(index));
        // Each batch has row texts not used before, so every poll adds a full batch to the memory.
        auto outcome = badge.apply(Result(batch), dockLabel, allOn, host);
        ASSERT_TRUE(outcome);
        dockLabel = outcome->dockLabel;
    }
    EXPECT_EQ(badge.gmNotifications()->size(), KVDockBadge::maxRemembered);
    // The newest row must be last, which shows that the oldest are dropped. The loop's last poll
    // has the index maxRemembered / maxDescriptions, with integer division.
    EXPECT_EQ(badge.gmNotifications()->back(), "poll " + std::to_string(KVDockBadge::maxRemembered / KVDockBadge::maxDescriptions) + " row "
                                                   + std::to_string(KVDockBadge::maxDescriptions - 1));
}

// The launcher count comes from the leading integer of the badge text, so "9+" shows 9. Zero,
// negative and non-numeric texts all give the same hidden count of 0, so "-4" does not carry its
// value along.
TEST(KVDockBadge, TheLauncherShowsOnlyAPositiveCount)
{
    struct Case {
        const char* badgeText;
        KVDockBadge::LauncherCount expected;
    };
    const Case cases[] = {
        { "3", { 3, true } }, { "128", { 128, true } }, { "9+", { 9, true } },
        { "", { 0, false } }, { "0", { 0, false } }, { "new", { 0, false } }, { "-4", { 0, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badgeText);
        EXPECT_EQ(KVDockBadge::launcherCountFor(c.badgeText), c.expected);
    }
}
