#pragma once

#include "plugin/editor/sound_editing/SoundEditor.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/macros/Macros.h"
#include "ui_toolkit/knob/Knob.h"
#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginProcessor;

/** The sounds of one instrument's kit, shown either as the sound editor of the
    selected sound (optionally under a band with the sound's name, its file and
    CHOOSE SAMPLE...) or as a grid of square tiles. The host chooses the
    presentation once, right after construction, and calls setSoundSource
    whenever the instrument or its kit may have changed: the tab does not
    listen to the model itself. Kit edits (duplicate, move, delete, add, a new
    sample) are named undo steps on the processor's undo manager. Message
    thread only. */
class SoundsTab : public juce::Component, public klomui::Measurable
{
public:
    explicit SoundsTab (PluginProcessor& processor);
    ~SoundsTab() override;

    //==============================================================================
    // Callbacks; an empty one is skipped.
    std::function<void()> onSoundDeleted;
    /** A tile's EDIT: the sound's minNote as read when the tiles were built. */
    std::function<void (int note)> onEditSound;
    std::function<void (const klom::macros::ParamRef&)> onAmountDragStarted;
    std::function<void (const klom::macros::ParamRef&, float amount)> onAmountDragged;
    std::function<void()> onAmountDragEnded;
    std::function<void (const klom::macros::ParamRef&)> onAmountReset;
    /** The selection, the kit or the editor's height changed. */
    std::function<void()> onChanged;
    /** A file dropped on the editor's waveform; when empty the tab sets it itself. */
    std::function<void (const juce::File&)> onSampleFileDropped;
    /** After the macro menu changed values or mappings: the targets' minNotes. */
    std::function<void (const std::vector<int>&)> onMacrosChanged;
    std::function<std::optional<juce::Colour> (const klom::macros::ParamRef&)> tintFor;
    std::function<std::vector<Knob::Modulation> (const klom::macros::ParamRef&)> modulationsFor;

    //==============================================================================
    // Presentation, set once by the host before the first setSoundSource.
    bool tiles = false;
    bool editorOnly = false;
    bool sampleHeader = true;
    juce::BorderSize<int> border{10, 10, 10, 10};

    //==============================================================================
    void setSoundSource (juce::ValueTree soundSource, juce::Colour colour);
    /** Selects the first sound whose note range holds the note; nothing when none does. */
    void showNote (int note);
    /** Applies the selection to the editor and its children. */
    void refresh();
    /** The sound source's KIT, made (through the undo manager) when missing. */
    juce::ValueTree kitNode();

    int heightForWidth (int width);
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    const juce::ValueTree& getSelectedSound() const noexcept { return selectedSound; }
    const juce::ValueTree& getSoundSource() const noexcept { return soundSource; }
    const std::vector<juce::ValueTree>& getRows() const noexcept { return rows; }
    const juce::ValueTree& getPickedSound() const noexcept { return pickedSound; }

    /** The tile rectangles of a tile grid of that width, in row order. */
    static std::vector<juce::Rectangle<int>> layoutRows (int width, int count);
    /** The editor's height with its open section. */
    int editorHeight() const;

    //==============================================================================
    // Kit edits.
    void showSoundMenuAt (const juce::ValueTree& sound, juce::Rectangle<int> screenArea);
    void duplicateBeside (const juce::ValueTree& sound);
    void deleteSound (juce::ValueTree sound);
    /** The end of a drag inside the tiles: row `from` to insertion slot `to`. */
    void drop (int from, int to);
    void addEmptySoundToKit();
    void chooseSample();
    void setSampleFile (const juce::File& file);
    /** Whether one more sound fits the kit (its highest note is at most 126). */
    bool kitHasRoom();
    /** The insertion slot of a point among the tiles. */
    int insertionSlotAt (juce::Point<int> point) const;

    //==============================================================================
    // Macro tints and the parameter menu.
    enum MacroScope
    {
        thisSound = 0,
        gestureFamily = 1,
        wholePad = 2,
        wholeInstrument = 3
    };

    struct MacroAmount
    {
        int macro = 0;
        float amount = 0.0f;
    };

    using MacroAmounts = std::vector<MacroAmount>;

    void applyParamTints();
    void showMacroMenu (const klom::sampler_params::ParamDef& record, juce::Component& control);
    std::vector<int> targetSoundIds (const juce::ValueTree& instrument, int soundId, int scope) const;
    int countDiffering (const juce::ValueTree& instrument, const juce::ValueTree& shown, const juce::String& key,
                        const std::vector<int>& ids) const;
    static MacroAmounts macroAmountsFor (const juce::ValueTree& instrument, int soundId, const juce::String& key);
    static bool sameAmounts (const MacroAmounts& a, const MacroAmounts& b);
    void copyValue (int soundId, const juce::String& key, int scope);
    void editMacroMappings (const MacroAmounts& source, int soundId, const juce::String& key, int scope, bool copy);
    /** "taps", "edges" or "shakes": the family of the first gesture that plays the sound; empty for none. */
    juce::String familyWord (int soundId) const;
    /** The nearest `GROUP` above a sound source: the instrument its kit edits reach. */
    static juce::ValueTree groupOf (const juce::ValueTree& soundSource);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    SoundEditor editor;
    juce::TextButton chooseButton{"CHOOSE SAMPLE..."};
    std::vector<std::unique_ptr<juce::TextButton>> editButtons, deleteButtons;
    std::vector<juce::Rectangle<int>> rowBounds;
    juce::Rectangle<int> nameLine, fileLine, emptyMessageArea;

    /** Paints one tile (fill, outline, name, waveform or text). */
    void paintTile (juce::Graphics& g, size_t row);

private:
    juce::ValueTree instrument() const;
    int rowOf (const juce::ValueTree& sound) const;
    void afterEdit (const juce::ValueTree& toSelect);
    /** "Duplicate sound": a copy at that position among the sounds, unless the kit is full. */
    void duplicateAt (const juce::ValueTree& sound, int position);
    void post (const juce::String& message);
    void startExternalDrag (juce::Point<int> pointer);
    void paintDropIndicator (juce::Graphics& g);
    void forwardAmountHooks();
    /** Closes a menu action's step, tells the host which notes changed and refreshes. */
    void finishMacroEdit (const std::vector<int>& targets);
    klom::macros::ParamRef refOf (const klom::sampler_params::ParamDef& record) const;
    bool forwards (const klom::sampler_params::ParamDef& record) const;

    PluginProcessor& processor;
    juce::ValueTree soundSource;
    juce::Colour tabColour;
    std::vector<juce::ValueTree> rows;
    juce::ValueTree selectedSound, pickedSound;
    klom::PeakCache::Handle peaks;

    int pressedRow = -1;
    int dropSlot = 0;
    bool dragging = false;
    bool dragCopies = false;
    juce::Point<int> dragPoint;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SoundsTab)
    JUCE_DECLARE_NON_COPYABLE (SoundsTab)
};
