#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

/** The layer over the main playfield that edits it. For now it holds the state
    the editor reads (edit mode, a drag of the application's own items over the
    map) and the callbacks through which it reports their changes. */
class EditOverlay : public juce::Component
{
public:
    EditOverlay() { setInterceptsMouseClicks (false, false); }

    /** 1 while the playground is unlocked for editing. */
    int editMode = 0;
    /** Set while a drag of the application's own items is over the map. */
    bool internalDrag = false;

    std::function<void (bool)> onInternalDragChanged;
    std::function<void()> onEditModeSwitched;

    /** Switches edit mode and tells the editor. */
    void setEditMode (int mode)
    {
        if (editMode == mode)
            return;

        editMode = mode;

        if (onEditModeSwitched)
            onEditModeSwitched();
    }

    /** Marks an internal drag entering (true) or leaving the map and tells the editor. */
    void setInternalDrag (bool over)
    {
        internalDrag = over;

        if (onInternalDragChanged)
            onInternalDragChanged (over);
    }

    /** Asks for a repaint; counted, since the overlay draws the pads itself
        only while its field has no OpenGL renderer. */
    void refresh()
    {
        ++refreshCount;
        repaint();
    }

    int refreshCount = 0;

    //==============================================================================
    // Selection, keyboard moves and file-drag hover, in least form until the
    // overlay's pointer editing lands. Pads are read from ownPluginNode.

    enum class SelectionKind : int
    {
        None = 0,
        Pad = 1,
        Instrument = 2,
        List = 3,
    };

    /** One pad of this instance: its widget id, its instrument and its bounds in map units. */
    struct PadEntry
    {
        int widgetId = -1;
        juce::String soundSourceId;
        juce::Rectangle<float> bounds;
    };

    SelectionKind selectionKind = SelectionKind::None;
    juce::String instrumentId;
    int padId = -1;
    std::vector<int> padIds;

    /** Where the pads live and the undo manager their edits join; set by the editor. */
    std::function<juce::ValueTree()> ownPluginNode;
    juce::UndoManager* undoManager = nullptr;
    /** The field the overlay lies over, for map coordinates. */
    vq_touchfield::TouchField* touchField = nullptr;

    /** Milliseconds (klomui::nowMs) of the last nudge; nudges within 600 ms form one undo step. */
    double lastNudgeTime = 0.0;

    std::vector<PadEntry> collectPads() const;
    std::vector<int> selectedPadIds() const;
    juce::ValueTree padNodeById (int widgetId) const;
    void writePadBounds (int widgetId, bool round, juce::Point<float> position, juce::Point<float> size);

    /** Arrow keys: dx = right - left, dy = down - up; coarse with Shift. True when a selected pad was found. */
    bool nudgeSelection (int dx, int dy, bool coarse);
    /** G: snaps the selected pads onto the grid. True when a selected pad was found. */
    bool snapSelectionToGrid();

    /** Removes the selected pads; true when any went. */
    bool deleteSelection();
    /** Duplicating is the pointer editing's; until then nothing is duplicated. */
    bool duplicateSelection() { return false; }

    /** Sample files for the selected instrument, or a new one at the map point; recorded until drops land. */
    void dropSampleFiles (const juce::StringArray& files, juce::Point<float> mapPoint)
    {
        sampleDrops.push_back ({files, mapPoint});
    }

    std::vector<std::pair<juce::StringArray, juce::Point<float>>> sampleDrops;

    /** Files dragged from the system: count (audio files, 0 to end) and the pointer in overlay pixels. */
    void setFileDragState (int count, juce::Point<float> position);

    /** The drop hint: pointer in map units, its validity, the files shown (1 to 16), hovering. */
    juce::Point<float> dropPreview;
    bool dropPreviewValid = false;
    int dropPreviewCount = 0;
    bool externalFileDrag = false;
};
