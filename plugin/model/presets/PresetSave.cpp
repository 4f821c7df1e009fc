#include "plugin/model/presets/PresetSave.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/presets/PresetFiles.h"

#include <cstdio>

namespace klom::preset_save
{
namespace
{
    const juce::Identifier tagsType{"TAGS"};
    const juce::Identifier tagType{"TAG"};
    const juce::Identifier nameProperty{"name"};

    bool renameOver (const juce::File& written, const juce::File& target)
    {
        // rename(2) replaces the target atomically within one file system,
        // which the part file beside the target always shares.
        return std::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    ReplaceFile& replaceStep()
    {
        static ReplaceFile step = renameOver;
        return step;
    }

    /** The list's order: full paths ignoring case, then exactly, as the scan sorts. */
    bool pathBefore (const juce::File& a, const juce::File& b)
    {
        const auto& pa = a.getFullPathName();
        const auto& pb = b.getFullPathName();
        const auto folded = pa.compareIgnoreCase (pb);
        return folded != 0 ? folded < 0 : pa.compare (pb) < 0;
    }

    void appendTags (juce::ValueTree& preset, const juce::StringArray& tags)
    {
        juce::ValueTree holder (tagsType);

        for (const auto& tag : tags)
            holder.appendChild (juce::ValueTree (tagType, {{nameProperty, tag}}), nullptr);

        preset.appendChild (holder, nullptr);
    }

    void announce (PresetUiController& controller)
    {
        controller.sendActionMessage (PresetUiController::presetListChangedMessage);
        controller.sendActionMessage (PresetUiController::selectedPresetMessage);
    }
} // namespace

ScopedReplaceFile::ScopedReplaceFile (ReplaceFile replacement)
    : previous (std::exchange (replaceStep(), std::move (replacement)))
{
}

ScopedReplaceFile::~ScopedReplaceFile() { replaceStep() = std::move (previous); }

Outcome saveUserPreset (PresetUiController& controller, const juce::String& name, const juce::StringArray& tags)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return Outcome::nothing;

    const auto file = controller.userPresetFile (trimmed);

    // A name that would lead out of the user folder, or name no file at all,
    // is refused as it stands rather than changed into another name.
    if (file == juce::File())
    {
        controller.presetNotice ("Can't save a preset named \"" + trimmed + "\": use a plain file name");
        return Outcome::refused;
    }

    auto preset = controller.currentPresetState().createCopy();
    klom::instrument_save::tokenizeLibrarySamples (preset, file.getParentDirectory(), klom::importedSamplesFolder(),
                                                   klom::factorySamplesFolder());
    controller.importPresetSamples (preset);

    // Only the new TAGS counts: one the state may carry already goes.
    for (auto old = preset.getChildWithName (tagsType); old.isValid(); old = preset.getChildWithName (tagsType))
        preset.removeChild (old, nullptr);

    appendTags (preset, tags);

    const auto part = file.getSiblingFile (file.getFileName() + ".part");
    const auto placed = file.getParentDirectory().isDirectory() && (!part.exists() || part.deleteFile()) &&
                        klom::writePresetText (preset, part) && replaceStep() (part, file);

    if (!placed)
    {
        part.deleteFile();
        controller.presetNotice ("Can't save the preset \"" + trimmed + "\": its file could not be written");
        announce (controller);
        return Outcome::failed;
    }

    // Two names that differ in case only are two files here: only the
    // entry of this very file is replaced.
    controller.presets.removeIf ([&] (const PresetUiController::PresetEntry& entry) { return entry.file == file; });

    int at = 0;

    while (at < controller.presets.size() && pathBefore (controller.presets.getReference (at).file, file))
        ++at;

    controller.presets.insert (at, {file, preset});
    controller.currentFile = file;
    controller.dirty.store (false);
    announce (controller);
    return Outcome::saved;
}
} // namespace klom::preset_save
