/*
 * Checks how Text::arrange fits a text into a rectangle. Each case is arranged once, and the
 * resulting glyphs are read back for their characters, their lines, their bounding box and their
 * height. Empty text and an empty area are checked apart from the table, since the height check
 * needs a first glyph.
 */
#include "vq_touchfield/view/SimpleWidgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
juce::String charactersOf (juce::GlyphArrangement glyphs)
{
    juce::String text;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        text << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    // Spaces are dropped here and from the expected text, so a space lost at a line break does not
    // count as missing text.
    return text.removeCharacters (" ");
}

/** How many lines the glyphs stand on. */
int linesOf (juce::GlyphArrangement glyphs)
{
    // Baselines are rounded to whole pixels, so tiny float differences within a line do not count
    // as further lines.
    std::set<int> baselines;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        baselines.insert (juce::roundToInt (glyphs.getGlyph (i).getBaselineY()));

    return (int)baselines.size();
}
} // namespace

TEST (TextWidget, ShowsItsWholeTextInsideItsAreaOnOneLineWhenItCanElseWrapped)
{
    struct Case
    {
        const char* text;
        juce::Rectangle<float> area;
        int fewestLines, mostLines;
        // Checked both ways: true needs a glyph height within half a pixel of the area's, so 39.5
        // to 40.5 for "KICK", and false needs it to be outside that.
        bool fullHeight;
    };

    const Case cases[]{
        // Fits as it is: one line as high as the widget.
        {"KICK", {0, 0, 300, 40}, 1, 1, true},
        // Too long for its height: a smaller font, still one line.
        {"Four instruments, one pad each.", {10, 20, 620, 60}, 1, 1, false},
        // Narrow and tall: wrapped.
        {"Four instruments, one pad each.", {0, 0, 120, 90}, 2, 5, false},
        {"A B", {0, 0, 40, 80}, 2, 2, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " in " + c.area.toString());
        const auto glyphs = vq_touchfield::Text::arrange (c.text, c.area);

        EXPECT_EQ (charactersOf (glyphs), juce::String (c.text).removeCharacters (" ")) << "nothing cut short";
        EXPECT_TRUE (c.area.expanded (0.5f).contains (glyphs.getBoundingBox (0, -1, false)))
            << glyphs.getBoundingBox (0, -1, false).toString();
        EXPECT_GE (linesOf (glyphs), c.fewestLines);
        EXPECT_LE (linesOf (glyphs), c.mostLines);

        // The font's height, as one glyph stands.
        const auto fontHeight = juce::GlyphArrangement (glyphs).getGlyph (0).getBounds().getHeight();
        EXPECT_EQ (std::abs (fontHeight - c.area.getHeight()) < 0.5f, c.fullHeight) << fontHeight;
    }

    EXPECT_EQ (vq_touchfield::Text::arrange ("", {0, 0, 100, 20}).getNumGlyphs(), 0);
    EXPECT_EQ (vq_touchfield::Text::arrange ("x", {}).getNumGlyphs(), 0);
}
