/*
 * Moves presets together with their samples to and from archive files. A choose method opens a
 * file dialog, and its callback passes the picked file to exportTo or importFrom, which do the
 * work and show a notice on failure. The callbacks hold the room weakly, since it may be gone by
 * the time the dialog answers.
 */
#include "plugin/editor/presets/PresetArchive.h"
#include "plugin/editor/presets/PresetRoom.h"

#include "platform/DesktopFolder.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Modal.h"

void PresetRoom::chooseExport()
{
    if (!hasLoadedFile())
        return;

    // Taken before the dialog opens, so loading another preset meanwhile does not change which one
    // is exported.
    const auto preset = loadedFile();
    klomui::FileDialogRequest request;
    request.title = "Export the preset with its samples";
    request.initial = platform::getUserDesktopFolder().getChildFile (preset.getFileNameWithoutExtension() +
                                                                     klom::preset_archive::extension);
    request.patterns = "*" + klom::preset_archive::extension;
    request.kind = klomui::FileDialogRequest::Kind::saveFile;

    klomui::showFileDialog (
        request,
        [safe = juce::WeakReference<PresetRoom> (this), preset] (const juce::Array<juce::File>& chosen)
        {
            // An empty list or an empty file means that nothing was chosen.
            if (safe != nullptr && !chosen.isEmpty() && chosen[0] != juce::File())
                safe->exportTo (preset, klom::preset_archive::exportTarget (chosen[0]));
        });
}

void PresetRoom::chooseImport()
{
    klomui::FileDialogRequest request;
    request.title = "Import a preset with its samples";
    request.initial = platform::getUserDesktopFolder();
    request.patterns = "*" + klom::preset_archive::extension;
    request.kind = klomui::FileDialogRequest::Kind::openFile;

    klomui::showFileDialog (request,
                            [safe = juce::WeakReference<PresetRoom> (this)] (const juce::Array<juce::File>& chosen)
                            {
                                if (safe != nullptr && !chosen.isEmpty() && chosen[0] != juce::File())
                                    safe->importFrom (chosen[0]);
                            });
}

void PresetRoom::exportTo (const juce::File& presetFile, const juce::File& target)
{
    if (!klom::preset_archive::exportPreset (processor, presetFile, target))
        klomui::showModalNotice (*this, "Export failed",
                                 "The preset couldn't be written to " + target.getFullPathName() + ".");
}

void PresetRoom::importFrom (const juce::File& file)
{
    const auto stored = klom::preset_archive::importPreset (processor, file, klom::importedSamplesFolder());

    // An empty file signals failure. Returning here leaves the list, its source and the loaded
    // preset as they were.
    if (stored == juce::File())
    {
        klomui::showModalNotice (*this, "Import failed", file.getFileName() + " isn't a KLOM preset.");
        return;
    }

    // The rescan comes first so that the message's listeners find the new preset. The rebuild
    // comes last because it has to follow the switch of list source and the load.
    processor.rescanPresets();
    processor.sendActionMessage (PresetUiController::presetListChangedMessage);
    listSource = 1;
    processor.loadPresetFile (stored);
    loadedWhileBrowsing = true;
    rebuildList();
}
