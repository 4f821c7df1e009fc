// The least of the kit model's edit frame that a new session needs: the named
// undoable edit, the removal of an instrument's sound source, and factory
// presets by name.

#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/files/DataFolders.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;
} // namespace

void PluginProcessor::runEditTransaction (const juce::String& name, const std::function<void()>& edit)
{
    undoManager.beginNewTransaction (name);

    {
        const ScopedSessionEdit scope (*this);
        edit();
    }

    // Whatever is recorded after the edit must never join its transaction.
    undoManager.beginNewTransaction();
}

void PluginProcessor::removeSoundSource (juce::ValueTree tree)
{
    const ScopedSessionEdit scope (*this);
    auto source = klom::findChildOfTypeRecursively (tree, TF::SOUND_SOURCE);

    if (auto parent = tree.getParent(); parent.isValid())
        parent.removeChild (tree, &undoManager);

    if (!source.isValid())
        return;

    if (auto parent = source.getParent(); parent.isValid())
        parent.removeChild (source, &undoManager);

    retireUnusedEngine (source);
}

void PluginProcessor::retireUnusedEngine (const juce::ValueTree& soundSource)
{
    const auto id = soundSource[TF::id].toString();
    bool stillUsed = false;

    forEachSoundSourceNode (
        [&] (const juce::ValueTree& node)
        {
            if (node[TF::id].toString() == id)
                stillUsed = true;
        });

    if (stillUsed)
        return;

    const std::lock_guard lock (enginesLock);

    if (const auto found = engines.find (id); found != engines.end())
    {
        removeEndpoint (id);
        engines.erase (found);
    }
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
