#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The numbered 16-px tiles of the chokes view, shared by the pad and the
    instrument choke columns: the hatched tile of the column's own pad or
    instrument, the other tiles lit while chosen, and the frame that blinks
    when an instrument plays. */
namespace klom
{
/** The own tile: a diagonal hatch at 3-px spacing in the colour at 0x54,
    outlined at 0x54, the label at alpha 0x80 in regular weight. */
void paintOwnChokeTile (juce::Graphics& g, juce::Colour colour, const juce::String& label, juce::Rectangle<float> area);

/** Another tile: filled in the colour while lit (the label in tone 0, bold),
    else outlined (0xE6 hovered, 0x73 not) over a 0x40 fill while hovered. */
void paintChokeTile (juce::Graphics& g, juce::Colour colour, const juce::String& label, juce::Rectangle<float> area,
                     bool lit, bool hovered);

/** Width of the blink frame at a play level (0..1): 1 + 1.5 × level. */
float chokeBlinkWidth (float level);

/** The frame of a tile whose instrument just played, at level 0..1; nothing at 0. */
void paintChokeBlink (juce::Graphics& g, juce::Rectangle<float> area, float level);
} // namespace klom
