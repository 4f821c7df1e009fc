#pragma once

#include "plugin/editor/playfield/EditOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** An instrument's pads seen from above: the thumbnail its inspector rows
    draw, the centre a duplicate or a replacement is placed around, and the
    key that orders instrument rows. */
namespace klom
{
/** The centre of the instrument's pads among the surface's pad entries (map
    units): the first entry found starts the box whatever its size, each later
    one with a size widens it (or replaces a box without one). Absent when
    the instrument has no pad. */
std::optional<juce::Point<float>> instrumentCentre (const std::vector<EditOverlay::PadEntry>& pads,
                                                    const juce::String& instrumentId);

/** Draws the pads of the instrument's group, scaled to fit the area, centred
    and set on its bottom edge, in the instrument's lifted colour: every pad
    filled faintly and outlined, or with a highlight (0 or more) only that pad
    filled and the others outlined faintly. Nothing without a pad of size. */
void paintPadMap (juce::Graphics& g, juce::Rectangle<int> area, const juce::ValueTree& soundSource, int highlightPadId);

/** The index in the order of the id of the group's first `SOUND_SOURCE`
    (depth first), exact text; -1 when it is not listed or there is none. */
int instrumentOrderIndex (const juce::StringArray& order, const juce::ValueTree& group);
} // namespace klom
