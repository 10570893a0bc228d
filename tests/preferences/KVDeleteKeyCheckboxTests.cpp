/*
 * Table tests for the checkbox's two static functions: one turns the stored setting and the
 * JavaScript switch into a title and a three-way state, the other turns the state before a click
 * into the value to store.
 */
#include "logic/preferences/KVDeleteKeyCheckbox.h"

#include <gtest/gtest.h>

using State = KVDeleteKeyCheckbox::State;

TEST(KVDeleteKeyCheckbox, TitleAndStateFollowTheSettingAndJavaScript)
{
    struct Row {
        bool setting;
        bool javaScript;
        const char* title;
        State state;
    };
    const Row rows[] = {
        { false, true, "Don't send to previous page", State::off },
        { false, false, "Don't send to previous page (will \"Enable JavaScript\")", State::off },
        { true, true, "Don't send to previous page", State::on },
        { true, false, "Don't send to previous page (needs \"Enable JavaScript\")", State::mixed },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "setting " << row.setting << ", JavaScript " << row.javaScript);
        auto shown = KVDeleteKeyCheckbox::appearance(row.setting, row.javaScript);
        EXPECT_EQ(shown.title, row.title);
        EXPECT_EQ(shown.state, row.state);
    }
}

TEST(KVDeleteKeyCheckbox, AClickOnMixedTurnsItOnAndOtherwiseFlipsIt)
{
    struct Row {
        State before;
        bool stored;
    };
    // Mixed is what a stored true looks like while JavaScript is off. A click there stores true
    // again instead of clearing the setting, so only a box shown as on leads to false.
    const Row rows[] = {
        { State::off, true },
        { State::on, false },
        { State::mixed, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.before));
        EXPECT_EQ(KVDeleteKeyCheckbox::valueAfterClick(row.before), row.stored);
    }
}
