#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>

/** The one object through which the preset views load, mark and list presets.
    It knows which preset file is in use, whether the state changed since (the
    dirty flag) and every preset file on disk; what a preset holds is up to the
    class that derives from it. Every change is announced as an action message
    ("dirty", "selected-preset").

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
        file or a folder only clears the selection. Ends with "selected-preset". */
    void loadPresetFile (const juce::File& file);

    /** Lists every ".preset" file (extension compared exactly) below the
        factory folder and the user folder, sorted by full path ignoring case. */
    void rescanPresets();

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

protected:
    juce::File userFolder;
    juce::File factoryFolder;
    juce::String extension;
    std::optional<juce::File> currentFile;
    juce::String unsavedName;
    juce::Array<PresetEntry> presets;
    std::atomic<bool> dirty{false};
    std::optional<Snapshot> snapshot;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetUiController)
};
