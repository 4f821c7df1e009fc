#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <utility>
#include <vector>

/** Pad tags: the number that names the gesture layer of a pad playing a note,
    so that the sounds one pad gesture layer plays replace each other. */
namespace klom::pad_tags
{
/** 64 × widgetId + 65 + 8 × kind + layer, for gesture kind 0 (Touch), 1 (the
    four edges) or 2 (the four shakes) and the layer limited to 0..7. The
    widget id comes from the room, so the sum is taken in 64 bits and limited
    to the int range; a missing or unreadable id counts 0. */
int tagFor (const juce::var& widgetId, int gesture, int layer);

/** (note, tag) over the group's pads in child order, gestures 0 to 8 and their
    layers in order; the first pad gesture layer that plays a note keeps it,
    so each note appears once. */
std::vector<std::pair<int, int>> tagListOf (const juce::ValueTree& group);

/** The same as a map from note to tag. */
std::map<int, int> tagsOf (const juce::ValueTree& group);

/** True when the map holds exactly the list's pairs. */
bool sameTags (const std::vector<std::pair<int, int>>& list, const std::map<int, int>& tags);
} // namespace klom::pad_tags
