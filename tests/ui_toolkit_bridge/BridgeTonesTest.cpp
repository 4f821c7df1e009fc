#include "ui_toolkit/controls/Switch.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

// The bridge keeps no display level: `applyDisplayLevel` is not even declared in its build.
TEST (BridgeTones, ReadsTheConstantPaletteOnly)
{
    static_assert (VQ_BRIDGE_BUILD);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (klomui::tone (i), juce::Colour (klomui::tokens::tones[(size_t)i])) << i;
}

TEST (BridgeTones, SunkenFillsWithTheWidgetSurface)
{
    const auto t = [] (int i) { return juce::Colour (klomui::tokens::tones[(size_t)i]); };

    EXPECT_EQ (klomui::coloursFor (klomui::Role::sunken).fill, juce::Colour (0xFF212124));
    EXPECT_EQ (klomui::coloursFor (klomui::Role::sunken).outline, juce::Colour (0x00000000));
    EXPECT_EQ (klomui::coloursFor (klomui::Role::sunken).text, t (6));

    // Every other row is the plug-in's table.
    EXPECT_EQ (klomui::coloursFor (klomui::Role::inverse), (klomui::RoleColours{t (9), t (9), t (0)}));
    EXPECT_EQ (klomui::coloursFor (klomui::Role::quiet).text, t (7));
    EXPECT_EQ (klomui::coloursFor (42), klomui::coloursFor (0));
}

TEST (BridgeTones, TheLookTakesTheConstantTones)
{
    klomui::KlomLookAndFeel look;
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFF0F0F10));
    EXPECT_EQ (look.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xFF212124));
}

TEST (BridgeTones, TheSwitchDrawsInTheConstantTones)
{
    klomui::Switch toggle;
    toggle.setSize (30, 16);

    for (const bool on : {true, false})
    {
        toggle.on = on;
        vq_test::Canvas canvas (30, 16);
        canvas.paint ([&] (juce::Graphics& g) { toggle.paint (g); });

        // On: a light track under a dark thumb at the right; off: the other way round.
        EXPECT_EQ (canvas.at (22, 8), juce::Colour (0xFF0F0F10)) << on;
        EXPECT_EQ (canvas.at (8, 8), juce::Colour (0xFFF3F3F5)) << on;
    }
}
