#include "plugin/model/presets/PresetUiController.h"

#include "plugin/model/presets/PresetFiles.h"

PresetUiController::PresetUiController (juce::File userFolderToUse, juce::File factoryFolderToUse)
    : userFolder (std::move (userFolderToUse))
    , factoryFolder (std::move (factoryFolderToUse))
    , extension (".preset")
{
    rescanPresets();
}

PresetUiController::~PresetUiController() = default;

juce::ValueTree PresetUiController::embedPresetSamples (juce::ValueTree&) { return {}; }

void PresetUiController::importPresetSamples (juce::ValueTree&) {}

juce::String PresetUiController::presetName()
{
    if (!currentFile.has_value())
        return "untitled";

    return currentFile->getFileNameWithoutExtension();
}

void PresetUiController::setPresetDirty (bool value)
{
    dirty.store (value);
    sendActionMessage (dirtyMessage);
}

void PresetUiController::exchangeDirty (bool value)
{
    dirty.store (value);
    sendActionMessage (dirtyMessage);
}

void PresetUiController::loadPresetFile (const juce::File& file)
{
    unsavedName.clear();

    if (file != juce::File() && file.existsAsFile())
    {
        applyPreset (klom::readPresetFile (file));
        currentFile = file;
        setPresetDirty (false);
    }
    else
    {
        currentFile.reset();
        dirty.store (false);
    }

    sendActionMessage (selectedPresetMessage);
}

void PresetUiController::rescanPresets()
{
    presets.clear();

    for (const auto& folder : {factoryFolder, userFolder})
    {
        if (folder == juce::File() || !folder.isDirectory())
            continue;

        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            const auto& file = item.getFile();

            if (file.getFileExtension() == extension)
                presets.add ({file, klom::readPresetFile (file)});
        }
    }

    std::sort (presets.begin(), presets.end(),
               [] (const PresetEntry& a, const PresetEntry& b)
               { return a.file.getFullPathName().compareIgnoreCase (b.file.getFullPathName()) < 0; });
}

void PresetUiController::takeSnapshot() { snapshot = Snapshot{currentPresetState(), currentFile, dirty.load()}; }

void PresetUiController::restoreSnapshot()
{
    if (!snapshot.has_value())
        return;

    // Applying may broadcast or touch the snapshot's owner: work on a copy.
    const auto stored = *snapshot;
    applyPreset (stored.state);
    currentFile = stored.file;
    dirty.store (stored.dirty);
    sendActionMessage (restoreStateMessage);
}
