/*
 * Decides whether an instrument still fits into a plugin's limited supply of note and controller
 * numbers, and words the message when it does not. Numbers in use are counted over the plugin and
 * subtracted from fixed pools, then compared with what the instrument's gestures ask for.
 * Everything is computed from the trees passed in, and nothing is changed or reserved.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>

namespace TF = vq_touchfield::IDs;

namespace
{
// The pool sizes match the ranges counted in freeNotesAndControllers, notes 0 to 127 and
// controllers 1 to 119; change them together.
constexpr int notePool = 128;
constexpr int controllerPool = 119;

bool isPlayedGesture (const juce::ValueTree& node)
{
    return node.hasType (TF::TOUCH) || node.hasType (TF::LEFT) || node.hasType (TF::RIGHT) || node.hasType (TF::TOP) ||
           node.hasType (TF::BOTTOM);
}

// With 40 notes and 10 controllers in use, 88 and 109 are left.
std::pair<int, int> freeCounts (const std::pair<int, int>& inUse)
{
    return {std::max (0, notePool - inUse.first), std::max (0, controllerPool - inUse.second)};
}
} // namespace

// Returns the counts in use, not those left; callers pass the result through freeCounts. Numbers
// outside the pools are not counted.
std::pair<int, int> PluginProcessor::freeNotesAndControllers (const juce::ValueTree& plugin) const
{
    const auto used = klom::instrument_placement::collectUsedIds (plugin);
    const auto notes = std::count_if (used.notes.begin(), used.notes.end(), [] (int n) { return n >= 0 && n <= 127; });
    const auto controllers =
        std::count_if (used.controllers.begin(), used.controllers.end(), [] (int c) { return c >= 1 && c <= 119; });
    return {(int)notes, (int)controllers};
}

std::pair<int, int> PluginProcessor::instrumentNeeds (const juce::ValueTree& group) const
{
    std::pair<int, int> needs{0, 0};

    for (const auto& pad : group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        for (const auto& gesture : pad)
        {
            if (!isPlayedGesture (gesture))
                continue;

            // Having the property is what counts, whatever its value: a touch with note, ccx and
            // ccy needs one note and two controllers.
            needs.first += gesture.hasProperty (TF::note) ? 1 : 0;
            needs.second += (gesture.hasProperty (TF::ccx) ? 1 : 0) + (gesture.hasProperty (TF::ccy) ? 1 : 0);
        }
    }

    return needs;
}

bool PluginProcessor::instrumentFits (const juce::ValueTree& plugin, const juce::ValueTree& group,
                                      const juce::ValueTree& replacedGroup) const
{
    auto [freeNotes, freeControllers] = freeCounts (freeNotesAndControllers (plugin));
    const auto [notesNeeded, controllersNeeded] = instrumentNeeds (group);

    // A replaced instrument's numbers come back to the pools.
    if (replacedGroup.isValid())
    {
        // With 3 notes free and 4 coming back, an instrument that needs 6 fits.
        const auto [notesBack, controllersBack] = instrumentNeeds (replacedGroup);
        freeNotes += notesBack;
        freeControllers += controllersBack;
    }

    return freeNotes >= notesNeeded && freeControllers >= controllersNeeded;
}

// Call it only when a pool falls short, since each clause names a short pool and without one the
// sentence has no content. A replaced instrument is not taken into account here.
juce::String PluginProcessor::describeMissingCapacity (const juce::String& name, const juce::ValueTree& plugin,
                                                       const juce::ValueTree& group) const
{
    const auto [freeNotes, freeControllers] = freeCounts (freeNotesAndControllers (plugin));
    const auto [notesNeeded, controllersNeeded] = instrumentNeeds (group);
    juce::StringArray clauses;

    if (freeNotes < notesNeeded)
        clauses.add (juce::String (notesNeeded) + " gesture notes (" + juce::String (freeNotes) + " left)");

    if (freeControllers < controllersNeeded)
        clauses.add (juce::String (controllersNeeded) + " controllers (" + juce::String (freeControllers) + " left)");

    return "Can't add " + name + ": it needs " + clauses.joinIntoString (" and ") + " in this plugin";
}
