#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

namespace
{
// The widget attribute through which the onboarding lesson tells the editor how far it got.
const juce::Identifier cue ("cue");
const juce::String lessonComplete ("complete");

/** Nodes whose changes stay inside one sound source's engine. */
bool isKitNode (const juce::ValueTree& node)
{
    return node.hasType (klom::SoundIDs::SOUND) || node.hasType (klom::SoundIDs::KIT) ||
           node.hasType (klom::IDs::MACROS) || node.hasType (klom::IDs::MACRO) || node.hasType (klom::IDs::MAPPING);
}

juce::ValueTree enclosingSoundSource (const juce::ValueTree& node)
{
    for (auto n = node; n.isValid(); n = n.getParent())
        if (n.hasType (TF::SOUND_SOURCE))
            return n;

    return {};
}
} // namespace

void PluginProcessor::SessionStateListener::markDirtyForOwnEdit (const juce::ValueTree& tree)
{
    // A preset being laid out is not an edit of the user's.
    if (owner.surfaceRebuilding || owner.isDirty())
        return;

    for (auto node = tree; node.isValid(); node = node.getParent())
    {
        if (node.hasType (TF::PLUGIN))
        {
            if (owner.isOwnPluginNode (node))
                owner.exchangeDirty (true);

            return;
        }
    }
}

void PluginProcessor::SessionStateListener::valueTreePropertyChanged (juce::ValueTree& tree,
                                                                      const juce::Identifier& property)
{
    markDirtyForOwnEdit (tree);

    if (tree.hasType (TF::SOUND_SOURCE))
    {
        owner.loadSoundSource (tree);
        return;
    }

    if (isKitNode (tree))
    {
        if (const auto source = enclosingSoundSource (tree); source.isValid())
            owner.loadSoundSource (source);

        return;
    }

    if (tree.hasType (TF::PLUGIN) && property == TF::peerUuid)
    {
        owner.triggerAsyncUpdate();
        return;
    }

    if (property == cue && owner.isUnderOwnPlugin (tree))
    {
        const auto value = tree.getProperty (property).toString();

        if (value == lessonComplete)
        {
            owner.lessonCompleted = true;
            // Not inside this callback: the lesson's end removes the very widgets
            // whose change is being told.
            owner.callOnTimer ([&processor = owner] { processor.finishOnboardingLesson(); });
        }

        if (owner.lessonCueHook)
            owner.lessonCueHook (value);
    }
}

void PluginProcessor::SessionStateListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    markDirtyForOwnEdit (parent);

    if (child.hasType (TF::SOUND_SOURCE))
    {
        owner.loadSoundSource (child);
        return;
    }

    if (const auto source = enclosingSoundSource (parent); source.isValid() && isKitNode (child))
    {
        owner.loadSoundSource (source);
        return;
    }

    // One full load for any number of additions before it runs.
    owner.triggerAsyncUpdate();
}

void PluginProcessor::SessionStateListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    markDirtyForOwnEdit (parent);

    if (child.hasType (TF::SOUND_SOURCE))
    {
        owner.retireUnusedEngine (child);
        return;
    }

    if (const auto source = enclosingSoundSource (parent); source.isValid() && isKitNode (child))
        owner.loadSoundSource (source);
}

void PluginProcessor::SessionStateListener::valueTreeParentChanged (juce::ValueTree&)
{
    if (owner.isHandlingRoomMessage())
        owner.triggerAsyncUpdate();
    else
        owner.loadSamplers();
}

void PluginProcessor::SessionStateListener::valueTreeRedirected (juce::ValueTree&)
{
    // A whole map from the room: one load of the samplers for all that came in
    // this turn of the message loop.
    if (owner.isHandlingRoomMessage())
        owner.triggerAsyncUpdate();
    else
        owner.loadSamplers();
}
