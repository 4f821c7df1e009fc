#pragma once

#include "plugin/editor/chips/Chip.h"
#include "plugin/editor/chips/ChipBlock.h"
#include "plugin/editor/inspector/AuthoringBlock.h"
#include "plugin/editor/inspector/BlockRows.h"
#include "plugin/editor/inspector/CreateZone.h"
#include "plugin/editor/inspector/InstrumentTable.h"
#include "plugin/editor/inspector/PadGesturesPane.h"
#include "plugin/editor/inspector/WrapHead.h"
#include "plugin/editor/instrument_card/InstrumentCard.h"
#include "plugin/editor/instrument_page/InstrumentPage.h"
#include "plugin/editor/sound_editing/SoundsTab.h"
#include "plugin/model/library/RollSource.h"
#include "ui_toolkit/controls/QuantCombo.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"
#include "ui_toolkit/selectors/SegmentBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PluginProcessor;
class EditOverlay;

namespace klom
{
struct InstrumentStackEntry;
}

namespace vq_touchfield
{
class TouchField;
class WidgetComponent;
} // namespace vq_touchfield

/** The inspector on the right of the main layer. It follows the playfield
    selection that the edit overlay keeps and shows one body for it: a notice
    while no instrument page is open, the open instrument's page, one of its
    sounds, one pad, or the group of several selected pads. It owns the main
    page the main layer places beside the map, mirrors mouse play on the
    playfield into gesture flashes, and rebuilds itself, coalesced into one
    asynchronous update, whenever the session map changes. Message thread only. */
class InspectorPanel : public juce::Component,
                       public juce::ValueTree::Listener,
                       public juce::AsyncUpdater,
                       public juce::Timer
{
public:
    InspectorPanel (PluginProcessor& processor, vq_touchfield::TouchField& touchField, EditOverlay& overlay);
    ~InspectorPanel() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override;

    //==============================================================================
    // The selection context and what the inspector has open.

    enum ContextKind : int
    {
        None = 0,
        Instrument = 1,
        Pad = 2,
        Pads = 3,
    };

    int contextKind = None;
    juce::String contextId;
    int contextPad = -1;
    int contextCount = 0;

    juce::String openInstrumentId;
    int openSoundNote = -1;
    int openPad = -1;

    /** The open instrument's page is the selected instrument's (kinds 1 and 2). */
    bool isPageOpen() const;
    /** The pad view is shown: one pad selected whose view is open. */
    bool showsPadView() const;
    /** The sound view is shown: the selected instrument's page with a sound open. */
    bool showsSoundView() const;

    /** The body shown: "notice", "instrument", "sound", "pad", "group" or "none". */
    juce::String shownBody() const;

    /** Re-reads the selection, chooses the body, lays out and asks for the coalesced rebuild. */
    void refreshContext();
    /** Tells the owner which instrument is shown and rebuilds the tree when its view key changed. */
    void rebuildInstrumentView();
    /** Writes the instrument page's view from the tree's focus: the pad's
        mappings while an axis of the selected pad is focused, its sound
        otherwise; lays the page out again when the view changed. */
    void syncPageView();
    /** Focuses an axis of a pad (0 X, 1 Y) of the instrument: the pad is
        selected and the instrument page shows its mappings. */
    void focusPadAxis (const juce::String& instrumentId, int padId, int axis);
    /** Sets the flush edges of the instrument body and the page card, then calls onFlushChanged. */
    void applyFlushEdges();

    /** The `PAD` of this instance with that widget id (a `PAD` without one counts as -1); invalid when none. */
    juce::ValueTree padNodeById (int widgetId) const;
    /** The instance's `SOUND_SOURCE` with that id, or an invalid tree. */
    juce::ValueTree soundSourceById (const juce::String& id) const;
    /** The instrument's display name: its source's `name`, else its id. */
    juce::String instrumentName (const juce::String& id) const;

    /** The `PAD` with that widget id near the node: searched in the nearest `GROUP`
        at or above it, else in this instance's element; invalid when none. */
    juce::ValueTree findPadNode (const juce::ValueTree& node, int widgetId) const;
    /** The `PAD` with that widget id under the tree (depth first, the tree itself first), invalid when none. */
    static juce::ValueTree findPadUnder (const juce::ValueTree& tree, int widgetId);

    /** Widget ids of the instrument's pads (the direct `PAD`s of its group, -1 without an id), in stacking order. */
    std::vector<int> padIdsOfInstrument (const juce::String& instrumentId) const;
    /** The instrument's `PAD` nodes, in stacking order (`klom::padsOf`). */
    std::vector<juce::ValueTree> padsOfInstrument (const juce::String& instrumentId) const;
    /** The kit `SOUND` that a layer of a pad's gesture plays (the first with the layer's note), or an invalid tree. */
    juce::ValueTree soundForSlot (const juce::String& instrumentId, int widgetId, int gesture, int layer) const;
    /** The centre of a new default-sized pad placed beside this pad; absent for an unknown pad. */
    std::optional<juce::Point<float>> newPadCentre (int widgetId) const;
    /** The label of the last kit sound on the note (empty without a sample): its label, else its
        name, else its file name; '_' and '-' read as spaces. */
    static juce::String soundLabel (const juce::ValueTree& soundSource, int note);
    /** The touch field's view of the pad, or null; valid until the field rebuilds its widgets. */
    vq_touchfield::WidgetComponent* padWidget (int widgetId) const;
    /** The id of the instrument whose group holds the pad; empty for a pad of no instrument. */
    juce::String instrumentIdOfPad (int widgetId) const;

    /** Takes one axis (0 X, 1 Y) off a pad: the switch of its `TOUCH`, every
        mapping of that axis, then the axis controller unless something else
        still uses it; every change through the undo manager. */
    static void removePadAxis (juce::ValueTree pad, int axis, juce::UndoManager* undoManager);

    /** Removes an axis of a pad of the instrument in one undo step. */
    void removeAxisCapability (const juce::String& instrumentId, int widgetId, int axis);

    /** Opens the instrument's page and selects it on the playfield; the pad view
        stays when the instrument is the selected pad's. */
    void selectInstrument (const juce::String& instrumentId);

    /** Opens the pad's block in the tree (negative ids and open blocks change nothing). */
    void unfoldPad (int widgetId);

    /** The shake threshold of a pad's axis (0 X, 1 Y): its touch's shake node's
        `threshold`, 4 without such a node. */
    int shakeThreshold (int widgetId, int axis) const;

    //==============================================================================
    /** Mirrors mouse play on the playfield into gesture flashes on both gesture tabs. */
    class GestureWatcher : public juce::MouseListener
    {
    public:
        explicit GestureWatcher (InspectorPanel& owner);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** The front-most visible widget under a point of the touch field, or null. */
        vq_touchfield::WidgetComponent* widgetAt (juce::Point<float> point) const;

    private:
        struct Tracker
        {
            bool on = false;
            int last = -1;
            int direction = 0;
        };

        void restart();
        void track (Tracker& tracker, int value, int threshold, int down, int up);
        void flash (int gesture);

        InspectorPanel& panel;
        juce::Component::SafePointer<vq_touchfield::WidgetComponent> widget;
        juce::Point<float> position;
        Tracker trackX, trackY;
    };

    /** On the touch field from construction; the destructor takes it off first. */
    GestureWatcher gestureWatcher{*this};

    /** The host of the main page, placed by the main layer under the map. */
    class PageHost : public juce::Component
    {
    public:
        std::function<void()> onResized;

        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

    private:
        double paintStart = 0.0;
    };

    /** Calls back on any change message. */
    class RollSourceListener : public juce::ChangeListener
    {
    public:
        std::function<void()> callback;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    /** Calls back on popup clicks (right button, or Ctrl with the left). */
    class PopupListener : public juce::MouseListener
    {
    public:
        std::function<void()> callback;
        void mouseDown (const juce::MouseEvent&) override;
    };

    //==============================================================================
    // Owner hooks, set by the main layer; each is called only when set.

    std::function<void()> onFlushChanged;
    std::function<void()> onBeginPlayfieldMode;
    std::function<bool()> isPlayfieldModeOn;
    std::function<void()> onEndPlayfieldMode;
    std::function<void()> onOpenBrowser;
    std::function<void()> onOpenLibraryPage;
    /** A gesture's sound was picked: its sample file. */
    std::function<void (const juce::File&)> onRevealSample;
    /** The instrument now shown (id, display name, colour; empty id and name for none). */
    std::function<void (const juce::String&, const juce::String&, juce::Colour)> onInstrumentShown;
    std::function<bool()> revealPlayed;
    /** A layer played a sample: the file, the instrument's colour, whether to reveal it. */
    std::function<void (const juce::File&, juce::Colour, bool)> onSamplePlayed;
    std::function<void()> onLeaveForeign;
    std::function<void()> onOpenForeign;

    /** Where this instance's pads are read; the processor's own element unless replaced. */
    std::function<juce::ValueTree()> ownPluginNode;

    //==============================================================================
    // Parts and state.

    /** Set by the main layer: the inspector is drawn flush with its neighbour. */
    bool flushTop = false;
    /** The view switch stands on the chokes view. */
    bool chokesView = false;
    /** Pads whose blocks are unfolded in the tree. */
    std::set<int> unfoldedPads;
    /** Signature of the last built tree; cleared to force a rebuild. */
    juce::String poolSignature;
    /** The tree's view kind: 1 an instrument, 2 a pad, 0 neither. */
    int treeViewKind = 0;
    juce::String lastViewKey;
    juce::Rectangle<int> bodyArea;
    int tickCount = 0;

    /** The tree's focus: 0 none, 1 a gesture slot (pad, gesture, layer), 2 a pad axis (pad, axis 0 X / 1 Y). */
    int focusKind = 0;
    int focusPadId = -1;
    int focusGesture = 0;
    int focusLayer = 0;
    int focusAxis = 0;
    juce::String focusText;
    void clearFocus();

    /** The tree's own selection: 1 an instrument (by name), 2 a pad (by kind and index); 0 none. */
    int selectionLevel = 0;
    juce::String selectedInstrument;
    int padKind = 0;
    int padIndex = -1;

    /** The selected gesture slot: none is an empty instrument id and pad -1. */
    juce::String slotInstrumentId;
    int slotPad = -1;
    void clearSlotSelection();

    /** Gesture notes and controllers the instance uses, for the footer. */
    int notesInUse = 0;
    int controllersInUse = 0;
    void countPools();

    PageHost pageHost;
    klomui::Frame headerRow;
    /** The main page's own column and the view of a foreign instance (channel bar); one is shown. */
    klomui::Frame bodyFrame;
    klomui::Frame foreignFrame;
    klomui::Scroller scroller;
    /** 0 shows this instance; n shows the instance on channel n. */
    int foreignChannel = 0;
    /** Shows the own column (channel 0) or the foreign view, and refreshes what they hold. */
    void showForeignChannel (int channel);

    klomui::Frame mainPageNotice;
    klomui::Frame backBar;
    juce::TextButton backButton{"< BACK"};
    klomui::Frame instrumentBody;
    /** The hidden sections of the instrument body: pads, and the sound pool. */
    klomui::Frame padsSection;
    /** The pads section's "PADS" caption (setUpCaption). */
    klomui::Frame padsCaption;
    klomui::Scroller padTileScroller;
    klomui::Frame padTileColumn;
    juce::TextButton addPadButton{"+ ADD PAD"};
    klomui::Frame soundPoolSection;
    klomui::Scroller soundPoolScroller;
    SoundsTab soundPoolTab;
    std::unique_ptr<InstrumentCard> pageCard;
    InstrumentPage instrumentPage;
    klomui::Frame groupView;
    klomui::Scroller soundView;
    SoundsTab soundsTab;
    klomui::Scroller padView;
    PadGesturesPane padInspector;
    klom::quant::QuantCombo quantizeCombo;
    klom::ux::SegmentBar quantizeSpeedBar;
    /** The tree of the main page, in the own column. */
    BlockRows blockRows;
    /** The pad tiles of the hidden pads section. */
    std::vector<std::unique_ptr<juce::Component>> padTiles;

    /** Fills and sets the quantize controls from the surface settings. */
    void refreshQuantizeControls();

    //==============================================================================
    // The main page's instrument tree (one block per instrument) and the
    // panel's bookkeeping of it.

    /** Builds the tree anew unless its fingerprint is unchanged; the sample
        prefetch, the visibilities and a repaint happen on every call. */
    void rebuildGlobalPool();
    /** Asks the peak cache for every sample of the map it has not stored. */
    void prefetchMapSamples();
    /** The fingerprint of everything the tree shows (the pool entries come back in
        document order); the instruments in stacking order are read unless given. */
    juce::String poolFingerprint (std::vector<juce::ValueTree>* groups = nullptr,
                                  const std::vector<klom::InstrumentStackEntry>* stack = nullptr) const;
    /** The same fingerprint as UTF-8 bytes, as the rebuild compares it. */
    std::string poolFingerprintText (std::vector<juce::ValueTree>* groups,
                                     const std::vector<klom::InstrumentStackEntry>* stack) const;
    /** Sorts instrument groups into block order: front-most first by the
        bottom-first stacking order, ids it lacks before all, in document order. */
    static void orderPool (std::vector<juce::ValueTree>& groups, const juce::StringArray& order);
    /** The instance's instrument ids in stacking order, bottom first. */
    juce::StringArray instrumentOrder() const;
    /** A sound of the instrument's kit has no playable sample file. */
    bool instrumentHasSilentSounds (const juce::String& id) const;

    BlockNode instrumentBlock (const juce::String& id, juce::Colour colour, int number);
    BlockNode instrumentCutBlock (const juce::String& id, juce::Colour colour);
    BlockNode padBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber);
    /** The pad's chokes grid: one numbered tile per pad of its instrument. */
    BlockNode cutBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber);
    /** The dashed tile that adds a gesture to the pad. */
    BlockNode addGestureLeaf (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber);
    /** The tile of one layer of a pad's gesture. */
    BlockNode gestureBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber,
                            int gesture, bool noNotes, int layer);
    /** A gesture tile's drag out, and the samples and slots it takes when dropped on. */
    void addGestureDrops (BlockNode& column, const juce::String& id, int padId, int gesture, int layer, bool emptySlot);
    /** The link at an edge tile's corner that switches the edge between alone and with the Touch. */
    BlockItem edgeLinkItem (const juce::String& id, const juce::ValueTree& pad, int padId, int gesture);
    /** The tile of a pad's axis (0 X, 1 Y) with the macros it may drive. */
    BlockNode axisBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber,
                         int axis, bool unmapped, const std::vector<int>& macros);
    /** The macros (1 to 8, ascending) a pad's axis offers: those it maps, and
        those that drive something and the other axis does not map. */
    std::vector<int> axisMacros (const juce::ValueTree& source, const juce::ValueTree& pad, int axis) const;
    /** The widget ids each group position of a gesture tile's family outlines
        when k sample files are dragged over it (see padBlock). */
    static std::vector<int> affectedTiles (const std::vector<std::pair<int, int>>& familyTiles, int self, int files);

    /** Presses (down) or releases the pad on the touch field as the synthetic audition touch. */
    void auditionGesture (int widgetId, bool down);
    /** Whether every sound pad a plays chokes every sound pad b plays. */
    bool padChokes (const juce::String& id, int a, int b) const;
    /** Selects one pad from the tree: the pad's instrument page opens. */
    void selectPadFromTree (const juce::String& id, int widgetId);
    /** Makes the pad the overlay's one-pad selection, as the panel's own change. */
    void selectPadOnOverlay (const juce::String& id, int widgetId);

    /** The mouse position in the editor's unscaled coordinates, where menus open. */
    juce::Point<int> menuPosition() const;
    /** What a choke tile's hover shows on the playfield: an instrument, or a pad (-1 none). */
    juce::String highlightedInstrument;
    int highlightedPad = -1;

    /** Instrument ids whose chokes group is folded in the chokes view. */
    std::set<juce::String> foldedChokes;
    std::vector<juce::String> poolIds;
    juce::StringArray poolIdArray;
    std::vector<std::vector<int>> poolPadIds;
    bool hasInstruments = false;
    /** The ids in the order of the instance's children (kept by the card list). */
    std::vector<juce::String> instrumentIds;

    //==============================================================================
    // The main page's header: the dice, the view switch, fold-all, clearing and quantize.

    using WrapHead = InspectorWrapHead;
    using RollMenuButton = InspectorRollMenuButton;

    klomui::Frame mainRow;
    klomui::Frame devicesColumn;
    klomui::Frame poolEmptyNotice;
    WrapHead wrapHead;
    klomui::Clickable instrumentsCaption;
    klomui::Frame diceRow;
    klomui::IconButton diceButton;
    RollMenuButton rollMenuButton;
    klomui::Clickable rollSourceChip;
    klom::ux::SegmentBar viewSwitch;
    juce::TextButton foldAllButton{"FOLD ALL"};
    juce::TextButton clearButton{"CLEAR PLAYGROUND"};
    klomui::Frame quantizeRow;
    klomui::Frame quantizeCaption;
    PopupListener dicePopup;
    RollSourceListener rollSourceListener;
    /** The hidden sound-pool section's caption and add button. */
    klomui::Frame soundCountCaption;
    juce::TextButton addSoundButton{"+ ADD SOUND"};
    juce::TextButton groupButton{"+ GROUP INTO INSTRUMENT"};
    klomui::Frame groupCaption;
    klomui::Frame groupHint;

    //==============================================================================
    // What the 33-ms timer drives: the play glow, the add buttons and the page card's form.

    void refreshAddButtons();
    void playGlow();
    void updatePageCardLayout (bool checkDrift);
    /** Keeps the instrument ids in the order of the instance's children (the cards come later). */
    void rebuildInstrumentCards();
    void refreshPageCard (const juce::ValueTree& source);

    /** The notes waiting in the instrument's engine queue, taken out of it. */
    std::vector<int> drainEngine (const juce::String& id);
    /** In the chokes view with reveal on: selects the first pad that plays one of the notes. */
    void followPlayedPad (const juce::String& id, const std::vector<int>& played);

    std::map<juce::String, double> lastPlayed;
    juce::uint32 midiReadCount = 0;
    bool midiReadPrimed = false;
    int shownSoundCount = -1;
    /** The block tree's focus level: 0 nothing, 1 an instrument, 2 a pad, 3 a gesture. */
    int treeFocusLevel = 0;
    /** Where the glow reads the processor's MIDI ring; the processor's own unless replaced. */
    std::function<std::pair<const std::atomic<juce::uint32>*, const std::atomic<juce::int32>*>()> midiRing;
    /** Where the glow drains an instrument's played notes; the engine's queue unless replaced. */
    std::function<std::vector<int> (const juce::String&)> drainPlayedNotes;

    /** Calls of rebuildGlobalPool, and the trees it actually built. */
    int globalPoolRebuilds = 0;
    int poolTreeBuilds = 0;
    int instrumentCardRebuilds = 0;
    int deviceRefreshes = 0;
    int addButtonRefreshes = 0;
    int glowRuns = 0;
    int fullCardLayouts = 0;
    int plainCardLayouts = 0;
    int deviceRowRebuilds = 0;
    int instrumentTableRebuilds = 0;
    /** Coalesced rebuilds run so far. */
    int coalescedRebuilds = 0;

    static constexpr int tickMs = 33;
    static constexpr int backBarHeight = 40;
    /** The colour of an instrument without a source. */
    static constexpr juce::uint32 neutralColour = 0xFFCDCDD3;
    static constexpr const char* noticeText = "Pick an instrument on the left to edit it.";

    //==============================================================================
    // Pad and sound transfers, slot clean-ups and slot moves (pad_sections/).
    // Every edit is one named undo step and looks its pads and sounds up again.

    /** The narrow "+" block that ends an instrument's row: adds a pad on click,
        takes sample files, gesture slots and pads dropped on it. */
    BlockNode addPadBlock (const juce::String& instrumentId, juce::Colour colour);
    /** Whether the add-pad block of the instrument welcomes the drag now (copy: Option held). */
    bool addPadBlockAccepts (const juce::String& instrumentId, const juce::var& description, bool copy) const;
    /** A drop on the instrument's add-pad block (copy: Option held at the drop). */
    void dropOnAddPadBlock (const juce::String& instrumentId, const juce::var& description, bool copy);
    /** One new pad per usable audio file, in a grid from the instrument's free spot. */
    void addSamplesAsPads (const juce::String& instrumentId, const juce::StringArray& paths);
    /** A dropped gesture slot becomes a new pad of the instrument playing its sound; a move empties the slot. */
    void slotToNewPad (const juce::var& slot, const juce::String& targetId, bool copy);
    /** Moves (or copies) a pad with its sounds into another instrument in one undo step. */
    void movePadToInstrument (const juce::String& sourceId, int padId, const juce::String& targetId, bool copy);
    /** Inside a transaction: the pad with copies of its sounds into the target; false moved nothing.
        With newId set the pad gets a new widget id (stored there) and the top stacking place. */
    bool transferPad (const juce::String& sourceId, int padId, const juce::String& targetId, int* newId);
    /** Whether the target kit has a note for every sound the pad's move would copy. */
    bool targetKitTakesPad (const juce::String& sourceId, int padId, const juce::String& targetId) const;
    /** Every `NOTE` under the node whose note is a key of the map gets the mapped note (no undo). */
    static void remapNotes (juce::ValueTree node, const std::map<int, int>& noteMap);
    /** Inside a transaction: removes the instrument when its group holds no pad. */
    void removeInstrumentIfEmpty (const juce::String& instrumentId);
    /** Unfolds the pad now; later selects it and focuses the gesture's first layer. */
    void showNewPad (int padId, const juce::String& instrumentId, int gesture);
    /** The source slot's sound copied into the target kit, played by the target slot; false changed nothing. */
    bool copySoundAcross (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                          const juce::String& targetId, int targetPad, int targetGesture, int targetLayer);
    /** Empties the slot a moved sound left: its layer, the whole edge or shake, or the Touch's sample. */
    void vacateSlot (const juce::String& instrumentId, int padId, int gesture, int layer);
    void removeGestureSound (const juce::String& instrumentId, int padId, int gesture, int layer);
    void clearGesture (const juce::String& instrumentId, int padId, int gesture);
    /** Empties one layer's sound but keeps the slot (a gesture of two layers loses the layer instead). */
    void removeCaseSample (const juce::String& instrumentId, int padId, int gesture, int layer);

    /** Asks which slot of the target pad a dropped slot goes to, at the mouse. */
    void chooseCaseSlot (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                         const juce::String& targetId, int targetPad);
    /** A slot moved or copied onto another slot: swap, move, copy a sample, a voice or a sound. */
    void moveGestureSlot (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                          const juce::String& targetId, int targetPad, int targetGesture, int targetLayer, bool copy);
    void exchangeGestureSlots (const juce::String& sourceId, const juce::String& targetId, int sourcePad,
                               int sourceGesture, int sourceLayer, int targetPad, int targetGesture, int targetLayer,
                               bool copy);
    /** A gesture-slot description dropped on a slot column (copy: Option held at the drop). */
    void dropSlotOnSlot (const juce::var& slot, const juce::String& targetId, int targetPad, int targetGesture,
                         int targetLayer, bool copy);

    /** The editor's momentary lock, set by the main layer; each is called only when set. */
    std::function<bool()> isLockHeld;
    std::function<void()> holdLock;
    std::function<void()> releaseLock;
    /** Marks the row of the last drop while a chooser opened for it is open (none after an Option drop), and clears it.
     */
    std::function<void()> markDropRow;
    std::function<void()> clearDropRow;

    //==============================================================================
    // Gesture columns, the "+" column, instrument rows and pad rows
    // (inspector/InstrumentRows.cpp, pad_sections/GestureColumns.cpp,
    // GestureSwitching.cpp and PadRows.cpp). Every edit is one named undo step;
    // callbacks capture ids and look the model up again when they run.

    /** The chooser's pick handler of the "+" column: switches the picked gesture on (when off) and shows it. */
    std::function<void (int, int)> switchGestureOn (const juce::String& instrumentId, int padId);
    /** Switches the gestures on, or gives them their layers, as one step "Add gestures to a pad";
        the first refusal goes to the user. */
    void addGestureBlock (const juce::String& instrumentId, juce::ValueTree pad, const std::vector<int>& gestures);
    /** Opens the gesture-slot chooser at the mouse for files dropped on a pad; holds the editor's lock meanwhile. */
    void chooseSampleSlot (const juce::String& instrumentId, int padId, const juce::Array<juce::File>& files);
    /** Lets the column of a gesture with one sampled layer take a second layer in its insert gap. */
    void offerSecondLayer (BlockNode& column, const juce::String& instrumentId, const juce::ValueTree& pad,
                           int gesture);
    /** The file as the gesture's second layer; the new layer is focused afterwards. */
    void addSecondLayer (const juce::String& instrumentId, const juce::ValueTree& pad, int gesture,
                         const juce::File& file);

    /** Flips whether entering through an edge plays it alone or with the Touch. */
    void toggleTapLink (const juce::String& instrumentId, int padId, int gesture);
    /** The edge plays alone (its node's "exclusive"); false for anything but an existing edge. */
    static bool isEdgeExclusive (const juce::ValueTree& pad, int gesture);
    /** Lights the pad's widget as if the gesture were played (replayed MIDI, or a flash). */
    void replayGestureOnPad (int padId, int gesture, bool press, bool audible);
    /** The slot menu: the edge link, "Remove sample", "Remove slot" with what goes with it. */
    void showGestureChipMenu (const juce::String& instrumentId, int padId, int gesture, int layer,
                              juce::Rectangle<int> area);
    /** Removes one layer of a two-layer gesture, else switches the gesture off. */
    void removeGestureSlot (const juce::String& instrumentId, int padId, int gesture, int layer);
    /** What goes with the Touch's only layer: "its shakes" and the mapped axes; empty otherwise. */
    juce::StringArray padSummaryWords (const juce::ValueTree& pad, int gesture) const;
    /** No focused slot; the tree back in its pad view. */
    void clearFocusedSlot();
    /** Files dropped on a gesture column: the slot, or the slot and its family when several. */
    void dropFilesOnSlot (const juce::String& instrumentId, int padId, int gesture, int layer,
                          const juce::StringArray& paths);
    /** Later, while the panel lives: selects the pad and focuses that slot on the instrument page,
        then rebuilds the tree when asked. */
    void focusSlotLater (const juce::String& instrumentId, int padId, int gesture, int layer, bool rebuild = false);
    /** The note a layer of a pad's gesture sends, or -1. */
    static int slotNote (const juce::ValueTree& pad, int gesture, int layer);
    /** Whether the hooks let the slot's click show the sample browser's file (may be empty). */
    std::function<bool()> samplesShown;

    /** The instrument's menu: "Duplicate", "Delete" and the four stacking moves, at a screen area. */
    void showInstrumentChipMenu (const juce::String& instrumentId, juce::Rectangle<int> area);
    /** A copy of the instrument beside it, selected; one step "Duplicate instrument". */
    void duplicateInstrument (const juce::String& instrumentId);
    /** Removes the instrument in one step "Delete instrument"; its selection goes with it. */
    void deleteInstrument (const juce::String& instrumentId);
    /** The dropped instrument file in the instrument's place, keeping its stacking place, bus and chokes. */
    void replaceInstrument (const juce::String& instrumentId, const juce::File& file);
    /** The name the instrument's row draws, upper-cased (from the display-name cache). */
    juce::String instrumentRowName (const juce::String& instrumentId);
    /** Display names by instrument id, refilled at most every 300 ms. */
    std::map<juce::String, juce::String> displayNames;
    double displayNamesFilledMs = -1.0e9;

    /** A pad row takes an accepted sample file, a slot of another pad or a pad of another instrument. */
    bool padRowAccepts (const juce::String& instrumentId, int padId, const juce::var& description) const;
    /** A drop on a pad row: a pad swap, the slot chooser for samples, or for a dropped slot. */
    void dropOnPadRow (const juce::String& instrumentId, int padId, const juce::var& description);
    /** The pad menu: "Duplicate" and "Delete", at a screen area. */
    void showPadMenu (int padId, juce::Rectangle<int> area);
    /** A copy of the pad stacked right above it, selected. */
    void duplicatePadAbove (int padId);
    /** Removes the pad in one step "Delete pad"; its fold state and the selection go with it. */
    void deletePad (int padId);
    /** Exchanges two pads of different instruments in one step, both or neither. */
    void swapPadsAcrossInstruments (const juce::String& sourceId, int sourcePad, const juce::String& targetId,
                                    int targetPad);

    //==============================================================================
    // The main page's controls: new instruments from a pad or from drops, the
    // dice and its menu, grouping pads, clearing and the playground quantize.

    /** A pad or one gesture slot of a pad becomes an instrument of its own: a
        copy when copy is set, else a move; centred on the map point when one
        is given. Leaves nothing behind when it cannot finish. */
    void createFromBand (const juce::var& description, bool copy, std::optional<juce::Point<float>> point);
    /** A dropped description becomes a new instrument: a pad or a slot, sample
        files, a library instrument file, or a gesture block. */
    void createFromDrop (const juce::var& description);
    /** Switches the X (bit 1) and Y (bit 2) axis of a pad on, in the undo step "Give axes". */
    void giveAxes (const juce::String& instrumentId, int widgetId, int axes);

    /** Gives the controls, the block-row view and the overlay their handlers (once, at construction). */
    void wireControls();
    void wireDropHandlers();
    void wireRollControls();

    /** The block-row view's callbacks (reorder, copy, drops, inserts). */
    void moveBlock (int from, int to);
    void copyBlock (int from, int to);
    void dropBetweenBlocks (const juce::var& description, int gap);
    void insertIntoBlock (int block, int slot, const juce::var& description);
    bool viewAcceptsDrop (const juce::var& description) const;
    bool viewAcceptsInsert (const juce::var& description) const;

    /** The dice: a random factory kit on an empty playground, else every instrument re-rolled. */
    void rollPlayground();
    /** The roll-source chip's switch between saved kits and sample folders. */
    void toggleRollSourceMode();
    /** "KITS", "FACTORY" or the count of enabled folders ("1 FOLDER", "2 FOLDERS"). */
    static juce::String rollSourceCaption (const klom::RollSource& source, const juce::String& factoryPath);
    /** A kit name such as "SWIFT_WAVE" that no listed preset file carries (ignoring case); after 50 draws the last one.
     */
    static juce::String drawKitName (juce::Random& random, const juce::Array<juce::File>& presetFiles);
    static const juce::StringArray& kitNameFirstWords();
    static const juce::StringArray& kitNameSecondWords();

    /** Moves the selected pads into the first one's instrument, with copies of their sounds ("Group pads"). */
    void groupSelectedPads();
    /** Empties the playground in one undo step ("Clear playground"). */
    void clearPlayground();
    /** The quantize combo box chose an item: "Force off" (1000, or none) or a grid. */
    void setPlaygroundQuantize (int itemId);
    /** The speed bar chose "/2", "x1" or "x2"; an unchanged speed records nothing. */
    void setQuantizeSpeed (int segment);
    /** The instrument page played notes: the tree marks them, the playfield marks the pads that send them. */
    void markPlayedNotes (const std::vector<int>& notes);
    /** Makes the instrument the overlay's selection, as the panel's own change. */
    void selectInstrumentOnOverlay (const juce::String& instrumentId);

    /** The channel bar's button: opens the other instance's window. */
    klomui::Clickable channelButton;
    /** "EDIT IN CH n WINDOW" for the channel shown. */
    juce::String channelButtonText() const;

    /** Remembers whether the dice's last press was a popup click, which opens the menu and never rolls. */
    class DicePressWatcher : public juce::MouseListener
    {
    public:
        void mouseDown (const juce::MouseEvent& event) override;
        bool lastWasPopup = false;
    };

    DicePressWatcher dicePressWatcher;

    //==============================================================================
    // Known devices as numbered chips (in the hidden devices column), the
    // instrument table, the create zone and the authoring notes
    // (InspectorPanelDevices.cpp).

    struct DeviceEntry
    {
        juce::Uuid id;
        juce::String name;
        bool online = false;

        bool operator== (const DeviceEntry&) const = default;
    };

    /** The device list last read from the processor. */
    std::vector<DeviceEntry> knownDevices;
    /** One chip per known device, same order. */
    juce::OwnedArray<Chip> deviceChips;
    /** The picked device; null: none. */
    juce::Uuid hoveredDevice{juce::Uuid::null()};
    ChipBlock deviceChipBlock;
    klomui::Frame devicesCaption;
    klomui::Frame noDevicesNote;
    /** Never shown in this design; kept filled. */
    InstrumentTable instrumentTable;
    /** The "+ ADD" drop tile; never placed in this design. */
    CreateZone createZone;
    /** The open instrument's notes; never placed in this design. */
    AuthoringBlock authoringBlock;

    /** Reads the known devices and rebuilds the chips when the list changed. */
    void refreshDevices();
    /** Rebuilds the chips from knownDevices. */
    void rebuildDeviceRows();
    /** The "Forget" menu of an offline device's chip. */
    void showDeviceChipMenu (juce::Uuid device, juce::Rectangle<int> screenArea);
    void setHoveredDevice (juce::Uuid device, const juce::String& text);
    void clearHoveredDevice();
    /** Refills the instrument table: the cards as its header, one column per instrument id. */
    void rebuildInstrumentTable();
    /** Puts the caption, the note and the chip block in the devices column, and sets up the create zone. */
    void buildDeviceColumn();
    // Axis columns, pad chokes and instrument chokes (pad_sections/AxisBlock,
    // PadChokes, InstrumentChokeBlock). Every edit is one named undo step and
    // ends by rebuilding the tree.

    /** Tile i of n in an axis column: two rows at most, on a 19-px pitch, centred. */
    static juce::Rectangle<int> axisTileBounds (juce::Rectangle<int> area, int index, int count);
    /** One of the axis's (0 X, 1 Y) mappings sends to the macro. */
    static bool axisMapsMacro (const juce::ValueTree& pad, int axis, int macro);
    /** A tile click: unmaps the macro ("Unmap macro"; the axis goes when it was its only mapping), else maps it. */
    void toggleAxisMacro (const juce::String& instrumentId, int padId, int axis, int macro);
    /** Maps the axis onto the macro ("Map pad to macro") unless either axis maps it already. */
    void mapMacro (const juce::String& instrumentId, int padId, int axis, int macro);
    /** Takes the axis off the pad inside the caller's transaction: its switch, its
        mappings, and its controller once nothing uses it. */
    static void takeAxisOff (juce::ValueTree pad, int axis, juce::UndoManager* undoManager);

    /** Inside a transaction: fromPad chokes toPad, or stops, all or nothing. */
    void toggleCutTile (const juce::String& instrumentId, int fromPad, int toPad);
    /** The pad's choke menu at a screen point: the others, by the others, one at a time, clear. */
    void showCutMenu (const juce::String& instrumentId, int padId, juce::Rectangle<int> at);
    /** Inside a transaction: mode 0 the pad chokes the others, 1 they choke it,
        2 every pad chokes every other, 3 the instrument's pad chokes cleared. */
    void applyCutMenuChoice (const juce::String& instrumentId, int padId, int mode);
    /** Pulses a pad (or with -1 the whole instrument) in the tree and on the playfield; an empty id ends it. */
    void markChokeTarget (const juce::String& instrumentId, int padId);

    /** Inside a transaction: the choker chokes the choked instrument, or stops. */
    void toggleInstrumentCutTile (const juce::String& chokerId, const juce::String& chokedId);
    /** The instrument's choke menu at a screen point; none for an unknown id. */
    void showInstrumentCutMenu (const juce::String& instrumentId, juce::Rectangle<int> at);
    /** The menu of showInstrumentCutMenu; fills the instruments of the same type and the others. */
    juce::PopupMenu instrumentCutMenu (const juce::String& instrumentId, juce::StringArray& sameType,
                                       juce::StringArray& others);
    /** Inside a transaction: what a choice of the instrument's choke menu does. */
    void applyInstrumentCutChoice (const juce::String& instrumentId, int result, const juce::StringArray& sameType,
                                   const juce::StringArray& others);
    /** Every instrument id of the plug-in node but this one, in its order. */
    static juce::StringArray otherInstrumentIds (const juce::ValueTree& plugin, const juce::String& instrumentId);
    /** 1 just after the instrument played, fading to 0 over 320 ms; 0 when it never did. */
    float instrumentPlayLevel (const juce::String& instrumentId) const;
    // The page card: its wiring, the navigation it asks for and saving to a file.

    /** The card's own callbacks (select, solo, delete, save to a file, open, refresh) for that id. */
    void wireCard (InstrumentCard& card, const juce::String& id);
    /** The card's previous (-1), next (+1) or roll (0): the instrument now in its place is opened. */
    void browseFromCard (const juce::String& id, int direction);
    /** Opens the instrument: its first pad, or the instrument itself. */
    void openFromCard (const juce::String& id);
    /** Selects the focused pad of the instrument, else its first, with the tree at the pad level. */
    void showPadsOfCard (const juce::String& id);
    /** Closes the instrument's page (and a pad view) and goes up one level on the playfield. */
    void backToMainPage();
    /** Sets the playfield selection as the panel's own change: 0 none, 1 one pad, 2 an instrument. */
    void selectOnPlayfield (int kind, const juce::String& id, int pad);
    /** Asks for a file and writes the instrument to it; a failed write is told. */
    void promptSaveInstrument (const juce::String& id);
    /** "User Instruments" / the display name made a legal file name + ".instrument.xml". */
    juce::File suggestedInstrumentFile (const juce::String& id) const;
    /** The widget id of the first `PAD` of the instrument's group, or -1. */
    int firstPadOf (const juce::String& id) const;
    /** A miniature of the instrument's pads as laid out on the map (highlightPad -1: none lit). */
    void paintInstrumentThumbnail (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& id,
                                   int highlightPad) const;
    /** Whether the page card shows its full form now (the knob, toggle and output sections). */
    bool pageCardFull() const;
    /** Shows the card's full sections or not, and lays it out with its parent. */
    void applyPageCardForm (bool full);

    /** When the page card's dice was last used (high-resolution ms). */
    double rollStartTime = 0.0;

    //==============================================================================
    // The main page's remaining hooks: the drag picture over a block, the
    // instrument page's hooks and the sound-pool tab's hooks and caption
    // (InspectorPanelPageHooks.cpp).

    /** Sample paths already handed to the peak cache for prefetching. */
    std::set<juce::String> prefetchedSamples;

    /** The block-row view's report of the block under a drag: a sample drag
        shows its waveform card with the replace badge over a tile that is not
        dashed, else the copy badge; over no block the picture stays. */
    void showDragOverBlock (const juce::var& description, std::optional<juce::Colour> colour, bool onTile);
    /** The card of a sample drag over a block of that colour, with its badge, at 70 % opacity. */
    static juce::Image sampleDragPicture (const juce::File& file, juce::Colour colour, bool replace);

    /** What the instrument page calls back. The page takes these over when it
        offers the matching hooks (each may be called only while the panel lives). */
    struct PageHooks
    {
        std::function<void()> addPad;
        /** Paints a row's miniature of the instrument with that pad lit. */
        std::function<void (juce::Graphics&, juce::Rectangle<int>, int)> paintRow;
        /** A gesture auditioned from the page: pressed (true) or let go. */
        std::function<void (int, bool)> audition;
        /** The page asks for the playfield mode. */
        std::function<void()> request;
        /** A pad picked on the page (-1: none). */
        std::function<void (int)> padPicked;
        /** Notes sounded on the page. */
        std::function<void (const std::vector<int>&)> notesPlayed;
    };

    PageHooks instrumentPageHooks();
    /** A pad picked on the instrument page: the tree focuses pads, and the pad becomes the selection. */
    void pickPagePad (int widgetId);
    /** A gesture auditioned from the page sounds the pad the page has selected. */
    void auditionPageGesture (int gesture, bool on);

    /** The sound-pool tab picked a sound: the sound view opens on its note. */
    void pickPoolSound (int note);
    /** The sound-pool tab's layout changed: the instrument body is laid out again while it shows. */
    void layOutPoolSounds();
    /** "SOUND POOL" and, for a count of 0 or more, "count / 128" at the right (brighter above 127). */
    static void paintSoundPoolCaption (juce::Graphics& g, juce::Rectangle<int> area, int count);
    /** Gives a section's caption frame its painter: the text (a literal that outlives
        the frame) in tone 7, bold, centred left; the frame ignores clicks. */
    static void setUpCaption (klomui::Frame& frame, const char* text);
    /** Gives the drag picture, the hidden sound-pool section (tab, button, caption) their handlers. */
    void wireRemainingHooks();

private:
    void buildParts();
    void buildMainPage();
    /** The scroller in the page host that shows the main row, and the host's layout. */
    void buildPageHost();
    /** The main row: the devices column, the instruments column and the channel bar. */
    void buildColumns();
    void buildInstrumentsHead();
    /** The dice, its dropdown and the roll-source chip. */
    void buildDiceRow();
    /** "QUANTIZE" with its combo and speed bar. */
    void buildQuantizeRow();
    /** The empty notice above the block rows. */
    void buildInstrumentsTree();
    void buildHiddenParts();
    /** The dropdown's caption: "Instruments and sounds" or "Sounds only". */
    juce::String rollMenuText() const;
    void showRollMenu();
    /** The overlay's selection hook: follow the playfield. */
    void followOverlay();
    void chooseBody();
    void back();
    /** The pad view's wish to open one of the instrument's sounds. */
    void openSoundOfPad (int note);
    void layOutInstrumentBody();
    /** Scrolls the tree so that the focused row of the first focused block shows. */
    void scrollToFocusedRow();
    /** The instrument's display colour (neutral without a source). */
    juce::Colour colourOf (const juce::ValueTree& source) const;
    juce::ValueTree pluginNode() const;

    PluginProcessor& processor;
    vq_touchfield::TouchField& touchField;
    EditOverlay& editOverlay;
    double paintStart = 0.0;
};

namespace klom
{
/** The `GROUP` that holds an instrument's `SOUND_SOURCE` (its nearest `GROUP` ancestor), or invalid. */
juce::ValueTree enclosingGroup (const juce::ValueTree& soundSource);
} // namespace klom
