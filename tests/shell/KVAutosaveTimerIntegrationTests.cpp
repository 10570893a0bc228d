#include "TestWait.h"
#include "shell/KVAutosaveTimer.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Changes that come every 20 ms never pause for the 100 ms the timer waits for: they go on until
// a save comes, which only the 300 ms limit can bring.
TEST(KVAutosaveTimer, ChangesThatNeverPauseAreStillSavedOnTheMainLoop)
{
    int saves = 0;
    int changes = 0;
    KVAutosaveTimer timer([&] { ++saves; }, KVSaveSchedule(100ms, 300ms));
    sigc::connection changer = Glib::signal_timeout().connect([&] {
        if (saves > 0)
            return false;
        timer.changed();
        ++changes;
        return true;
    }, 20);
    EXPECT_TRUE(testWaitUntilIterating([&] { return saves > 0; }, 20s)) << changes << " changes, no save";
    changer.disconnect();
    EXPECT_GT(changes, 1);
}

TEST(KVAutosaveTimer, AChangeMadeDuringTheSaveIsSavedAgain)
{
    int saves = 0;
    KVAutosaveTimer* self = nullptr;
    KVAutosaveTimer timer([&] {
        // What a save changes (or what changes while it runs) must not be left unsaved.
        if (++saves == 1)
            self->changed();
    }, KVSaveSchedule(10ms, 50ms));
    self = &timer;
    timer.changed();
    EXPECT_TRUE(testWaitUntilIterating([&] { return saves >= 2; }, 10s)) << saves;
    EXPECT_FALSE(timer.pending());
}

TEST(KVAutosaveTimer, ACancelledTimerSavesNothingUntilTheNextChange)
{
    int saves = 0;
    bool reached = false;
    KVAutosaveTimer timer([&] { ++saves; }, KVSaveSchedule(10ms, 50ms));
    timer.changed();
    timer.cancel();
    EXPECT_FALSE(timer.pending());
    // A second timer with the same schedule, started later, fires after the cancelled one would
    // have; by then the cancelled one must not have saved.
    KVAutosaveTimer later([&] { reached = true; }, KVSaveSchedule(10ms, 50ms));
    later.changed();
    ASSERT_TRUE(testWaitUntilIterating([&] { return reached; }, 10s));
    EXPECT_EQ(saves, 0);
    timer.changed();
    EXPECT_TRUE(testWaitUntilIterating([&] { return saves == 1; }, 10s));
}
