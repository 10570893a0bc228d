#include "logic/browsing/KVFindState.h"

#include <gtest/gtest.h>
#include <vector>

TEST(KVFindState, ASearchShowsTheCountOrNotFoundAndStartsAtMatchOne)
{
    struct Case {
        const char* what;
        std::optional<int64_t> count;
        KVFindState::Display shown;
        int64_t index;
        int64_t resultCount;
    };
    const Case cases[] = {
        { "three matches", 3, { "3 match", true, 1 }, 1, 3 },
        { "one match", 1, { "1 match", true, 1 }, 1, 1 },
        { "many matches", 1234567, { "1234567 match", true, 1 }, 1, 1234567 },
        { "no match", 0, { "Not Found", false, std::nullopt }, 0, 0 },
        { "a count that could not be read", std::nullopt, { "Not Found", false, std::nullopt }, 0, 0 },
        { "a negative count from a broken page", -4, { "Not Found", false, std::nullopt }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVFindState state;
        // A search before this one must not leak into it.
        state.searched(7);
        state.next();
        EXPECT_EQ(state.searched(c.count), c.shown);
        EXPECT_EQ(state.searchIndex(), c.index);
        EXPECT_EQ(state.searchResultCount(), c.resultCount);
        EXPECT_EQ(state.canStep(), c.resultCount > 0);
    }
}

TEST(KVFindState, NextAndPreviousFollowTheIndexRulesAndWrap)
{
    enum Step { next, previous };
    struct Case {
        const char* what;
        int64_t count;
        std::vector<Step> steps;
        // The index handed to the page after each step.
        std::vector<int64_t> indexes;
    };
    const Case cases[] = {
        { "next goes down from 1 and wraps to the last", 3, { next, next, next, next }, { 0, 2, 1, 0 } },
        { "previous goes up from 1 and wraps to 0", 3, { previous, previous, previous }, { 2, 0, 1 } },
        { "previous from 2 of 3 goes to 0", 3, { next, next, previous }, { 0, 2, 0 } },
        { "mixed steps", 5, { previous, previous, next, next, next, next }, { 2, 3, 2, 1, 0, 4 } },
        { "a single match: next wraps to 0, previous stays at 0", 1, { next, next, previous, previous }, { 0, 0, 0, 0 } },
        { "two matches", 2, { next, next, previous, previous }, { 0, 1, 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVFindState state;
        ASSERT_EQ(state.searched(c.count).scrollTo, 1);
        std::vector<int64_t> handed;
        for (Step step : c.steps)
            handed.push_back(step == next ? state.next() : state.previous());
        EXPECT_EQ(handed, c.indexes);
        EXPECT_EQ(state.searchIndex(), c.indexes.back());
    }
}

TEST(KVFindState, EmptyingTheFieldClearsLabelButtonsAndPosition)
{
    KVFindState state;
    state.searched(3);
    state.previous();
    EXPECT_EQ(state.cleared(), (KVFindState::Display { "", false, std::nullopt }));
    EXPECT_EQ(state.searchIndex(), 0);
    EXPECT_EQ(state.searchResultCount(), 0);
    EXPECT_FALSE(state.canStep());
}
