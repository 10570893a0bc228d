/*
 * Turns accelerator strings into portal triggers, one table row each: modifiers come out once and
 * in a fixed order, other spellings share one name, and a missing key, unknown modifier, unclosed
 * bracket or stray plus sign gives no trigger.
 */
#include "logic/shell/KVShortcutTrigger.h"

#include <gtest/gtest.h>

TEST(KVShortcutTrigger, SpellsTheAcceleratorTheWayThePortalReadsIt)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "<Control><Alt>s", "CTRL+ALT+s" },
        { "<Alt><Control>s", "CTRL+ALT+s" },
        { "<Primary><Shift>F1", "CTRL+SHIFT+F1" },
        { "<ctrl><mod1>space", "CTRL+ALT+space" },
        { "<Super>k", "LOGO+k" },
        { "<Control><Control>a", "CTRL+a" },
        { "F12", "F12" },
        { "", std::nullopt },
        { "<Control>", std::nullopt },
        { "<Hyper>a", std::nullopt },
        { "<Control a", std::nullopt },
        { "<Control>a+b", std::nullopt },
    };
    for (const auto& [accelerator, trigger] : cases)
        EXPECT_EQ(KVShortcutTrigger::fromAccelerator(accelerator), trigger) << accelerator;
}
