#pragma once

#include "plugin/editor/instrument_card/KitRow.h"
#include "ui_toolkit/controls/IconTextButton.h"
#include "ui_toolkit/controls/QuantCombo.h"
#include "ui_toolkit/controls/SaveIconButton.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/knob/Knob.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/selectors/SegmentBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

class PluginProcessor;

/** The card of one instrument (one `SOUND_SOURCE`) at the head of its page in
    the inspector, laid out as the grid header: colour chip, name between the
    browse chevrons, type, roll, save and menu, the kit row, the PITCH, PAN and
    VOLUME knobs, the eye, mute and solo toggles, quantize and the output bus.
    Each control writes the instrument as one named undo step (the knobs join
    one step per drag). The inspector creates, binds and wires the card; the
    card listens to its instrument's tree and folds every change below it into
    one asynchronous refresh. Message thread only. */
class InstrumentCard : public klomui::Frame,
                       public juce::TooltipClient,
                       private juce::ValueTree::Listener,
                       private juce::AsyncUpdater
{
public:
    explicit InstrumentCard (PluginProcessor& processor);
    ~InstrumentCard() override;

    /** The eye: shows or hides the instrument's pads on the surface. */
    class EyeButton : public juce::TextButton
    {
    public:
        std::function<bool()> isHidden;
        bool solid = false;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The type button: the type word left, a down chevron right. */
    class ComboButton : public juce::TextButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    //==============================================================================
    // Callbacks the owner sets once; each is skipped while empty.

    /** "Delete this instrument" of the instrument menu, with the instrument's id. */
    std::function<void (const juce::String&)> onDelete;
    /** -1 the previous, +1 the next instrument of its type, 0 a roll. */
    std::function<void (int)> onBrowse;
    /** A click on the card while the header is full. */
    std::function<void()> onSelect;
    /** After the solo button changed the solo. */
    std::function<void()> onSoloChanged;
    /** A click on the card or the colour chip while the header is not full, or on the kit row's band. */
    std::function<void()> onOpenPage;
    /** The face of the colour chip. */
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> dotPainter;
    /** After a successful save to the library. */
    std::function<void()> onSaved;
    /** Saving to a file of the user's choice. */
    std::function<void()> onSaveToFile;
    /** Opening the instrument from the card. */
    std::function<void()> onOpen;
    /** The card asks to be refreshed. */
    std::function<void()> onChanged;
    /** Back to the main page. */
    std::function<void()> onBack;
    /** Picking the instrument on the page header. */
    std::function<void()> onSelectInstrument;
    /** Showing the instrument's pads. */
    std::function<void()> onShowPads;
    /** The instrument's pad-map thumbnail. */
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintThumbnail;

    /** Square top corners (the inspector draws the card flush with what is above). */
    bool flatTop = false;

    PluginProcessor& processor;
    /** The instrument's `SOUND_SOURCE`; invalid until bound. */
    juce::ValueTree instrument;

    klomui::Frame headerColumn, headerRow, nameRow, gridSeparator, controlsBand, knobRow, pitchColumn, volumeColumn,
        panColumn, pitchLabel, volumeLabel, panLabel, sideColumn, toggleRow, quantizeLabel, outputRow;
    /** Rows of the page-header set-up that the grid header replaces; never shown. */
    klomui::Frame topRow, controlsRow;
    /** The page header's back chevron, at the head of `topRow`: fires `onBack`. */
    juce::TextButton backChevron{"<"};
    klomui::IconTextButton saveButton;
    klomui::IconButton previousButton, nextButton, rollButton;
    klomui::Frame outLabel;
    klom::ux::SegmentBar outputBar;
    klomui::Clickable colourChip;
    klomui::Frame pageRow, typeFieldRow, colourRowFrame;
    SaveIconButton saveIconButton;
    ComboButton typeButton;
    juce::TextEditor typeEditor;
    juce::TextEditor nameEditor;
    Knob pitchKnob, volumeKnob, panKnob;
    klom::quant::QuantCombo quantizeCombo;
    juce::TextButton muteButton, soloButton;
    KitRow kitRow;
    EyeButton eyeButton;

    /** The type `sameTypeCount` was counted for; U+0001 matches no type, so the next refresh counts. */
    juce::String lastType;
    int sameTypeCount = 0;
    /** The instrument has pads and every one is hidden. */
    bool hidden = false;
    bool isPageHeader = false;
    /** A sound of the instrument has no playable sample. */
    bool hasSilentSound = false;
    /** The inspector shows the knob, toggle and output sections only while set. */
    bool fullHeader = true;
    klomui::IconButton menuButton;
    bool isGridHeader = false;
    int typeButtonWidth = 76;

    //==============================================================================
    /** Listens to the new instrument instead of the old one and refreshes. */
    void setInstrument (const juce::ValueTree& soundSource);
    /** Reads the instrument into every control; nothing while unbound. */
    void refresh();
    /** The inspector's page-header set-up: binds the kit row and installs the
        handlers of the type button, the name and type fields and the kit row. */
    void setAsPageHeader();
    /** Lays the card out as the grid header; runs once per card. */
    void applyGridHeader();
    /** Enables the save button exactly while the instrument was never saved or has drifted from its file. */
    void refreshDriftMark();

    /** The instrument's `name`, else its `id`. */
    juce::String displayName() const;
    /** The toggle's fill and text colours from its state. */
    static void tintToggle (juce::TextButton& button, juce::Colour onFill, juce::Colour onText, juce::Colour offFill);

    // What the controls do.
    void writeKnob (const juce::Identifier& property, float value);
    void toggleMute();
    void toggleSolo();
    void toggleHidden();
    void roll();
    void writeOutputBus (int index);
    void writeQuantize (int itemId);

    // Saving to the library.
    void saveToLibrary (juce::Component* anchor);
    void confirmThenSave (const juce::String& category, juce::Component* anchor);
    void saveAs (const juce::String& category);

    // Colour, type, stacking and name.
    void showHeaderMenu();
    void restack (int direction);
    void paintColourChip (juce::Graphics& g, juce::Rectangle<int> bounds);
    void clickColourChip();
    static void drawSilentBadge (bool silent, juce::Graphics& g, juce::Rectangle<int> bounds);
    void showColourPicker();
    void writeColour (juce::Colour colour);
    void showTypeMenu();
    /** The type choices the menu offers: the 17 built-in types, then the library's own. */
    juce::StringArray typeChoices();
    void openTypeField();
    void writeType (const juce::String& type);
    void commitName();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

    /** Refreshes run so far (the asynchronous ones included). */
    int refreshes = 0;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void handleAsyncUpdate() override;

    void setUpControls();
    /** Makes the next refresh count the library's instruments of the type again. */
    void forgetTypeCount();
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds);
    void refreshTypeCount();
    /** The width of an upper-cased type word in the type button's font. */
    int typeWordWidth (const juce::String& word);
    std::map<juce::String, int> typeWordWidths;
    bool computeHidden() const;
    bool computeSilent() const;

    JUCE_DECLARE_NON_COPYABLE (InstrumentCard)
};

namespace klom
{
/** The type keys menus offer for the type words (see instrumentTypeChoices in
    InstrumentTypes.h), as an array. */
juce::StringArray typeChoicesOf (const juce::StringArray& words, bool allBuiltIn);
/** Value texts of the card's knobs: "+0.50 st", "-6.0 dB", "L50" / "C" / "R100". */
juce::String pitchText (float semitones);
juce::String volumeText (float decibels);
juce::String panText (float pan);
} // namespace klom
