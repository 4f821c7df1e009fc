#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace klom
{
/** 1-based position of a `PAD` among the `PAD` children of its parent; 0 when
    the parent is not a `GROUP` or the tree is not one of its pads. */
int padNumber (const juce::ValueTree& pad);
} // namespace klom

/** Which sounds of an instrument each pad plays, per gesture: the view the
    choke editors show and toggle. A pad plays a sound when one of its
    gestures has a `NOTE` on the sound's `minNote`. Plain values, computed on
    demand; nothing here changes a tree. */
namespace klom::cuts
{
struct GestureSounds
{
    int gesture = 0;           // 0 to 8
    std::vector<int> soundIds; // in the order of the gesture's notes, repeats kept
};

struct PadRow
{
    int number = 0; // the pad's padNumber
    juce::String label;
    int widgetId = -1;
    std::vector<GestureSounds> gestures; // gestures that play at least one sound, 0 to 8
    std::vector<int> soundIds;           // every sound of the pad once, in order of first appearance
};

/** One row per pad of the group (in child order) that plays a sound of the kit. */
std::vector<PadRow> padRows (const juce::ValueTree& group, const juce::ValueTree& kit);

/** "3 · Kick" for a named pad, "PAD 2" for an unnamed one; the trimmed name
    alone for a pad outside a group, and empty text for neither. */
juce::String padLabel (const juce::ValueTree& pad);
} // namespace klom::cuts
