/*
 * Compares the fixed design palette with the working copy that tone() reads, and checks how
 * applyDisplayLevel() changes that copy. Role colours and every live look follow the copy. The
 * level is shared by the whole process, so tests that change it use a fixture that sets it back to
 * 1.
 */
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tokens.h"

#include <gmock/gmock.h>

namespace
{
// Reads the design constants, which a display level does not alter, so it stays a fixed reference
// while tone() moves.
juce::Colour designed (int index) { return juce::Colour (klomui::tokens::tones[(size_t)index]); }

std::vector<klomui::KlomLookAndFeel*> liveLooks()
{
    // Copies the registry of live looks into a vector, so that its contents and order can be
    // matched in one go.
    const auto& live = klomui::KlomLookAndFeel::instances();
    return {live.begin(), live.end()};
}

/** Leaves the palette as designed whatever a test did to it. */
struct TonesTest : testing::Test
{
    // Runs even when an assertion ends the test early. Without it, later tests that expect the
    // designed palette would fail.
    void TearDown() override { klomui::applyDisplayLevel (1.0f); }
};
} // namespace

TEST (Tones, WorkingCopyStartsAsTheDesignedPalette)
{
    // Spelled out again on purpose of comparison, so an edited token fails here. Tones 2 and 4
    // have the same value, so no colour check can tell them apart.
    const juce::uint32 palette[] = {0xFF0F0F10, 0xFF18181A, 0xFF212124, 0xFF2A2A2E, 0xFF212124,
                                    0xFF2C2C30, 0xFFF3F3F5, 0xFFE2E2E6, 0xFFCDCDD3, 0xFFEDEDEF,
                                    0xFFE5484D, 0xFF3BC9DB, 0xFF2885FF, 0xFF3C3C42, 0xFF3A3A40};
    // Stops the test on a wrong size, before the loop could index past the end.
    ASSERT_EQ (klomui::tokens::tones.size(), 15u);

    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (klomui::tokens::tones[(size_t)i], palette[i]) << i;
        EXPECT_EQ (klomui::tone (i), designed (i)) << i;
    }
    EXPECT_FLOAT_EQ (klomui::displayLevel(), 1.0f);
}

TEST (Tones, RolesMapToTheirColours)
{
    const auto none = juce::Colour (0x00000000);
    const auto t = [] (int i) { return designed (i); };

    struct Row
    {
        int role;
        klomui::RoleColours expected;
    };
    // Each set is fill, outline and text. The numbers 9, -1 and 1000 get the colours of role 0
    // instead of failing.
    const Row rows[] = {
        {0, {t (4), t (5), t (6)}}, {1, {t (4), t (5), t (6)}},  {2, {t (9), t (9), t (0)}},
        {3, {none, t (5), t (6)}},  {4, {none, none, t (7)}},    {5, {none, t (10), t (6)}},
        {6, {none, t (11), t (6)}}, {7, {none, none, t (8)}},    {8, {t (0), none, t (6)}},
        {9, {t (4), t (5), t (6)}}, {-1, {t (4), t (5), t (6)}}, {1000, {t (4), t (5), t (6)}},
    };

    for (const auto& row : rows)
    {
        const auto colours = klomui::coloursFor (row.role);
        EXPECT_EQ (colours.fill, row.expected.fill) << row.role;
        EXPECT_EQ (colours.outline, row.expected.outline) << row.role;
        EXPECT_EQ (colours.text, row.expected.text) << row.role;
    }

    EXPECT_EQ (klomui::coloursFor (klomui::Role::inverse), klomui::coloursFor (2));
}

TEST_F (TonesTest, LevelTwoRaisesEveryChannelBySquareRoot)
{
    klomui::applyDisplayLevel (2.0f);

    // Level 2 takes the square root of each channel on a 0 to 1 scale: 15 becomes 255 * sqrt (15 /
    // 255) = 61.8, so 62 or 0x3E, and 16 becomes 63.9, so 64 or 0x40.
    EXPECT_EQ (klomui::tone (0), juce::Colour (0xFF3E3E40));
    EXPECT_FLOAT_EQ (klomui::displayLevel(), 2.0f);

    for (int i = 0; i < 15; ++i)
    {
        const auto before = designed (i);
        const auto after = klomui::tone (i);
        EXPECT_EQ (after.getAlpha(), before.getAlpha()) << i;
        EXPECT_GE (after.getRed(), before.getRed()) << i;
        EXPECT_NEAR (after.getGreen(), 255.0 * std::sqrt (before.getGreen() / 255.0), 0.5) << i;
    }

    // Roles follow the working copy.
    EXPECT_EQ (klomui::coloursFor (klomui::Role::sunken).fill, klomui::tone (0));
}

TEST_F (TonesTest, LevelOneRestoresTheExactPalette)
{
    klomui::applyDisplayLevel (0.7f);
    EXPECT_NE (klomui::tone (6), designed (6));

    klomui::applyDisplayLevel (1.0f);
    // Exact equality would be lost if level 1 were worked out from the already rounded copy
    // instead of the design.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (klomui::tone (i), designed (i)) << i;
}

TEST_F (TonesTest, EveryLiveLookTakesUpTheNewTonesOnlyWhenTheLevelChanges)
{
    klomui::KlomLookAndFeel first, second;
    {
        // Construction adds a look to the registry and destruction removes it. A stale entry would
        // leave a level change writing to a dead object.
        klomui::KlomLookAndFeel gone;
        ASSERT_THAT (liveLooks(), testing::ElementsAre (&first, &second, &gone));
    }
    ASSERT_THAT (liveLooks(), testing::ElementsAre (&first, &second));

    const auto windowId = juce::ResizableWindow::backgroundColourId;
    // Red serves as a marker: it survives until the look applies its tones again.
    first.setColour (windowId, juce::Colours::red);

    klomui::applyDisplayLevel (1.0f); // unchanged: nothing is re-applied
    EXPECT_EQ (first.findColour (windowId), juce::Colours::red);

    klomui::applyDisplayLevel (2.0f);
    EXPECT_EQ (first.findColour (windowId), juce::Colour (0xFF3E3E40));
    EXPECT_EQ (second.findColour (windowId), juce::Colour (0xFF3E3E40));
    EXPECT_EQ (second.findColour (juce::TextButton::buttonOnColourId), klomui::tone (9));

    first.setColour (windowId, juce::Colours::red);
    // The level is compared with the current one, not with 1, so repeating 2 also leaves the
    // marker alone.
    klomui::applyDisplayLevel (2.0f);
    EXPECT_EQ (first.findColour (windowId), juce::Colours::red);

    klomui::applyDisplayLevel (1.0f);
    EXPECT_EQ (first.findColour (windowId), designed (0));
}
