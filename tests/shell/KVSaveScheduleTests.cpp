#include "logic/shell/KVSaveSchedule.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = KVSaveSchedule::Clock;

// One step of a row: a change, or a save, at a moment counted in milliseconds from the start.
struct Step {
    enum Kind { change, save } kind;
    int at;
};

Step change(int at) { return { Step::change, at }; }
Step save(int at) { return { Step::save, at }; }

} // namespace

// A save waits for 2 s of quiet after the last change, and never longer than 5 s after the first
// change not yet saved.
TEST(KVSaveSchedule, ASaveIsDueAfterAPauseButNeverLaterThanTheLimit)
{
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::optional<int> dueAt;
    };
    const Row rows[] = {
        { "nothing changed", {}, std::nullopt },
        { "one change", { change(0) }, 2000 },
        { "a burst waits for its pause", { change(0), change(300), change(1500) }, 3500 },
        { "changes that never pause are due at the limit", { change(0), change(1000), change(2000), change(3000), change(4000), change(4900) }, 5000 },
        { "a change just before the limit does not move it", { change(1000), change(5900) }, 6000 },
        { "a save leaves nothing due", { change(0), change(500), save(2500) }, std::nullopt },
        { "a change after a save starts a new wait", { change(0), save(2000), change(10000) }, 12000 },
        { "the limit counts from the first change after the save", { change(0), change(1900), save(3900), change(4000), change(5900), change(7800) }, 9000 },
    };
    Clock::time_point start {};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVSaveSchedule schedule;
        for (const auto& step : row.steps) {
            if (step.kind == Step::change)
                schedule.changed(start + std::chrono::milliseconds(step.at));
            else
                schedule.saved();
        }
        auto due = schedule.dueAt();
        ASSERT_EQ(due.has_value(), row.dueAt.has_value());
        EXPECT_EQ(schedule.pending(), row.dueAt.has_value());
        if (!row.dueAt)
            continue;
        EXPECT_EQ(*due, start + std::chrono::milliseconds(*row.dueAt));
        EXPECT_FALSE(schedule.isDue(*due - 1ms));
        EXPECT_TRUE(schedule.isDue(*due));
        EXPECT_TRUE(schedule.isDue(*due + 1h));
    }
}

TEST(KVSaveSchedule, TakesItsTimesFromTheCaller)
{
    struct Row {
        std::chrono::milliseconds quiet, latest;
        std::vector<int> changes;
        int dueAt;
    };
    const Row rows[] = {
        { 50ms, 200ms, { 0, 40, 80, 120, 160 }, 200 },
        { 50ms, 200ms, { 0, 40 }, 90 },
        // A limit below the quiet time would save in the middle of a burst it means to wait for.
        { 500ms, 100ms, { 0, 400 }, 500 },
    };
    for (const auto& row : rows) {
        KVSaveSchedule schedule(row.quiet, row.latest);
        for (int at : row.changes)
            schedule.changed(Clock::time_point {} + std::chrono::milliseconds(at));
        EXPECT_EQ(schedule.dueAt(), Clock::time_point {} + std::chrono::milliseconds(row.dueAt)) << row.quiet.count() << "/" << row.latest.count();
    }
}
