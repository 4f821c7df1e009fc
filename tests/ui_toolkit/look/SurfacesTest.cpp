/*
 * Paints soft shadows and segment cells on transparent canvases and reads back where pixels landed
 * and how dense they are. A shadow must surround its card without covering it, and must leave the
 * graphics context as it was. A segment call paints the cell and returns the tone in which the
 * caller should draw the caption.
 */
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

TEST (SoftShadow, ReachesAroundTheCardAndNeverOverIt)
{
    vq_test::Canvas canvas (200, 200);
    canvas.paint ([] (juce::Graphics& g) { klomui::paintSoftShadow (g, {50.0f, 50.0f, 100.0f, 40.0f}); });

    // The outermost layer spans (41, 47, 118, 58): 3 px above, 9 to the sides, 15 below.
    EXPECT_EQ (canvas.paintedArea(), juce::Rectangle<int> (41, 47, 118, 58));

    // The card covers x 50 to 150 and y 50 to 90, so these points include its last row, 89. A
    // shadow under the card would darken a translucent one.
    for (const auto& inside : {juce::Point<int> (100, 70), {52, 52}, {147, 87}, {60, 89}})
        EXPECT_TRUE (canvas.untouched (inside.x, inside.y)) << inside.toString();

    // Only black, densest next to the card.
    EXPECT_EQ (canvas.at (100, 95).getRed(), 0);
    // The rows lie 1, 8 and 13 px below the card's lower edge at 90, the last one just inside the
    // shadow's end at 105.
    EXPECT_GT (canvas.at (100, 91).getAlpha(), canvas.at (100, 98).getAlpha());
    EXPECT_GT (canvas.at (100, 98).getAlpha(), canvas.at (100, 103).getAlpha());
    EXPECT_GT (canvas.at (100, 103).getAlpha(), 0);
    EXPECT_GT (canvas.at (151, 70).getAlpha(), canvas.at (157, 70).getAlpha());
}

TEST (SoftShadow, LeavesTheGraphicsStateAsItFoundIt)
{
    vq_test::Canvas canvas (200, 200);
    canvas.paint (
        [] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::red);
            klomui::paintSoftShadow (g, {50.0f, 50.0f, 100.0f, 40.0f});
            // The square lies inside the card, so a leftover clip would cut it away and a leftover
            // colour would turn it black.
            g.fillRect (60, 60, 10, 10);
        });

    EXPECT_EQ (canvas.at (65, 65), juce::Colours::red);
}

TEST (Segment, SelectedCellIsRaisedOnToneThree)
{
    vq_test::Canvas canvas (60, 40);
    juce::Colour caption;
    canvas.paint (
        [&] (juce::Graphics& g) {
            caption = klomui::paintSegment (g, true, false, {10.0f, 10.0f, 40.0f, 20.0f});
        });

    EXPECT_EQ (caption, klomui::tone (6));
    EXPECT_EQ (canvas.at (30, 20), klomui::tone (3));
    EXPECT_EQ (canvas.at (11, 20), klomui::tone (3));
    // The cell ends at y 30, so row 30 is the first one below it and row 9 the last one above.
    EXPECT_GT (canvas.at (30, 30).getAlpha(), 0) << "drop shadow below the cell";
    EXPECT_GT (canvas.at (30, 30).getAlpha(), canvas.at (30, 9).getAlpha()) << "shadow offset downwards";
}

// Hovering changes just the returned tone, from 8 to 6, so a caller that ignores the result shows
// no hover effect.
TEST (Segment, UnselectedCellDrawsNothingAndPicksItsCaptionTone)
{
    for (const bool hovered : {false, true})
    {
        vq_test::Canvas canvas (60, 40);
        juce::Colour caption;
        canvas.paint (
            [&] (juce::Graphics& g) {
                caption = klomui::paintSegment (g, false, hovered, {10.0f, 10.0f, 40.0f, 20.0f});
            });

        EXPECT_TRUE (canvas.paintedArea().isEmpty());
        EXPECT_EQ (caption, klomui::tone (hovered ? 6 : 8));
    }
}
