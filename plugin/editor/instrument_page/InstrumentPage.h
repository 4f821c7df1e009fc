#pragma once

#include "plugin/editor/instrument_page/MacroLinking.h"
#include "plugin/editor/instrument_page/MacroStrip.h"
#include "plugin/editor/pad_inspector/GesturesTab.h"
#include "plugin/editor/pad_inspector/PadInspector.h"
#include "plugin/editor/sound_editing/SoundsTab.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "ui_toolkit/controls/InlineName.h"
#include "ui_toolkit/controls/QuantCombo.h"
#include "ui_toolkit/controls/SplitGrip.h"
#include "ui_toolkit/panels/Scroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PluginProcessor;

/** The inspector's page of one instrument: for the selected pad a title band
    (its name, the focused gesture, its quantize menu, a folder button) over the
    sound editor of the sound that gesture plays, or the pad's mappings; under
    them the instrument's macro area, with a grip between the two when both do
    not fit; a band that asks for a pad when none is chosen. Audio files dropped
    on the sound area go onto the focused gesture. The host pushes the state
    down (setInstrument, setSelectedPad, focusGestureSlot, `view`); the page has
    no tree listener of its own. Message thread only. */
class InstrumentPage : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    using Gesture = klom::pad_gesture_edit::Gesture;

    explicit InstrumentPage (PluginProcessor& processor);
    ~InstrumentPage() override;

    //==============================================================================
    // Filled by the host; an empty one is skipped.
    std::function<void (juce::Graphics&, juce::Rectangle<int>, int padId)> paintPadSwatch;
    std::function<void (const std::vector<int>& notes)> onFlashNotes;
    /** After every relayout the page's own content caused. */
    std::function<void()> onLayoutChanged;
    /** The band that asks for a pad, on an instrument without pads: give it one. */
    std::function<void()> onAddPad;
    /** A press (true) and its release (false) on the shown pad's gesture or swatch: sound it. */
    std::function<void (int gesture, bool down)> onAudition;
    /** The hint to touch a gesture: the playfield, where gestures are touched. */
    std::function<void()> onRequestPlayfield;
    /** The band that asks for a pad, on an instrument with pads: its first pad. */
    std::function<void (int padId)> onPadPicked;

    //==============================================================================
    // The host's entry points.
    void setInstrument (const juce::ValueTree& soundSource, const juce::ValueTree& group, juce::Colour colour);
    /** Selects a pad by widget id (-1: none). */
    void setSelectedPad (int padId);
    /** Focuses a gesture of the selected pad and shows one of its layers (clamped to those present). */
    void focusGestureSlot (Gesture gesture, int layer);
    /** Shows the sound of the note. */
    void showNote (int note);
    /** The inspector's older name for showNote. */
    void selectSound (int note) { showNote (note); }
    /** Re-reads the pad's quantize setting into the menu. */
    void refreshQuantizeCombo();
    /** Places the files on the focused gesture of the selected pad. */
    void assignSamples (const juce::Array<juce::File>& files);
    /** The chooser for the focused gesture. */
    void browseForGesture();

    enum class View
    {
        pickPad = 0,
        sound = 1,
        mapping = 2
    };
    /** Which upper section the host wants; it calls resized, repaint and onLayoutChanged after a change. */
    View view = View::sound;

    //==============================================================================
    // Derived state, recomputed on every use.
    /** The pad the page shows: the selected one, else, with a whole instrument
        selected, the pad whose sound the page shows (the first that plays the
        shown note); -1 for none. */
    int shownPadId() const;
    /** The node of the shown pad. */
    juce::ValueTree selectedPadNode() const;
    std::optional<Gesture> focusedGesture() const;
    std::vector<int> focusedGestureNotes() const;
    juce::ValueTree soundNodeForNote (int note) const;
    juce::String padTitle() const;
    int macroLinking() const noexcept { return amountDrag.linkingMacro; }

    //==============================================================================
    // Macro linking: n lights link button n and puts the continuous sound knobs in
    // the amount look; the same n again, or 0, switches it off.
    void toggleLinking (int n);
    void cancelLinking();
    void refreshParamTints();
    /** What the macro area highlights for the shown sound and the selected pad. */
    void refreshMacroHighlights();
    /** Hands the pad to the pad inspector and shows the children that have something to show. */
    void showSelectedPad();
    /** resized, repaint, then onLayoutChanged. */
    void relayout();

    //==============================================================================
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    /** The rectangles of the pad or sound area, written by resized. */
    struct PageArea
    {
        juce::Rectangle<int> whole, swatch, title, message;
    };

    /** The title band's folder button: the toolkit's button face with a folder outline. */
    class FolderButton : public juce::Button
    {
    public:
        FolderButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    PluginProcessor& processor;
    juce::ValueTree soundSource;
    juce::ValueTree group;
    juce::Colour colour;
    PageArea padsArea, soundArea;

    int selectedPadId = -1;
    int shownNote = -1;
    std::optional<Gesture> explicitGesture;
    std::vector<int> padIds;
    bool dropHover = false;

    PadInspector padInspector{processor};
    InlineName padName;
    SoundsTab soundsTab;
    MacroStrip macroStrip{processor};
    klomui::Scroller macroScroller;
    SplitGrip splitGrip;
    int manualMacroHeight = -1;
    int macroHeight = 0;
    /** The room the macro list may take, from the last layout. */
    int macroListMaxHeight = 96;
    juce::Rectangle<int> titleRect, quantizeLabelRect;
    klom::quant::QuantCombo quantizeCombo;
    FolderButton folderButton;
    klomui::Scroller padScroller, soundScroller;
    juce::Rectangle<int> fillerRect, pickPadRect, padsPanelRect, titleBandRect;

    /** The amount drag of a linked macro (its macro, start amount and refusal flag). */
    MacroAmountDrag amountDrag{processor};

    //==============================================================================
    // Kept for the inspector's glow and keys.
    /** The macro area's activity time of each macro 1 to 8 (index 0 unused; 0: never). */
    std::array<double, 9> macroActivity{};
    std::vector<int> chipNotes;
    std::vector<double> chipFlashStarts;
    int glowTimerStarts = 0;
    /** 0 normal, 1 a pad or gesture in focus (the inspector's layout mode). */
    int layoutMode = 0;
    /** Every slot the host focused so far, last last. */
    std::vector<std::pair<int, int>> focusedSlots;
    /** The gesture tab the inspector flashes gestures on; fed the selected pad. */
    GesturesTab gesturesTab;
    int padRebuilds = 0;

    void lightMacro (int n, double time);
    bool flashSoundChips (int note, double time);

    //==============================================================================
    /** The macro area's natural height: the strip alone, or with as much of its list as may show. */
    int macroNaturalHeight() const;
    /** The natural width of the quantize combo's current text. */
    int comboNaturalWidth() const;
    int comboMeasuredWidth = 0;
    /** The pad inspector's natural height for a width. */
    int padNaturalHeight (int width);

    static constexpr const char* audioExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a";

    /** Where the title band writes the focused gesture, and where it writes the
        hint to touch one; empty when it writes neither. */
    juce::Rectangle<int> gestureLabelRect() const;
    juce::Rectangle<int> touchHintRect() const;
    /** The gesture a press auditions until its release; none between presses. */
    std::optional<Gesture> auditioned;

private:
    std::vector<int> padIdsOfGroup() const;
    /** focusGestureSlot without the record of the host's calls. */
    void focusSlot (Gesture gesture, int layer);
    void wireMacroStrip();
    /** The macro values moved: the sound editor shows them again. */
    void macroValuesChanged();
    void layoutArea (PageArea& area, bool soundSide, int width, int top, int bottom);
    void paintSoundArea (juce::Graphics&);
    void paintPadArea (juce::Graphics&);
    void setDropHover (bool hover);
    void quantizeChosen();
    void folderClicked();
    juce::String padEditText() const;
    void commitPadName (const juce::String& text);

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstrumentPage)
    JUCE_DECLARE_NON_COPYABLE (InstrumentPage)
};
