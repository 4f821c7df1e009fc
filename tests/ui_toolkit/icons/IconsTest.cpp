/*
 * Checks the icon table and the drawing built on it by painting real icons onto small canvases and
 * reading the pixels back. Icons are painted through drawn(), the die straight through drawDie(),
 * and the tests then compare whole images, count covered pixels or sum the alpha of one row. Path
 * geometry is checked separately, in the 24 unit square the icons are defined in. The canvases
 * start transparent, so alpha alone tells what was painted.
 */
#include "ui_toolkit/icons/Icons.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
// Has to list every key of iconTable(): the first test looks up each of these names and compares
// the table's size with 46, so a new icon needs an entry here and a higher count there.
const char* const allNames[] = {"undo",     "redo",    "save",     "folder",   "home",   "chevL",   "chevR",    "chevD",
                                "chevU",    "up",      "gear",     "expand",   "shrink", "speaker", "mute",     "grid",
                                "snapGrid", "lines",   "list",     "refresh",  "close",  "help",    "plus",     "lock",
                                "unlock",   "sun",     "zoomIn",   "zoomOut",  "fit",    "wave",    "flatWave", "box",
                                "stack",    "gesture", "browsers", "eye",      "eyeOff", "dice",    "unlink",   "link",
                                "grip",     "dots",    "usb",      "listDots", "knob",   "wifi"};

vq_test::Canvas drawn (const juce::String& name, juce::Rectangle<float> area, int width = 40, int height = 40)
{
    vq_test::Canvas canvas (width, height);
    canvas.paint (
        [&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            drawIcon (g, name, area);
        });
    return canvas;
}

// Loops over the size of a alone, so both canvases must have the same dimensions.
bool sameImage (const vq_test::Canvas& a, const vq_test::Canvas& b)
{
    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
            if (a.at (x, y) != b.at (x, y))
                return false;
    return true;
}

// Antialiased edge pixels count by their share, so the sum divided by 255 is the painted width in
// pixels, even when it is a fraction.
int alphaSumOfRow (const vq_test::Canvas& canvas, int y)
{
    int sum = 0;
    for (int x = 0; x < canvas.image.getWidth(); ++x)
        sum += canvas.at (x, y).getAlpha();
    return sum;
}
} // namespace

TEST (Icons, AllFortySixNamesDrawInsideTheirSquare)
{
    EXPECT_EQ (iconTable().size(), 46u);

    for (const auto* name : allNames)
    {
        ASSERT_EQ (iconTable().count (name), 1u) << name;
        const auto& path = iconPath (name);
        EXPECT_FALSE (path.isEmpty()) << name;
        EXPECT_TRUE (juce::Rectangle<float> (0.5f, 0.5f, 23.0f, 23.0f).contains (path.getBounds()))
            << name << " " << path.getBounds().toString();

        // At 24 px one unit is one pixel. The 40 px canvas leaves 4 px free at the left and top
        // and 12 px at the right and bottom, where drawing outside the square would show.
        const auto canvas = drawn (name, {4.0f, 4.0f, 24.0f, 24.0f});
        EXPECT_GT (canvas.countPixels ([] (juce::Colour c) { return c.getAlpha() > 0; }), 20) << name;
        EXPECT_TRUE (juce::Rectangle<int> (4, 4, 24, 24).contains (canvas.paintedArea())) << name;
    }
}

TEST (Icons, OnlyTheTwoGlyphsAreFilled)
{
    // Comparing two booleans checks both directions: these two names start with a glyph, and no
    // other name in the table does.
    for (const auto& [name, primitives] : iconTable())
        EXPECT_EQ (primitives.front().kind == IconPrimitive::glyph, name == "gesture" || name == "browsers") << name;

    const auto solid = [] (const vq_test::Canvas& c)
    { return c.countPixels ([] (juce::Colour p) { return p.getAlpha() == 255; }); };

    // A filled glyph covers much of its square; the stroked chevron only its line.
    const auto gesture = drawn ("gesture", {0.0f, 0.0f, 40.0f, 40.0f});
    const auto chevron = drawn ("chevL", {0.0f, 0.0f, 40.0f, 40.0f});
    EXPECT_GT (solid (gesture), 400);
    EXPECT_LT (solid (chevron), 150);

    // Glyphs fit 22 of 24 units around the centre.
    const auto bounds = iconPath ("gesture").getBounds();
    // The longer side is scaled to 22, which leaves one unit free at each end of it.
    EXPECT_NEAR (juce::jmax (bounds.getWidth(), bounds.getHeight()), 22.0f, 0.01f);
    EXPECT_NEAR (bounds.getCentreX(), 12.0f, 0.01f);
    EXPECT_NEAR (bounds.getCentreY(), 12.0f, 0.01f);
}

TEST (Icons, UnknownNamesDrawNothing)
{
    EXPECT_TRUE (iconPath ("no such icon").isEmpty());
    EXPECT_TRUE (drawn ("no such icon", {0.0f, 0.0f, 40.0f, 40.0f}).paintedArea().isEmpty());
    EXPECT_TRUE (drawn ("plus", {0.0f, 0.0f, 0.0f, 0.0f}).paintedArea().isEmpty());
}

TEST (Icons, TheSquareIsCentredOnWholePixels)
{
    // 30 by 20: a 20 px icon 5 px from the left.
    EXPECT_TRUE (sameImage (drawn ("box", {0.0f, 0.0f, 30.0f, 20.0f}), drawn ("box", {5.0f, 0.0f, 20.0f, 20.0f})));
    // 5.5 rounds away from zero to 6.
    EXPECT_TRUE (sameImage (drawn ("box", {0.5f, 0.0f, 30.0f, 20.0f}), drawn ("box", {6.0f, 0.0f, 20.0f, 20.0f})));
    // (30 - 20) / 2 + 0.5 = 5.5. Ruling out 5 as well shows that the comparison notices a shift of
    // one pixel.
    EXPECT_FALSE (sameImage (drawn ("box", {0.5f, 0.0f, 30.0f, 20.0f}), drawn ("box", {5.0f, 0.0f, 20.0f, 20.0f})));
}

TEST (Icons, StrokesAreOnePointSixUnitsWithAFloorOfOnePointTwoPixels)
{
    // "plus" is a vertical and a horizontal line: a row away from the crossing
    // meets only the vertical one, so its coverage is the stroke width.
    const auto at24 = drawn ("plus", {0.0f, 0.0f, 24.0f, 24.0f});
    EXPECT_NEAR (alphaSumOfRow (at24, 8) / 255.0, 1.6, 0.1);

    const auto at12 = drawn ("plus", {0.0f, 0.0f, 12.0f, 12.0f});
    // Half scale alone would give 1.6 * 0.5 = 0.8 px, so the floor of 1.2 applies.
    EXPECT_NEAR (alphaSumOfRow (at12, 3) / 255.0, 1.2, 0.1);

    const auto at36 = drawn ("plus", {0.0f, 0.0f, 36.0f, 36.0f});
    // Above the floor the stroke grows with the icon: 1.6 * 36 / 24 = 2.4 px.
    EXPECT_NEAR (alphaSumOfRow (at36, 12) / 255.0, 2.4, 0.1);
}

TEST (Icons, DiePipsAreHoles)
{
    vq_test::Canvas canvas (48, 48);
    canvas.paint ([] (juce::Graphics& g) { drawDie (g, juce::Colours::white, {0.0f, 0.0f, 48.0f, 48.0f}); });

    // u = 2: face from 6 to 42, pips of diameter 7.2 at 16, 24 and 32.
    for (const int centre : {16, 24, 32})
        EXPECT_EQ (canvas.at (centre, centre).getAlpha(), 0) << centre;
    // The pips run down one diagonal only. This is where a corner pip of the other diagonal would
    // be.
    EXPECT_EQ (canvas.at (32, 16), juce::Colours::white);
    EXPECT_EQ (canvas.at (10, 38), juce::Colours::white);
    EXPECT_EQ (canvas.at (4, 24).getAlpha(), 0);
}
