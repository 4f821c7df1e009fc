/*
 * Checks the pixels that the room preview paints for a list of pads. Each test builds a PADS tree
 * with previewPad and contentOf, paints it on a small canvas and samples points whose colours
 * follow from the scale. They cover fitting and centring, the wash of unfilled pads, borders and
 * corners, and input that must leave the canvas empty.
 */
#include "vq_touchfield/preview/RoomPreviewPainting.h"
#include "vq_touchfield/IDs.h"

#include "ui_toolkit/Pixels.h"

#include <gtest/gtest.h>

namespace IDs = vq_touchfield::IDs;
namespace room_preview = vq_touchfield::room_preview;

namespace
{
// Stores the rectangle in pad units, not pixels. Entries in more are set last, so they would also
// override the geometry.
juce::ValueTree previewPad (juce::Rectangle<float> r,
                            std::initializer_list<std::pair<juce::Identifier, juce::var>> more = {})
{
    juce::ValueTree pad (IDs::PAD);
    pad.setProperty (IDs::x, r.getX(), nullptr);
    pad.setProperty (IDs::y, r.getY(), nullptr);
    pad.setProperty (IDs::width, r.getWidth(), nullptr);
    pad.setProperty (IDs::height, r.getHeight(), nullptr);

    for (const auto& [name, value] : more)
        pad.setProperty (name, value, nullptr);

    return pad;
}

juce::ValueTree contentOf (std::initializer_list<juce::ValueTree> pads)
{
    juce::ValueTree content (IDs::PADS);

    for (const auto& pad : pads)
        content.appendChild (pad, nullptr);

    return content;
}
} // namespace

TEST (RoomPreviewPainting, FitsThePadsUnionIntoTheAreaAndCentresIt)
{
    // The union is one unit square; in a 100 x 50 area it becomes 50 x 50, centred.
    const auto content = contentOf ({previewPad ({0.0f, 0.0f, 0.5f, 0.5f}, {{IDs::bgColour, "ffff0000"}}),
                                     previewPad ({0.5f, 0.5f, 0.5f, 0.5f}, {{IDs::bgColour, "ff0000ff"}})});
    vq_test::Canvas canvas (100, 50);
    canvas.paint ([&] (juce::Graphics& g) { room_preview::paint (g, content, {0.0f, 0.0f, 100.0f, 50.0f}); });

    EXPECT_EQ (canvas.paintedArea(), juce::Rectangle<int> (25, 0, 50, 50));
    // At 50 px per unit and an offset of 25, the red pad covers x 25 to 50 and y 0 to 25, and the
    // blue one x 50 to 75 and y 25 to 50. Both samples lie near the centres, clear of the
    // outlines.
    EXPECT_EQ (canvas.at (37, 12), juce::Colour (0xffff0000));
    EXPECT_EQ (canvas.at (62, 37), juce::Colour (0xff0000ff));
    EXPECT_TRUE (canvas.untouched (62, 12));                   // between the two pads
    EXPECT_EQ (canvas.at (25, 12), juce::Colour (0xffffffff)); // the outline, white by default, 1 px
    EXPECT_EQ (canvas.at (26, 12), juce::Colour (0xffff0000));
}

TEST (RoomPreviewPainting, AnUnfilledPadIsWashedWithAQuarterOfItsOutline)
{
    // The wash keeps the outline's colour and takes a quarter of its alpha: 0x80 becomes 0x20, and
    // 0xff becomes 0x40 after rounding. A background with zero alpha counts as unfilled, just like
    // a missing one.
    const struct
    {
        juce::ValueTree pad;
        juce::Colour centre;
    } cases[] = {
        {previewPad ({0.0f, 0.0f, 1.0f, 1.0f}, {{IDs::colour, "8000ff00"}, {IDs::bgColour, "00ff0000"}}),
         juce::Colour (0x2000ff00)},
        {previewPad ({0.0f, 0.0f, 1.0f, 1.0f}, {{IDs::colour, "ff00ff00"}}), juce::Colour (0x4000ff00)},
        {juce::ValueTree (IDs::PAD), juce::Colour (0x40ffffff)}, // every property missing: the defaults
    };

    for (const auto& c : cases)
    {
        vq_test::Canvas canvas (40, 40);
        canvas.paint (
            [&] (juce::Graphics& g) {
                room_preview::paint (g, contentOf ({c.pad}), {0.0f, 0.0f, 40.0f, 40.0f});
            });
        // The centre of the 40 px square is far from the outline, so the wash alone is measured.
        EXPECT_EQ (canvas.at (20, 20), canvas.filledWith (c.centre)) << c.pad.toXmlString();
    }
}

TEST (RoomPreviewPainting, BordersAndCornersScaleWithThePreview)
{
    // Border 0.1 of a unit in a 40 px square: 4 px of outline; corner 0.25: 10 px rounding.
    const auto content = contentOf ({previewPad (
        {0.0f, 0.0f, 1.0f, 1.0f},
        {{IDs::colour, "ffffffff"}, {IDs::bgColour, "ff000000"}, {IDs::border, 0.1}, {IDs::corner, 0.25}})});
    vq_test::Canvas canvas (40, 40);
    canvas.paint ([&] (juce::Graphics& g) { room_preview::paint (g, content, {0.0f, 0.0f, 40.0f, 40.0f}); });

    // The outline fills rows 0 to 3, so rows 1 and 3 are white and row 5 already shows the
    // background. Column 20 is clear of the rounded corners.
    EXPECT_EQ (canvas.at (20, 1), juce::Colour (0xffffffff));
    EXPECT_EQ (canvas.at (20, 3), juce::Colour (0xffffffff));
    EXPECT_EQ (canvas.at (20, 5), juce::Colour (0xff000000));
    EXPECT_TRUE (canvas.untouched (0, 0)); // cut off by the corner
    // With a radius of 10 px, even the inner edge of this pixel is about 11.3 px from the corner's
    // centre at (10, 10), so the curve leaves it out entirely.
    EXPECT_TRUE (canvas.untouched (1, 1));
}

TEST (RoomPreviewPainting, NothingIsDrawnWithoutSize)
{
    // A zero width, a negative height, a list without pads and an invalid tree: none of them gives
    // a union that could be scaled.
    const juce::ValueTree cases[] = {
        contentOf ({previewPad ({0.2f, 0.2f, 0.0f, 0.5f}), previewPad ({0.2f, 0.2f, 0.5f, -1.0f})}),
        contentOf ({}),
        juce::ValueTree(),
    };

    for (const auto& c : cases)
    {
        vq_test::Canvas canvas (20, 20);
        canvas.paint ([&] (juce::Graphics& g) { room_preview::paint (g, c, {0.0f, 0.0f, 20.0f, 20.0f}); });
        EXPECT_TRUE (canvas.paintedArea().isEmpty()) << c.toXmlString();
    }

    vq_test::Canvas canvas (20, 20);
    canvas.paint (
        [&] (juce::Graphics& g) {
            // Here the pad has a size but the target area has no width, which must draw nothing
            // either.
            room_preview::paint (g, contentOf ({previewPad ({0, 0, 1, 1})}), {5.0f, 5.0f, 0.0f, 10.0f});
        });
    EXPECT_TRUE (canvas.paintedArea().isEmpty());
}
