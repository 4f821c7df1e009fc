/*
 * Keeps a list of the presets read from the factory and user folders, applies a chosen one through
 * the derived class's applyPreset, and works out its neighbours. Scope and stepping are answered
 * from the list as rescanPresets last filled it, so a preset added on disk shows up only after
 * another scan. Stepping merely returns a path; loadPresetFile is what applies a file and makes it
 * current. Loading and restoring a snapshot both replace the current file and the dirty flag.
 */
#include "plugin/model/presets/PresetUiController.h"

#include "plugin/model/presets/PresetFiles.h"

namespace
{
const juce::Identifier presetRootType{"KLOM"};

/** Full paths ignoring case; two paths that differ only in case (two files
    on this system) keep a fixed order between them. */
bool pathBefore (const juce::File& a, const juce::File& b)
{
    const auto& pa = a.getFullPathName();
    const auto& pb = b.getFullPathName();
    const auto folded = pa.compareIgnoreCase (pb);
    return folded != 0 ? folded < 0 : pa.compare (pb) < 0;
}

// Keeps userPresetFile inside the user folder: getChildFile would follow ".." or a separator to a
// path elsewhere.
bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }

    return true;
}
} // namespace

PresetUiController::PresetUiController (juce::File userFolderToUse, juce::File factoryFolderToUse)
    : userFolder (std::move (userFolderToUse))
    , factoryFolder (std::move (factoryFolderToUse))
    , extension (".preset")
{
    // Reads both folders and the extension, so it has to come after the initialisers that set
    // them.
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
    // Stored before the message goes out, so that a listener reacting to it does not read the old
    // value from isDirty.
    dirty.store (value);
    sendActionMessage (dirtyMessage);
}

void PresetUiController::exchangeDirty (bool value)
{
    dirty.store (value);
    sendActionMessage (dirtyMessage);
}

void PresetUiController::presetNotice (const juce::String&) {}

void PresetUiController::loadPresetFile (const juce::File& file)
{
    if (file != juce::File() && file.existsAsFile())
    {
        const auto tree = klom::readPresetFile (file);

        // Applying something that is no KLOM state would clear the pads and
        // the undo history for nothing: such a file is refused as it stands.
        if (!tree.isValid() || !tree.hasType (presetRootType))
        {
            presetNotice ("Can't load \"" + file.getFileNameWithoutExtension() +
                          "\": the file is not a readable KLOM preset");
            sendActionMessage (selectedPresetMessage);
            return;
        }

        unsavedName.clear();
        applyPreset (tree);
        currentFile = file;
        // Comes after applyPreset because applying can change parameters, which may set the flag
        // again.
        setPresetDirty (false);
    }
    else
    {
        unsavedName.clear();
        currentFile.reset();
        // Written directly, so "selected-preset" is the only message sent on this path.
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

        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
        {
            const auto& file = item.getFile();

            // Each match is parsed here, so a scan reads every preset from disk.
            if (file.getFileExtension() == extension)
                presets.add ({file, klom::readPresetFile (file)});
        }
    }

    if (presets.size() > 1)
        std::sort (presets.begin(), presets.end(),
                   [] (const PresetEntry& a, const PresetEntry& b) { return pathBefore (a.file, b.file); });
}

juce::File PresetUiController::userPresetFile (const juce::String& name) const
{
    const auto plain = name.trim();

    if (!isPlainFileName (plain) || userFolder == juce::File())
        return {};

    // The extension is always appended: " Kit " gives "Kit.preset", but "Kit.preset" gives
    // "Kit.preset.preset". The file need not exist.
    return userFolder.getChildFile (plain + extension);
}

juce::File PresetUiController::currentPresetFolder() const
{
    if (!currentFile.has_value())
        return factoryFolder;

    for (const auto& folder : {factoryFolder, userFolder})
        if (folder != juce::File() && (*currentFile == folder || currentFile->isAChildOf (folder)))
            return folder;

    // An empty folder has an empty scope, so stepping from a file outside both folders finds
    // nothing.
    return {};
}

juce::Array<juce::File> PresetUiController::presetFilesInScope (const juce::File& folder) const
{
    juce::Array<juce::File> items;

    if (folder == juce::File())
        return items;

    for (const auto& entry : presets)
        if (entry.file.getParentDirectory() == folder)
            items.add (entry.file);

    if (folder.isDirectory())
    {
        // Sub-folders come from the disk, but one counts only if the list has a preset somewhere
        // below it.
        for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        {
            const auto sub = item.getFile();

            for (const auto& entry : presets)
            {
                if (entry.file.isAChildOf (sub))
                {
                    items.addIfNotAlreadyThere (sub);
                    break;
                }
            }
        }
    }

    if (items.size() > 1)
        std::sort (items.begin(), items.end(), pathBefore);

    return items;
}

juce::File PresetUiController::stepPresetFile (int step) const
{
    const auto items = presetFilesInScope (currentPresetFolder());
    const auto n = items.size();

    if (n == 0)
        return {};

    // Files are told apart exactly: "A.preset" and "a.preset" are two files.
    const auto found = currentFile.has_value() ? items.indexOf (*currentFile) : -1;
    // A current preset inside a sub-folder is no item of the top folder's scope, so stepping from
    // it starts at the first or last item.
    const auto i = found >= 0 ? found + step : (step > 0 ? 0 : -1);
    // In C++ the remainder of a negative number is negative, hence the added n: with 3 items,
    // stepping back from index 0 gives -1, then 2, the last item.
    return items[((i % n) + n) % n];
}

juce::File PresetUiController::nextPresetFile() const { return stepPresetFile (1); }

juce::File PresetUiController::previousPresetFile() const { return stepPresetFile (-1); }

// Copies of a ValueTree share their data, so the stored state stays as it was only if nobody edits
// that tree afterwards.
void PresetUiController::takeSnapshot() { snapshot = Snapshot{currentPresetState(), currentFile, dirty.load()}; }

void PresetUiController::restoreSnapshot()
{
    if (!snapshot.has_value())
        return;

    // Applying may broadcast or touch the snapshot's owner: work on a copy.
    const auto stored = *snapshot;
    // Applied first, so that the stored file and flag have the last word over whatever applying
    // changes.
    applyPreset (stored.state);
    currentFile = stored.file;
    dirty.store (stored.dirty);
    sendActionMessage (restoreStateMessage);
}
