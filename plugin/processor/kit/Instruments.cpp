/*
 * Removes and restacks the instruments of the session, sets their output bus and records their
 * saved state. removeInstrument first clears the chokes other instruments aim at the one leaving,
 * then removeSoundSource takes out its nodes and the sends to it, and retireUnusedEngine drops the
 * engine once no node uses the id. Both restackInstrument and stackNewInstrument only work out a
 * target index; applyInstrumentOrder does the move and renumbers the stack.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <utility>

namespace TF = vq_touchfield::IDs;

void PluginProcessor::removeSoundSource (juce::ValueTree tree)
{
    const ScopedSessionEdit scope (*this);

    auto soundSource = klom::findChildOfTypeRecursively (tree, TF::SOUND_SOURCE);
    auto plugin = ownPluginNode();

    if (auto parent = tree.getParent(); parent.isValid())
        parent.removeChild (tree, &undoManager);

    if (!soundSource.isValid())
        return;

    if (plugin.isValid())
        klom::pad_mapping::removeSendsTo (
            plugin, klom::instrument_chokes::soundSourcePrefix + soundSource[TF::id].toString(), &undoManager);

    // The detached tree still holds its sound source, so this takes it out as a second undoable
    // step. Undo runs backwards: the source returns to its parent before the tree returns to the
    // session.
    if (auto parent = soundSource.getParent(); parent.isValid())
        parent.removeChild (soundSource, &undoManager);

    // Has to follow both removals, since it looks for nodes that still carry the id.
    retireUnusedEngine (soundSource);
}

// Two nodes may share an id, so the engine stays until the last of them is gone.
void PluginProcessor::retireUnusedEngine (const juce::ValueTree& soundSource)
{
    const auto id = soundSource.getProperty (TF::id).toString();
    bool stillUsed = false;

    forEachSoundSourceNode (
        [&] (const juce::ValueTree& node)
        {
            if (node.getProperty (TF::id).toString() == id)
                stillUsed = true;
        });

    if (stillUsed)
        return;

    {
        // The endpoint and the engine go under one lock, so no thread holding enginesLock finds
        // only one of them removed. The lock is released before applySoloState.
        const std::lock_guard lock (enginesLock);
        removeEndpoint (id);
        engines.erase (id);
    }

    applySoloState();
}

bool PluginProcessor::removeInstrument (const juce::String& id)
{
    const auto plugin = ownPluginNode();
    auto group = klom::groupOfInstrument (plugin, id);

    if (!group.isValid())
        return false;

    for (const auto& other : klom::instrumentsOf (plugin))
    {
        // Sends inside the group leave together with it.
        if (other.isAChildOf (group))
            continue;

        // The sends come as a vector of their own, so removing them from the tree does not disturb
        // this loop.
        for (auto& send : instrumentChokeSends (other))
            if (chokeSendTarget (send) == id)
                removeChokeSend (send, &undoManager);
    }

    removeSoundSource (group);
    return true;
}

void PluginProcessor::clearChildren (juce::ValueTree tree)
{
    // Counts down because each removal shifts the children after it. Groups take the longer path
    // so that their sends and engines go too.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (child.hasType (TF::GROUP))
            removeSoundSource (child);
        else
            tree.removeChild (child, &undoManager);
    }
}

juce::StringArray PluginProcessor::instrumentOrder() const
{
    juce::StringArray ids;

    for (const auto& entry : instrumentsInStackOrder (ownPluginNode()))
        ids.add (entry.soundSourceId);

    return ids;
}

// Returns whether the position or a stored zOrder changed; an unknown id gives false. Moving A to
// 2 in A, B, C leaves B, C after the erase and B, C, A after the insert.
bool PluginProcessor::applyInstrumentOrder (const juce::String& id, int target)
{
    auto stack = instrumentsInStackOrder (ownPluginNode());
    const auto found = std::find_if (stack.begin(), stack.end(), [&] (const auto& e) { return e.soundSourceId == id; });

    if (found == stack.end())
        return false;

    const int from = (int)std::distance (stack.begin(), found);
    const int to = juce::jlimit (0, (int)stack.size() - 1, target);
    // A copy, because the erase makes the iterator invalid.
    const auto moving = *found;
    stack.erase (found);
    stack.insert (stack.begin() + to, moving);

    bool changed = from != to;
    const ScopedSessionEdit scope (*this);

    // Numbers the whole stack from 0 without gaps, even when the instrument stays where it was. A
    // missing zOrder reads as 0, so writing it on the first entry does not count as a change.
    for (int i = 0; i < (int)stack.size(); ++i)
    {
        auto group = stack[(size_t)i].group;

        if (klom::treeInt (group[TF::zOrder], 0) != i)
            changed = true;

        // A value that already reads as i (also as text, from a restored state) stays as it is.
        if (!group.hasProperty (TF::zOrder) || klom::treeInt (group[TF::zOrder], 0) != i)
            group.setProperty (TF::zOrder, i, &undoManager);
    }

    return changed;
}

void PluginProcessor::restackInstrument (const juce::String& id, int move)
{
    const auto order = instrumentOrder();
    const int i = order.indexOf (id);

    if (i < 0)
        return;

    const int last = order.size() - 1;
    int target = i;

    // 0 goes to the last index, 1 one index up, 2 one index down and 3 to index 0. Steps stop at
    // the ends, and other values do nothing.
    switch (move)
    {
    case 0:
        target = last;
        break;
    case 1:
        target = juce::jmin (i + 1, last);
        break;
    case 2:
        target = juce::jmax (i - 1, 0);
        break;
    case 3:
        target = 0;
        break;
    default:
        return;
    }

    applyInstrumentOrder (id, target);
}

void PluginProcessor::stackNewInstrument (const juce::String& id)
{
    // Reading the pending index also resets it to -1, so it serves one instrument only. Without
    // one the target is the last index; the order already includes the new instrument.
    const int pending = std::exchange (pendingInstrumentStackIndex, -1);
    const int target = pending >= 0 ? pending : instrumentOrder().size() - 1;
    applyInstrumentOrder (id, target);
}

void PluginProcessor::markInstrumentSaved (const juce::String& id)
{
    forEachSoundSourceNode (
        [&] (const juce::ValueTree& node)
        {
            if (node[TF::id].toString() == id)
            {
                const auto fingerprint = klom::instrumentFingerprint (node.getParent().getParent());
                savedInstrumentFingerprints[id] = fingerprint;
                savedInstrumentTexts[id] = fingerprint;
            }
        });
}

void PluginProcessor::setInstrumentOutputBus (const juce::String& id, const juce::var& bus)
{
    // The nodes are collected first so that the tree is not edited while it is being walked.
    std::vector<juce::ValueTree> targets;

    forEachSoundSourceNode (
        [&] (const juce::ValueTree& node)
        {
            if (node[TF::id].toString() == id)
                targets.push_back (node);
        });

    for (auto& node : targets)
        if (klom::treeInt (node[klom::IDs::outputBus], 0) != klom::treeInt (bus, 0))
            node.setProperty (klom::IDs::outputBus, bus, &undoManager);
}

juce::File PluginProcessor::factoryPresetFile (const juce::String& name) const
{
    return klom::factoryPresetsFolder().getChildFile (name + ".preset");
}

void PluginProcessor::loadFactoryPreset (const juce::String& name)
{
    // Callers pass internal names only; a separator or parent step could
    // reach a file outside the factory presets.
    if (name.containsChar ('/') || name.containsChar ('\\') || name.contains (".."))
        return;

    // A name without a preset file is ignored and the current state stays.
    if (const auto file = factoryPresetFile (name); file.existsAsFile())
        loadPresetFile (file);
}
