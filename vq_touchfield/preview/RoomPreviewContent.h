#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield::room_preview
{
/** What a room shows to peers of other rooms before they join it: the outline
    of every visible pad of its map, as PADS with one PAD per pad, stacked as
    the field stacks them (by plug-in, group z-order, z-order, widget id), each
    with only the drawn properties its source pad has. */
juce::ValueTree makeContent (const juce::ValueTree& sessionMap);
} // namespace vq_touchfield::room_preview
