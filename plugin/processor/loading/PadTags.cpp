/*
 * Gives each note that a group's pads play a number built from widget, gesture kind and layer.
 * readWidgetId() turns whatever the id property holds into 64 bits, tagFor() packs the parts into
 * an int, and tagListOf() collects the pairs in pad order. A caller can check the list against an
 * earlier map with sameTags() and build a new map only when they differ.
 */
#include "plugin/processor/loading/PadTags.h"

#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klom::pad_tags
{
namespace TF = vq_touchfield::IDs;

namespace
{
    juce::int64 readWidgetId (const juce::var& value)
    {
        constexpr auto lowest = std::numeric_limits<juce::int64>::min();
        constexpr auto highest = std::numeric_limits<juce::int64>::max();

        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64)value;

        if (value.isDouble())
        {
            const auto d = (double)value;

            // Infinities go to the matching end of the range; NaN fails both comparisons and gives
            // 0.
            if (!std::isfinite (d))
                return d > 0 ? highest : (d < 0 ? lowest : 0);

            // Beyond these the conversion to 64 bits would be undefined.
            if (d >= 9.2e18)
                return highest;

            if (d <= -9.2e18)
                return lowest;

            return (juce::int64)d;
        }

        if (value.isString())
            return value.toString().getLargeIntValue();

        return 0;
    }

    // Gestures of one kind share their tags: gestures 1 and 4 of a pad give the same number on the
    // same layer.
    int gestureKind (int gesture) { return gesture == 0 ? 0 : (gesture <= 4 ? 1 : 2); }
} // namespace

int tagFor (const juce::var& widgetId, int gesture, int layer)
{
    constexpr juce::int64 intMin = std::numeric_limits<int>::min();
    constexpr juce::int64 intMax = std::numeric_limits<int>::max();

    // Limiting the id to the int range first keeps 64 × id + 88 inside 64 bits;
    // the tag saturates the same way either way.
    const auto id = juce::jlimit (intMin, intMax, readWidgetId (widgetId));
    // Widget 3, gesture 5, layer 2 gives 192 + 65 + 16 + 2 = 275. The part added to 64 × id runs
    // from 65 to 88, a span under 64, so different ids cannot meet until the int range cuts them
    // off.
    const auto tag = 64 * id + 65 + 8 * gestureKind (gesture) + juce::jlimit (0, 7, layer);
    return (int)juce::jlimit (intMin, intMax, tag);
}

std::vector<std::pair<int, int>> tagListOf (const juce::ValueTree& group)
{
    std::vector<std::pair<int, int>> tags;
    const auto claimed = [&tags] (int note)
    { return std::any_of (tags.begin(), tags.end(), [note] (const auto& entry) { return entry.first == note; }); };

    for (const auto& pad : group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        const auto widgetId = pad.getProperty (TF::widgetId, 0);

        for (int gesture = 0; gesture <= 8; ++gesture)
        {
            // Most pads have a gesture or two: the absent ones are not asked for their notes.
            if (!padGestureNode (pad, gesture).getChildWithName (TF::NOTE).isValid())
                continue;

            // The list grows inside the loop, so a note repeated within one layer is caught as
            // well.
            for (const auto& [layer, note] : padLayerNotes (pad, gesture))
                if (!claimed (note))
                    tags.emplace_back (note, tagFor (widgetId, gesture, layer));
        }
    }

    return tags;
}

std::map<int, int> tagsOf (const juce::ValueTree& group)
{
    const auto list = tagListOf (group);
    return {list.begin(), list.end()};
}

bool sameTags (const std::vector<std::pair<int, int>>& list, const std::map<int, int>& tags)
{
    // Equal sizes and every pair found prove equality only because the list holds each note once,
    // as tagListOf() builds it.
    if (list.size() != tags.size())
        return false;

    for (const auto& [note, tag] : list)
        if (const auto found = tags.find (note); found == tags.end() || found->second != tag)
            return false;

    return true;
}
} // namespace klom::pad_tags
