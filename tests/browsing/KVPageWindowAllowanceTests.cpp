/*
 * Feeds sequences of window requests to a fresh KVPageWindowAllowance and compares how many were
 * let through and how many refused. Requests without a user gesture share a budget of twenty per
 * page load; those with one pass and use none of it.
 */
#include "logic/browsing/KVPageWindowAllowance.h"

#include <gtest/gtest.h>
#include <vector>

TEST(KVPageWindowAllowance, APageOpensTwentyWindowsOnItsOwnInEachLoad)
{
    // A request is (opened without a click?); `commit` is a new page load in between.
    struct Request {
        bool userGesture;
        bool commit;
    };
    struct Case {
        const char* what;
        std::vector<Request> requests;
        unsigned expectedAllowed;
        uint64_t expectedRefused;
    };
    auto many = [](size_t count, bool gesture) { return std::vector<Request>(count, Request { gesture, false }); };
    auto join = [](std::vector<Request> first, const std::vector<Request>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const Case cases[] = {
        { "twenty without a click all open", many(20, false), 20, 0 },
        { "the twenty-first and later are refused", many(1000, false), 20, 980 },
        { "windows the user asked for are neither limited nor counted", join(many(50, true), many(20, false)), 70, 0 },
        { "a click still opens after the allowance is spent", join(many(25, false), many(3, true)), 23, 5 },
        { "a new load counts afresh", join(join(many(22, false), { { false, true } }), many(21, false)), 40, 2 },
    };
    for (const auto& testCase : cases) {
        KVPageWindowAllowance allowance;
        unsigned allowed = 0;
        for (const auto& request : testCase.requests) {
            // A commit entry first starts a new load and then asks for a window itself. In the
            // last case 22 requests give 20 opened and 2 refused; after the commit, 1 + 21
            // requests give the same again. That makes 40 opened, yet refused() is 2 and not 4,
            // because its count starts over with the load.
            if (request.commit) {
                allowance.pageCommitted();
                EXPECT_EQ(allowance.openedWithoutGesture(), 0u) << testCase.what;
            }
            allowed += allowance.mayOpen(request.userGesture);
        }
        EXPECT_EQ(allowed, testCase.expectedAllowed) << testCase.what;
        EXPECT_EQ(allowance.refused(), testCase.expectedRefused) << testCase.what;
    }
}
