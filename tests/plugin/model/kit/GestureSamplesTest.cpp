/*
 * Checks the order of gesture families and the glyph drawn for a gesture. Glyphs are painted into
 * a transparent image, and the tests then look at which pixels have gained alpha, either at chosen
 * points or as the bounds of all ink. Expected places follow from the geometry of a 40 by 40
 * square, with some room for smoothed edges.
 */
#include "plugin/model/kit/GestureSamples.h"

#include <gtest/gtest.h>

using klom::gesture_samples::drawGestureGlyph;
using klom::gesture_samples::familyOf;

namespace
{
// The image starts cleared, so any alpha found later comes from the glyph. An empty area stands
// for the whole image.
juce::Image paint (int w, int h, int gesture, juce::Rectangle<int> area = {})
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    drawGestureGlyph (g, area.isEmpty() ? image.getBounds() : area, gesture, juce::Colour (0xff2060c0));
    return image;
}

bool inked (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; }

// Pixels with an alpha of 8 or less are ignored, so faint smoothing does not widen the bounds.
// Without ink the result stays empty, which the tests for gestures without a glyph rely on.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 8)
            {
                bounds = any ? bounds.getUnion ({x, y, 1, 1}) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    return bounds;
}
} // namespace

TEST (GestureFamilies, RotatedToTheGesture)
{
    // Within 1 to 4 and 5 to 8 the family starts at the gesture and wraps round, so 3 gives 3, 4,
    // 1, 2. Other numbers stand alone.
    const std::pair<int, std::vector<int>> table[] = {
        {0, {0}},          {1, {1, 2, 3, 4}}, {2, {2, 3, 4, 1}}, {3, {3, 4, 1, 2}}, {4, {4, 1, 2, 3}},
        {5, {5, 6, 7, 8}}, {8, {8, 5, 6, 7}}, {9, {9}},          {-1, {-1}},
    };
    for (const auto& [gesture, expected] : table)
        EXPECT_EQ (familyOf (gesture), expected) << gesture;
}

TEST (GestureGlyphs, EdgesOnAFortySquare)
{
    // B = 6 and Ly = 12: lines at 6 from the side, 16 long, centred.
    struct Case
    {
        int gesture;
        juce::Rectangle<int> expected; // the line's pixels, round caps add under one pixel
    };
    // For gesture 1 a 1.5 wide line centred on x = 6 covers 5.25 to 6.75, which is columns 5 and
    // 6. Its length from 12 to 28 grows by 0.75 at both ends, which touches rows 11 to 28, 18 in
    // all.
    const Case cases[] = {
        {1, {5, 11, 2, 18}},
        {2, {33, 11, 2, 18}},
        {3, {11, 5, 18, 2}},
        {4, {11, 33, 18, 2}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        const auto image = paint (40, 40, c.gesture);
        const auto ink = inkBounds (image);
        EXPECT_TRUE (c.expected.contains (ink)) << ink.toString();
        // A minimum area, so that a missing or stunted line cannot pass by merely lying inside the
        // expected box.
        EXPECT_GE (ink.getWidth() * ink.getHeight(), 16);

        const bool vertical = c.gesture <= 2;
        const int lineAt = c.gesture == 1 || c.gesture == 3 ? 6 : 34;
        // Stays a pixel clear of both ends, 12 and 28, where the round caps thin the ink.
        for (int along = 13; along < 27; ++along)
        {
            const auto px = vertical ? juce::Point<int> (lineAt, along) : juce::Point<int> (along, lineAt);
            // The line straddles the pixel boundary at 6 (or 34): one of the two neighbours is inked.
            const auto before = vertical ? px.translated (-1, 0) : px.translated (0, -1);
            EXPECT_TRUE (inked (image, px.x, px.y) || inked (image, before.x, before.y)) << along;
        }
        EXPECT_FALSE (inked (image, 20, 20));
    }
}

TEST (GestureGlyphs, ColourIsLightenedTowardsOffWhite)
{
    const auto image = paint (40, 40, 1);
    const auto expected = juce::Colour (0xff2060c0).interpolatedWith (juce::Colour (247, 246, 250), 0.55f);
    // The middle of the line, where the 1.5-wide stroke covers a whole pixel column pair.
    const auto a = image.getPixelAt (5, 20), b = image.getPixelAt (6, 20);
    // The pixel with more alpha gives the truer colour: stored channels are premultiplied, so
    // recovering them from a low alpha loses precision.
    const auto strongest = a.getAlpha() >= b.getAlpha() ? a : b;
    EXPECT_NEAR (strongest.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (strongest.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR (strongest.getBlue(), expected.getBlue(), 3);
}

TEST (GestureGlyphs, ShakesArrowsAndDots)
{
    // 3 x 3: a dot of diameter 2 at the centre (the arrow head degenerates).
    const auto tiny = paint (3, 3, 6);
    // A circle of radius 1 around 1.5, 1.5 covers this pixel fully, its corners being about 0.71
    // away.
    EXPECT_TRUE (inked (tiny, 1, 1));
    EXPECT_GE (tiny.getPixelAt (1, 1).getAlpha(), 128);

    // 40 x 40: the arrow head lies on the shake's side of the centre.
    struct Case
    {
        int gesture;
        juce::Point<int> head, opposite;
    };
    // Pixels 12 and 27 mirror each other around the middle at 20, with centres at 12.5 and 27.5.
    // Ink at the head and none opposite proves the direction.
    const Case cases[] = {
        {5, {12, 20}, {28, 20}}, {6, {27, 20}, {12, 20}}, {7, {20, 12}, {20, 28}}, {8, {20, 27}, {20, 12}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        const auto image = paint (40, 40, c.gesture);
        EXPECT_TRUE (inked (image, 20, 20)); // the dot
        EXPECT_TRUE (inked (image, c.head.x, c.head.y));
        EXPECT_FALSE (inked (image, c.opposite.x, c.opposite.y));
    }
}

TEST (GestureGlyphs, TouchUnknownAndClippedDrawNothing)
{
    for (int gesture : {0, 9, -1})
        EXPECT_TRUE (inkBounds (paint (40, 40, gesture)).isEmpty()) << gesture;

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    // With nothing left to draw in, even gesture 1, which has a glyph, must leave the image blank.
    g.reduceClipRegion (juce::Rectangle<int>());
    drawGestureGlyph (g, image.getBounds(), 1, juce::Colours::red);
    EXPECT_TRUE (inkBounds (image).isEmpty());
}
