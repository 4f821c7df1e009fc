/*
 * Copies the quantize settings held by the plug-in's own node to the quantizers of its groups and
 * pads. The grid is one property, 16 when absent; speed and the forced-off state come from the
 * modifiers read from the same node. One method refreshes the direct children, the other just the
 * group that holds a given instrument, and both write through the undo manager inside a session
 * edit.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/placement/QuantizerSync.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

// A linear search in which the first match wins; an unknown id gives an invalid tree. A missing id
// property reads as an empty string, so an empty id matches an instrument without one.
juce::ValueTree PluginProcessor::findInstrumentGroup (const juce::ValueTree& plugin, const juce::String& id) const
{
    for (const auto& source : klom::instrumentsOf (plugin))
        if (source.getProperty (TF::id).toString() == id)
            return source;

    return {};
}

int PluginProcessor::surfaceQuantizeGrid() const { return ownPluginNode().getProperty (klom::IDs::quantizeGrid, 16); }

int PluginProcessor::surfaceQuantizeSpeed() const { return klom::quantizeModifiersOf (ownPluginNode()).speed; }

bool PluginProcessor::quantizeForcedOff() const { return klom::quantizeModifiersOf (ownPluginNode()).forceOff; }

void PluginProcessor::applyQuantizeToTree()
{
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    const ScopedSessionEdit scope (*this);
    const int grid = plugin.getProperty (klom::IDs::quantizeGrid, 16);
    const auto modifiers = klom::quantizeModifiersOf (plugin);

    for (auto child : plugin)
    {
        if (child.hasType (TF::GROUP))
            klom::applyGroupQuantizer (child, grid, modifiers, &undoManager);
        else if (child.hasType (TF::PAD))
        {
            // -1 stands for a pad without a grid of its own: under a plug-in grid of 16, a pad
            // storing 8 gets 8 and a pad storing nothing gets 16.
            const int own = child.getProperty (klom::IDs::quantizeGrid, -1);
            klom::applyPadQuantizer (child, own != -1 ? own : grid, modifiers, &undoManager);
        }
    }
}

void PluginProcessor::syncInstrumentQuantizer (const juce::String& instrumentId)
{
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    for (auto group : plugin)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

        // Groups without a sound source are passed over, and the first group with the id ends the
        // search.
        if (!source.isValid() || source.getProperty (TF::id).toString() != instrumentId)
            continue;

        const ScopedSessionEdit scope (*this);
        klom::applyGroupQuantizer (group, plugin.getProperty (klom::IDs::quantizeGrid, 16),
                                   klom::quantizeModifiersOf (plugin), &undoManager);
        return;
    }
}
