/*
 * Runs KVFirstPage::address over a table of launch plans, home pages and stored pages, and
 * compares the address it picks for early loading with the expected one. The plan can rule out an
 * early page or let the stored window's first page win over home.
 */
#include "logic/shell/KVFirstPage.h"

#include <gtest/gtest.h>

TEST(KVFirstPage, StartsTheHomeOrTheFirstStoredPageEarlyUnlessTheMenuBarOrAProfileDecidesLater)
{
    using First = KVLaunchPlan::FirstWindow;
    using Further = KVLaunchPlan::FurtherKeys;
    using Urls = std::optional<std::vector<std::string>>;
    const std::optional<std::string> home = "https://mail.example.com/";
    struct Row {
        const char* name;
        KVLaunchPlan::Plan plan;
        std::optional<std::string> home;
        // No value means nothing is stored, an empty list a stored window without pages; when
        // restoring, both fall back to home.
        Urls restored;
        std::optional<std::string> expected;
    };
    // An unparsable first stored page yields no address: neither the valid second page nor home
    // replaces it. Either leading plan flag, menu-bar mode or enterprise profile, suppresses a
    // home that is set.
    const Row rows[] = {
        { "restoring off: the home page", { false, false, First::goHome, Further::ignore }, home, Urls({ "https://other.example.com/" }), home },
        { "restoring on, nothing stored: the home page", { false, false, First::restoreFirstKey, Further::asWindows }, home, std::nullopt, home },
        { "restoring on, a stored window without pages: the home page", { false, false, First::restoreFirstKey, Further::asWindows }, home,
          Urls(std::vector<std::string> {}), home },
        { "restoring on: the stored window's first page", { false, false, First::restoreFirstKey, Further::asTabsOfFrontWindow }, home,
          Urls({ "https://mail.example.com/inbox", "https://mail.example.com/sent" }), "https://mail.example.com/inbox" },
        { "a stored first page that does not parse: nothing early", { false, false, First::restoreFirstKey, Further::asWindows }, home,
          Urls({ "not an address", "https://mail.example.com/" }), std::nullopt },
        { "an empty page for a home: nothing to load", { false, false, First::goHome, Further::ignore }, std::nullopt, std::nullopt, std::nullopt },
        { "menu-bar mode: the pop-over loads later", { true, false, First::goHome, Further::ignore }, home, std::nullopt, std::nullopt },
        { "an enterprise profile may change the home page", { false, true, First::goHome, Further::asWindows }, home, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        // Names the row in a failure, since EXPECT_EQ lets the loop continue.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVFirstPage::address(row.plan, row.home, row.restored), row.expected);
    }
}
