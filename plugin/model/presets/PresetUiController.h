#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>

/** The one object through which the preset views load, mark and list presets.
    It knows which preset file is in use, whether the state changed since (the
    dirty flag) and every preset file on disk; what a preset holds is up to the
    class that derives from it. Every change is announced as an action message
    ("dirty", "selected-preset", "restore-state", "preset-list-changed").

    Threads: everything runs on the message thread except the dirty setters,
    which the processor may call from whichever thread changed a parameter. */
class PresetUiController : public juce::ActionBroadcaster
{
public:
    struct PresetEntry
    {
        juce::File file;
        juce::ValueTree tree;
    };

    struct Snapshot
    {
        juce::ValueTree state;
        std::optional<juce::File> file;
        bool dirty = false;
    };

    /** Scans the preset list before returning, so that it is filled before any view opens. */
    PresetUiController (juce::File userFolder, juce::File factoryFolder);
    ~PresetUiController() override;

    virtual juce::ValueTree currentPresetState() = 0;
    virtual void applyPreset (const juce::ValueTree& preset) = 0;
    virtual juce::ValueTree embedPresetSamples (juce::ValueTree& preset);
    virtual void importPresetSamples (juce::ValueTree& preset);

    /** The current file's name without extension, else "untitled". */
    virtual juce::String presetName();

    /** Stores the flag and broadcasts "dirty", also when it did not change. */
    virtual void setPresetDirty (bool value);

    /** The same as setPresetDirty, without going through the interface. */
    void exchangeDirty (bool value);

    bool isDirty() const noexcept { return dirty.load(); }

    /** Applies a preset file and makes it current; an empty path, a missing
        file or a folder only clears the selection. A file that reads as no
        KLOM state is refused: nothing is applied, the current file and the
        dirty flag stay, and the user is told (presetNotice). Ends with
        "selected-preset" in every case. */
    void loadPresetFile (const juce::File& file);

    /** Lists every ".preset" file (extension compared exactly, letter case
        included) below the factory folder and then the user folder, hidden
        ones included, never looping through symbolic links, each with its
        tree as read (invalid when unreadable); sorted by full path ignoring
        case. No message. */
    void rescanPresets();

    /** The user folder's file of that name and the preset extension. Only a
        plain file name is taken (trimmed; not empty, ".", "..", and without
        "/", "\" or control characters); anything else gives an empty file,
        which callers treat as refused. */
    juce::File userPresetFile (const juce::String& name) const;

    /** The top preset folder (factory, else user) that is or holds the current
        file; an empty file when it lies in neither; the factory folder when no
        file is current. */
    juce::File currentPresetFolder() const;

    /** The listed presets directly in the folder and its direct sub-folders
        that hold a listed preset at any depth, sorted by full path ignoring case. */
    juce::Array<juce::File> presetFilesInScope (const juce::File& folder) const;

    /** The item after (before) the current preset in the current folder's
        scope, wrapping around; the first (last) when nothing current is in it;
        an empty file for an empty scope. The item may be a sub-folder. */
    juce::File nextPresetFile() const;
    juce::File previousPresetFile() const;

    /** Keeps the current state, file and dirty flag to come back to later;
        replaces an earlier snapshot. */
    void takeSnapshot();

    /** Applies the snapshot's state and brings back its file and dirty flag
        (without a "dirty" message), then broadcasts "restore-state". The
        snapshot stays, so a second restore does the same again; without one
        nothing happens. */
    void restoreSnapshot();

    const std::optional<juce::File>& getCurrentFile() const noexcept { return currentFile; }
    const juce::File& getUserFolder() const noexcept { return userFolder; }
    const juce::Array<PresetEntry>& getPresets() const noexcept { return presets; }

    static inline const juce::String dirtyMessage{"dirty"};
    static inline const juce::String selectedPresetMessage{"selected-preset"};
    static inline const juce::String restoreStateMessage{"restore-state"};
    static inline const juce::String presetListChangedMessage{"preset-list-changed"};

    // The preset state the views read when they paint (message thread, apart
    // from the atomic dirty flag).
    juce::File userFolder;
    juce::File factoryFolder;
    juce::String extension;
    std::optional<juce::File> currentFile;
    juce::String unsavedName;
    juce::Array<PresetEntry> presets;
    std::atomic<bool> dirty{false};
    std::optional<Snapshot> snapshot;

    /** Tells the user about a preset that could not be used or saved; the
        processor shows it, the base stays silent. Message thread. */
    virtual void presetNotice (const juce::String& text);

private:
    /** Index of the item after (step 1) or before (step -1) the current file. */
    juce::File stepPresetFile (int step) const;

    JUCE_DECLARE_NON_COPYABLE (PresetUiController)
};
