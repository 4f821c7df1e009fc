/*
 * Renders widgets through one look-and-feel into off-screen canvases or images and compares single
 * pixels with the expected colours. Buttons and toggles are painted as whole components, which
 * lets JUCE pass their state to the look; sliders, scrollbars, text fields and combo boxes are
 * drawn by calling the look's methods directly with chosen geometry. The first test pins the
 * colour table and the shared font that the widgets draw from.
 */
#include "ui_toolkit/windows/WindowLookAndFeel.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
// The canvas has the component's own size, so pixel positions in the tests are the component's
// local coordinates.
template <typename ComponentType>
vq_test::Canvas render (ComponentType& component)
{
    vq_test::Canvas canvas (component.getWidth(), component.getHeight());
    canvas.paint ([&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
    return canvas;
}
} // namespace

TEST (WindowLookAndFeel, SetsThePaletteAndOneFont)
{
    WindowLookAndFeel look;
    struct Entry
    {
        int id;
        juce::uint32 argb;
    };
    // Each entry pairs a raw JUCE colour id with its ARGB value; a mismatch prints the id in hex,
    // as written here.
    for (const auto& e : std::vector<Entry>{
             {0x1000281, 0xFFFFFFFF}, {0x1000280, 0x00000000}, {0x1000282, 0xFF404040}, {0x1001400, 0xFFFFFFFF},
             {0x1001500, 0x00000000}, {0x1001600, 0xFF2563EB}, {0x1001700, 0xFF404040}, {0x1006502, 0xFFFFFFFF},
             {0x1006503, 0xFF7F7F7F}, {0x1000200, 0xFF141414}, {0x1000201, 0xFFFFFFFF}, {0x1000205, 0xFF404040},
             {0x1000206, 0xFF2563EB}, {0x1000202, 0x662563EB}, {0x1000203, 0xFFFFFFFF}, {0x1000204, 0xFFFFFFFF},
             {0x1002800, 0xFF141414}, {0x1002810, 0xFF404040}, {0x1002820, 0xFFFFFFFF}, {0x1000B00, 0xFF141414},
             {0x1000A00, 0xFFFFFFFF}, {0x1000C00, 0xFF404040}, {0x1000D00, 0xFF141414}, {0x1000E00, 0xFFB0B0B0},
             {0x1000F00, 0xFF2563EB}, {0x1000700, 0xFF141414}, {0x1000600, 0xFFFFFFFF}, {0x1000601, 0xFF7F7F7F},
             {0x1000900, 0xFF2563EB}, {0x1000800, 0xFFFFFFFF}, {0x1000400, 0xFF8D8D8D}})
        EXPECT_EQ (look.findColour (e.id).getARGB(), e.argb) << std::hex << e.id;

    EXPECT_FLOAT_EQ (look.font.getHeight(), 14.0f);
    juce::ComboBox box;
    EXPECT_EQ (look.getComboBoxFont (box), look.font);
    EXPECT_EQ (look.getPopupMenuFont(), look.font);
}

TEST (WindowLookAndFeel, DrawsButtonsOutlinedAndDimmedInsideADisabledParent)
{
    WindowLookAndFeel look;
    juce::Component parent;
    // The button gets its look by inheritance from the parent. Setting a look does not hand over
    // ownership, so `look` is declared first and outlives both components.
    parent.setLookAndFeel (&look);
    juce::TextButton button ("GO");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 80, 30);

    auto enabled = render (button);
    // The expected colour borrows the pixel's own alpha, so this pins the outline's colour
    // whatever its edge coverage.
    EXPECT_EQ (enabled.at (40, 0),
               enabled.filledWith (juce::Colour (0xFF404040)).withAlpha (enabled.at (40, 0).getAlpha()));
    EXPECT_TRUE (enabled.untouched (20, 15)) << "no fill at rest";
    EXPECT_GT (enabled.countPixels ([] (juce::Colour c) { return c == juce::Colour (0xFFB0B0B0); }), 5) << "text";

    // The button's own flag stays on; JUCE counts a component as disabled as soon as a parent is.
    parent.setEnabled (false);
    auto disabled = render (button);
    EXPECT_LT (disabled.at (40, 0).getAlpha(), enabled.at (40, 0).getAlpha()) << "outline at alpha 0x80";
    EXPECT_EQ (disabled.countPixels ([] (juce::Colour c) { return c == juce::Colour (0xFFB0B0B0); }), 0);
    // Disabled text is an opaque darker grey, 0x59 per channel against 0xB0 when enabled.
    EXPECT_GT (disabled.countPixels ([] (juce::Colour c) { return c == juce::Colour (0xFF595959); }), 5);
    parent.setLookAndFeel (nullptr);
}

TEST (WindowLookAndFeel, TogglesShowOnOrOffInsteadOfTheirText)
{
    WindowLookAndFeel look;
    juce::ToggleButton toggle ("Loop");
    toggle.setLookAndFeel (&look);
    toggle.setBounds (0, 0, 60, 24);

    auto off = render (toggle);
    // Row 3 lies below the outline and above the centred text, so it shows the plain fill.
    EXPECT_EQ (off.at (30, 3), juce::Colour (0xFF141414));
    EXPECT_EQ (off.at (30, 0).getRed(), 0x40) << "outline";

    toggle.setToggleState (true, juce::dontSendNotification);
    auto on = render (toggle);
    EXPECT_EQ (on.at (30, 3), juce::Colour (0xFF2563EB));
    // The blue is (37, 99, 235), and brightening divides each channel's distance from 255 by 1.2:
    // 255 - 218 / 1.2 = 73, 255 - 156 / 1.2 = 125, 255 - 20 / 1.2 = 238.
    EXPECT_EQ (on.at (30, 0), on.filledWith (juce::Colour (73, 125, 238)).withAlpha (on.at (30, 0).getAlpha()))
        << "outline in the blue brightened by 1.2";
    EXPECT_GT (on.countPixels ([] (juce::Colour c) { return c == juce::Colour (0xFFFFFFFF); }), 5) << "\"on\" in white";
    toggle.setLookAndFeel (nullptr);
}

TEST (WindowLookAndFeel, SlidersDrawATrackFromTheirYAndTheThumbAtHalfHeight)
{
    WindowLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    juce::Slider slider;
    {
        // The inner scope ends the graphics context before any pixel is read.
        juce::Graphics g (image);
        // y = 20, height 40: track at 20 + 20 - 1 = 39; the thumb's centre at 20 (half height, y not added).
        look.drawLinearSlider (g, 10, 20, 180, 40, 100.0f, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider);
    }
    // The slider position 100 splits the track: x = 50 is in the filled part, x = 150 in the rest.
    // Row 40 is still track and row 41 is free.
    EXPECT_EQ (image.getPixelAt (50, 39), juce::Colour (0xFF2563EB));
    EXPECT_EQ (image.getPixelAt (150, 40), juce::Colour (0xFF404040));
    EXPECT_TRUE (image.getPixelAt (150, 41).isTransparent());
    EXPECT_EQ (image.getPixelAt (100, 20), juce::Colour (0xFFFFFFFF)) << "thumb centred at height / 2";
    // Row 36 is between the thumb's lower edge at 30 and the track at 39, so the two do not touch.
    EXPECT_TRUE (image.getPixelAt (100, 36).isTransparent()) << "thumb spans 10..30";
}

TEST (WindowLookAndFeel, ScrollbarThumbFieldOutlineAndComboChevron)
{
    WindowLookAndFeel look;
    juce::ScrollBar bar (true);

    struct Case
    {
        bool over, down;
        juce::uint32 colour;
    };
    for (const auto& c :
         std::vector<Case>{{false, false, 0xFF8D8D8D}, {true, false, 0xFFB0B0B0}, {true, true, 0xFFFFFFFF}})
    {
        // A fresh transparent image for each case keeps one thumb colour from showing through in
        // the next.
        juce::Image image (juce::Image::ARGB, 10, 100, true);
        {
            juce::Graphics g (image);
            look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, c.over, c.down);
        }
        // The thumb starts at 20 and is 40 long, so it covers 20..60: row 40 is its middle and row
        // 10 is above it.
        EXPECT_EQ (image.getPixelAt (5, 40).getARGB(), c.colour);
        EXPECT_TRUE (image.getPixelAt (5, 10).isTransparent()) << "no track";
        EXPECT_TRUE (image.getPixelAt (0, 40).isTransparent()) << "1 px free at the side";
    }

    juce::TextEditor field;
    field.setSize (100, 24);
    juce::Image outline (juce::Image::ARGB, 100, 24, true);
    {
        juce::Graphics g (outline);
        // The fill has to come first, or it would cover the outline.
        look.fillTextEditorBackground (g, 100, 24, field);
        look.drawTextEditorOutline (g, 100, 24, field);
    }
    EXPECT_EQ (outline.getPixelAt (50, 12), juce::Colour (0xFF141414));
    EXPECT_EQ (outline.getPixelAt (50, 0).getRed(), 0x40) << "unfocused outline";

    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setSize (120, 30);
    juce::Image combo (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (combo);
        look.drawComboBox (g, 120, 30, false, 0, 0, 0, 0, box);
    }
    EXPECT_EQ (combo.getPixelAt (50, 15), juce::Colour (0xFF141414));
    // A 1 px line centred on the box's edge covers half of row 0, which leaves an even mix of
    // outline and fill.
    EXPECT_EQ (combo.getPixelAt (50, 0), juce::Colour (0xFF404040).interpolatedWith (juce::Colour (0xFF141414), 0.5f))
        << "half-pixel outline";
    // With w = 120 and m = 30 / 2 = 15 the tip is at (100, 18), so the sample sits in the row just
    // above it. The loose brightness limit allows for antialiasing.
    EXPECT_GT (combo.getPixelAt (100, 17).getBrightness(), 0.3f) << "chevron's tip at (w - 20, m + 3)";
    box.setLookAndFeel (nullptr);
}
