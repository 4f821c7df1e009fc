#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/files/DataFolders.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

void PluginProcessor::removeSoundSource (juce::ValueTree tree)
{
    const ScopedSessionEdit scope (*this);

    auto soundSource = klom::findChildOfTypeRecursively (tree, TF::SOUND_SOURCE);

    if (auto parent = tree.getParent(); parent.isValid())
        parent.removeChild (tree, &undoManager);

    // The sends aimed at the sound source are removed by the pad mapping edits,
    // once they exist.

    if (!soundSource.isValid())
        return;

    if (auto parent = soundSource.getParent(); parent.isValid())
        parent.removeChild (soundSource, &undoManager);

    retireUnusedEngine (soundSource);
}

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
        const std::lock_guard lock (enginesLock);
        removeEndpoint (id);
        engines.erase (id);
    }

    applySoloState();
}

juce::File PluginProcessor::factoryPresetFile (const juce::String& name) const
{
    return klom::factoryPresetsFolder().getChildFile (name + ".preset");
}

void PluginProcessor::loadFactoryPreset (const juce::String& name)
{
    if (const auto file = factoryPresetFile (name); file.existsAsFile())
        loadPresetFile (file);
}
