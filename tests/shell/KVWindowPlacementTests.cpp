/*
 * Pins where a new window goes: its stored frame, the phone-sized frame, the default, or left
 * alone. A single table passes the settings, the window's key and the stored text to decide, and
 * compares both the chosen place and the frame that comes with it.
 */
#include "logic/shell/KVWindowPlacement.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

TEST(KVWindowPlacement, AWindowTakesItsStoredFrameUnlessASettingOrAMissingFrameSendsItElsewhere)
{
    using Place = KVWindowPlacement::Place;
    const std::string stored = "{{100, 200}, {800, 600}}";
    // Must stay equal to the text above, because the rows pass the text in and expect this frame
    // back.
    const KVWindowFrame storedFrame { 100, 200, 800, 600 };
    const KVWindowFrame mobile { 0, 0, 320, 400 };
    struct Row {
        const char* name;
        bool enterprise;
        bool mobileVersion;
        bool windowAllSpace;
        std::optional<std::string> key;
        // The text stored for the key, or nullopt when nothing is stored under it.
        std::optional<std::string> text;
        KVWindowPlacement::Decision expected;
    };
    // The rows also fix which rule wins. Enterprise beats mobile without a key, and that beats
    // windowAllSpace, as the row with an empty key shows. windowAllSpace in turn beats a good
    // stored frame. An empty key counts as no key, and a stored frame needs a real area: 0 by 300
    // falls back to the default.
    const Row rows[] = {
        { "a stored frame", false, false, false, "window0", stored, { Place::storedFrame, storedFrame } },
        { "mobile with a key: the stored frame", false, true, false, "window0", stored, { Place::storedFrame, storedFrame } },
        { "enterprise: left alone", true, false, false, "window0", stored, { Place::leaveAsIs, {} } },
        { "enterprise and mobile without a key: left alone", true, true, false, std::nullopt, std::nullopt, { Place::leaveAsIs, {} } },
        { "mobile without a key: phone size", false, true, false, std::nullopt, std::nullopt, { Place::mobileFrame, mobile } },
        { "mobile with an empty key: phone size", false, true, true, "", std::nullopt, { Place::mobileFrame, mobile } },
        { "all the space: never the stored frame", false, false, true, "window0", stored, { Place::defaultFrame, {} } },
        { "no key: the default", false, false, false, std::nullopt, std::nullopt, { Place::defaultFrame, {} } },
        { "an empty key: the default", false, false, false, "", std::nullopt, { Place::defaultFrame, {} } },
        { "a key with nothing stored: the default", false, false, false, "window1", std::nullopt, { Place::defaultFrame, {} } },
        { "a zero frame counts as none", false, false, false, "window0", "{{0, 0}, {0, 0}}", { Place::defaultFrame, {} } },
        { "a frame without area counts as none", false, false, false, "window0", "{{10, 10}, {0, 300}}", { Place::defaultFrame, {} } },
        { "text that does not parse counts as none", false, false, false, "window0", "not a frame", { Place::defaultFrame, {} } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVWindowPlacement::decide(row.enterprise, row.mobileVersion, row.windowAllSpace, row.key, row.text), row.expected);
    }
}
