#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The small pictures of instruments the library draws: a pad's marks for its
    edge gestures, shakes and mapped axes, the pads of an instrument file fitted
    into a card's thumbnail, and an instrument's display colour. Message thread. */
namespace klom::library
{
/** The marks of one pad, read from its `PAD` element. Bits of `edges` and
    `shakes`: 1 up (top), 2 down (bottom), 4 left, 8 right. */
struct PadGlyph
{
    juce::uint8 edges = 0;
    juce::uint8 shakes = 0;
    bool axisX = false;
    bool axisY = false;
    float border = 0.005f;
    float corner = 0.0f;

    bool operator== (const PadGlyph&) const = default;
};

/** The pads of an instrument file in map units, their glyphs, and the union
    of the pads that have a size (empty when none has). */
struct InstrumentPreview
{
    std::vector<juce::Rectangle<float>> pads;
    std::vector<PadGlyph> glyphs;
    juce::Rectangle<float> bounds;
};

PadGlyph padGlyphOf (const juce::ValueTree& pad);

/** The pad's `x`, `y` (default 0), `width`, `height` (default 0.1). */
juce::Rectangle<float> padRectOf (const juce::ValueTree& pad);

/** Widens the bounds by a pad rectangle; a rectangle without positive width
    and height is left out. */
void uniteWithPad (juce::Rectangle<float>& bounds, juce::Rectangle<float> pad);

/** The preview of the `PAD` children of an instrument file's `GROUP`; empty
    for a file that cannot be read. */
InstrumentPreview readPreview (const juce::File& file);

/** Paints a pad's marks into its on-screen rectangle; scale is pixels per map unit. */
void drawPadGlyph (juce::Graphics& g, juce::Colour colour, const PadGlyph& glyph, juce::Rectangle<float> area,
                   float scale);

/** Paints every pad of the preview fitted into the 34 x 30 px box at the point. */
void drawInstrumentGlyph (juce::Graphics& g, const InstrumentPreview& preview, juce::Colour colour,
                          juce::Point<float> topLeft);

/** The colour an instrument is drawn in from its colour text (hex ARGB): tone
    8 without one; an earlier palette's colour moved onto the current palette;
    lifted to read on the dark panels. */
juce::Colour instrumentDisplayColour (const juce::String& colourText);
} // namespace klom::library
