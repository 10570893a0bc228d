/*
 * Checks how a colour is turned into text and read back, and how it is judged light or dark. The
 * text holds only the numbers and no colour space, so fromText answers rgb even for two
 * components.
 */
#include "logic/stores/KVColor.h"

#include <gtest/gtest.h>

TEST(KVColor, TextHasSixDecimalsPerComponentSeparatedBySingleBlanks)
{
    EXPECT_EQ(KVColor::rgb(1.0, 128.0 / 255.0, 0.0, 1.0).text(), "1.000000 0.501961 0.000000 1.000000");
    EXPECT_EQ(KVColor::white(0.5).text(), "0.500000 1.000000");
    EXPECT_EQ(KVColor().text(), "");
}

TEST(KVColor, ParsesUpToTenPartsAndRefusesMore)
{
    // A word that is no number becomes 0, and fewer than four parts are accepted. Ten parts still
    // pass; the eleventh makes the whole text invalid.
    const std::pair<std::string, std::optional<std::vector<double>>> cases[] = {
        { "1.000000 0.501961 0.000000 1.000000", std::vector<double> { 1.0, 0.501961, 0.0, 1.0 } },
        { "0.2 0.4", std::vector<double> { 0.2, 0.4 } },
        { "red 0.5 1", std::vector<double> { 0.0, 0.5, 1.0 } },
        { "1 1 1 1 1 1 1 1 1 1", std::vector<double>(10, 1.0) },
        { "1 1 1 1 1 1 1 1 1 1 1", std::nullopt },
    };
    for (const auto& [text, components] : cases) {
        auto color = KVColor::fromText(text);
        ASSERT_EQ(color.has_value(), components.has_value()) << text;
        if (color) {
            EXPECT_EQ(color->space(), KVColor::Space::rgb);
            EXPECT_EQ(color->components(), *components) << text;
        }
    }
}

TEST(KVColor, LightnessWeighsTheChannelsOrTakesTheWhiteValue)
{
    // Green alone weighs 0.587: 0.852 gives 0.500124 and is light, 0.85 gives 0.49895 and is dark.
    // A white value of exactly 0.5 counts as light.
    const std::pair<KVColor, bool> cases[] = {
        { KVColor::rgb(1, 1, 1), true },
        { KVColor::rgb(0, 0, 0), false },
        { KVColor::rgb(0, 0.852, 0), true },   // 0.5001: just light
        { KVColor::rgb(0, 0.85, 0), false },   // 0.49895: just dark
        { KVColor::rgb(1, 0, 1), false },      // 0.413
        { KVColor::white(0.5), true },
        { KVColor::white(0.49), false },
    };
    for (const auto& [color, light] : cases)
        EXPECT_EQ(color.colorIsLight(), light) << color.text();
}
