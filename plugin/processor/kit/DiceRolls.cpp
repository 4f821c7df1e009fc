#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/TextLines.h"
#include "plugin/processor/PluginProcessor.h"

namespace
{
/** The dice pool's view of the processor: its own instruments, undo manager and sample types. */
class ProcessorRollTarget final : public klom::DicePool::RollTarget
{
public:
    explicit ProcessorRollTarget (PluginProcessor& p)
        : processor (p)
    {
    }

    juce::ValueTree findOwnSoundSource (const juce::String& id) override
    {
        return processor.findInstrumentGroup (processor.ownPluginNode(), id);
    }

    juce::UndoManager* rollUndoManager() override { return &processor.undoManager; }

    juce::String sampleTypeOf (const juce::File& file) override { return processor.sampleTypes.typeFor (file).type; }

private:
    PluginProcessor& processor;
};

juce::StringArray withoutLineBreaksOrTabs (const juce::StringArray& paths)
{
    juce::StringArray kept;

    for (const auto& path : paths)
        if (!path.containsAnyOf ("\r\n\t"))
            kept.add (path);

    return kept;
}

/** The text of "rollSource.txt", with "\n" line ends. */
juce::String rollSourceText (const klom::RollSource& source)
{
    juce::String text;
    text << "mode\t" << (source.mode == klom::RollSource::sampleFolders ? "folders" : "saved kits") << "\n";
    text << "instruments\t" << (source.instruments ? "1" : "0") << "\n";
    text << "list\t1\n";

    for (const auto& folder : source.folders)
        text << (source.foldersOff.contains (folder) ? "folderoff\t" : "folder\t") << folder << "\n";

    return text;
}
} // namespace

void PluginProcessor::rollInstrumentSounds (const juce::String& id)
{
    if (rollSource.mode == klom::RollSource::sampleFolders)
    {
        ProcessorRollTarget target (*this);
        dicePool.roll (target, id);
        return;
    }

    auto source = findInstrumentGroup (ownPluginNode(), id);

    if (!source.isValid())
        return;

    if (const auto preset = klom::kits::pickOtherKitPreset (source, klom::threadRandom()); preset.isValid())
        klom::kits::applyKitPreset (source, preset, &undoManager);
}

void saveRollSource (PluginProcessor& processor, const klom::RollSource& wanted)
{
    // A folder path with a line break or a tab cannot stand on one line of the
    // file (it would read back as other lines), so such folders are dropped
    // from the setting as a whole and memory never differs from the file.
    auto source = wanted;
    source.folders = withoutLineBreaksOrTabs (source.folders);
    source.foldersOff = withoutLineBreaksOrTabs (source.foldersOff);

    if (source == processor.rollSource)
        return;

    processor.rollSource = source;

    // A failed write leaves the setting in memory as it is.
    klom::replaceFileThroughHiddenTemporary (klom::userDataFolder().getChildFile (klom::RollSource::fileName),
                                             rollSourceText (source).replace ("\n", "\r\n"));

    processor.dicePool.setConfig (source);
    processor.rollSourceChanged.sendChangeMessage();
}
