/*
 * Tests the switch's clicking, measuring and drawing by calling its methods directly on an
 * instance that is never shown in a window. Clicks are made-up release events whose results are
 * collected through the toggle hook. Drawing is checked by reading pixels at places worked out
 * from the track and thumb geometry. The last test changes the display level, which the tones
 * share, and has to put it back for whatever runs next.
 */
#include "ui_toolkit/controls/Switch.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;
}

TEST (Switch, TogglesOnlyOnAReleaseInsideWhileEnabled)
{
    juce::Component parent;
    klomui::Switch toggle;
    parent.addAndMakeVisible (toggle);
    toggle.setBounds (0, 0, 100, 20);

    std::vector<bool> reported;
    // Each release claims a press at (5, 5), inside the switch, so the release position alone
    // decides whether it counts.
    const auto release = [&] (float x, float y) {
        toggle.mouseUp (vq_test::mouseAt (toggle, {x, y}, {}, juce::Point<float> (5.0f, 5.0f)));
    };

    release (5.0f, 5.0f);
    EXPECT_TRUE (toggle.on) << "no hook set: still toggles";

    toggle.onToggle = [&] (bool on) { reported.push_back (on); };
    release (10.0f, 10.0f);
    release (150.0f, 10.0f); // outside
    release (10.0f, -1.0f);  // outside
    // Disabling the parent is enough, since a JUCE component counts as enabled only while its
    // parents are too.
    parent.setEnabled (false);
    release (10.0f, 10.0f);
    parent.setEnabled (true);
    release (99.0f, 19.0f);

    // Two of the five releases count: (10, 10) turns the switch off, and (99, 19), in the last
    // pixel of the 100 by 20 area, turns it on again.
    EXPECT_THAT (reported, testing::ElementsAre (false, true));
    EXPECT_TRUE (toggle.on);
}

TEST (Switch, MeasuresItsTrackAndCaption)
{
    klomui::Switch toggle;
    // Without a caption the size is that of the track. The height never falls below 16 but follows
    // a larger height passed in, as 17 and 30 show.
    EXPECT_EQ (toggle.getNaturalSize ({}), juce::Point<int> (30, 16));
    EXPECT_EQ (toggle.getNaturalSize ({-1, 16}), juce::Point<int> (30, 16));
    EXPECT_EQ (toggle.getNaturalSize ({-1, 17}), juce::Point<int> (30, 17));

    toggle.label = "Session rooms";
    const auto body = (int)std::ceil (klomui::font (2, false).getStringWidthFloat ("Session rooms"));
    // The 30 px track and 12 px more are added to the caption, whose width is rounded up. The
    // small caption below takes 10 px more instead of 12.
    EXPECT_EQ (toggle.getNaturalSize ({}), juce::Point<int> (body + 42, 16));

    toggle.smallLabel = true;
    const auto small =
        (int)std::ceil (klomui::font (3, false).withExtraKerningFactor (0.08f).getStringWidthFloat ("Session rooms"));
    EXPECT_EQ (toggle.getNaturalSize ({-1, 30}), juce::Point<int> (small + 40, 30));
}

TEST (Switch, DrawsTrackThumbAndCaptionByState)
{
    klomui::Switch toggle;
    toggle.setSize (120, 24);
    toggle.label = "Caption";

    const auto render = [&]
    {
        vq_test::Canvas canvas (120, 24);
        canvas.paint ([&] (juce::Graphics& g) { toggle.paint (g); });
        return canvas;
    };

    // top = 24 / 2 - 8 = 4: track (0, 4, 30, 16), thumb 12 px at x 16 (on) or 2 (off).
    toggle.on = true;
    auto on = render();
    // The thumb's centre is x = 16 + 6 = 22 when on and 2 + 6 = 8 when off, at y = 12. The same
    // two points therefore serve both states, with the tones swapped.
    EXPECT_EQ (on.at (8, 12), tone (6)) << "track";
    EXPECT_EQ (on.at (22, 12), tone (0)) << "thumb";
    EXPECT_TRUE (on.untouched (15, 1));
    // The track covers 30 x 16 = 480 px and the thumb hides at most 12 x 12 = 144, which leaves
    // ample room above 200 even with rounded corners.
    EXPECT_GT (on.countPixels ([] (juce::Colour c) { return c == tone (6); }), 200);

    toggle.on = false;
    auto off = render();
    EXPECT_EQ (off.at (8, 12), tone (6)) << "thumb";
    EXPECT_EQ (off.at (22, 12), tone (0)) << "track";
    EXPECT_GT (off.at (15, 4).getAlpha(), 0) << "outline";
    // The caption dims to tone 7 while off and not hovered.
    const auto caption = off.paintedArea().getIntersection ({40, 0, 80, 24});
    // The area looked at starts at x = 40, clear of the track's end at 30, so what is found there
    // is the caption.
    EXPECT_FALSE (caption.isEmpty());
    EXPECT_GT (off.countPixels ([] (juce::Colour c) { return c == tone (7); }), 0);
}

TEST (Switch, TakesTheWorkingTonesOfTheDisplayLevel)
{
    klomui::applyDisplayLevel (2.0f);
    klomui::Switch toggle;
    toggle.setSize (30, 16);
    toggle.on = true;

    vq_test::Canvas canvas (30, 16);
    canvas.paint ([&] (juce::Graphics& g) { toggle.paint (g); });
    // Restored after painting and before the check, as the level is shared state that other tests'
    // tones depend on. The expected colour is a literal because tone (0) no longer gives the
    // raised one here.
    klomui::applyDisplayLevel (1.0f);

    EXPECT_EQ (canvas.at (22, 8), juce::Colour (0xFF3E3E40)) << "thumb in the raised tone 0";
}
