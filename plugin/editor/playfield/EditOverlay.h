#pragma once

#include "plugin/editor/playfield/PlayfieldSelection.h"
#include "plugin/editor/playfield/PlayfieldTools.h"
#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class PluginProcessor;

namespace vq_touchfield
{
class Pad;
}

/** The layer over the playfield that edits it. In edit mode it selects this
    instance's pads (one pad, one instrument or a list), moves, resizes and
    scales them, and takes drops of samples, sounds and instruments; in both
    modes it pans and zooms the map view. In perform mode clicks fall through to
    the touch field below, unless Space is held or a drag is under way.

    Every edit goes into the session map through the processor's undo manager,
    one named step each, so the room sees it as it happens. Message thread only. */
class EditOverlay : public juce::Component,
                    public juce::DragAndDropTarget,
                    public juce::ValueTree::Listener,
                    public juce::Timer,
                    public PlayfieldSelection
{
public:
    EditOverlay (PluginProcessor& processor, vq_touchfield::TouchField& touchField);
    ~EditOverlay() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void timerCallback() override;

    //==============================================================================
    // Hooks installed by the owner; an empty one is skipped, an empty predicate answers no.

    std::function<void (int, juce::Uuid)> onForeignPadPressed;
    std::function<void()> onOwnAreaPressed;
    std::function<bool (juce::Point<int>)> isPointExcluded;
    std::function<juce::RectangleList<int>()> excludedAreas;
    std::function<void()> onModeChanged;
    std::function<void()> enterEditMode;
    std::function<bool()> isEditToggleOn;
    std::function<void()> leaveEditMode;
    std::function<void (int, juce::String)> onPadCreated;
    std::function<void (int, juce::String, int)> onSlotChosen;
    std::function<void (bool)> onDragOverChanged;
    std::function<bool (const juce::var&)> acceptsExtraDrag;
    std::function<void (const juce::var&, juce::Point<float>)> onExtraDrop;

    /** The editor's own reaction to a mode change (renderers, dial), after onModeChanged. */
    std::function<void()> onEditModeSwitched;

    /** Where this instance's pads are read; the processor's own element unless replaced. */
    std::function<juce::ValueTree()> ownPluginNode;

    //==============================================================================
    // Drawing state.

    std::map<int, double> flashStarts;
    std::set<int> pulsingPads;
    double pulseStart = 0.0;

    //==============================================================================
    // Drop hover state.

    bool dragOver = false;
    bool externalFileDrag = false;
    std::optional<juce::Point<float>> dropPreview;
    int dropPreviewCount = 1;
    juce::String dropTargetKey;
    juce::Point<int> dragPoint;

    /** A drag of a further kind is over some map (shared by every instance of the process). */
    static inline bool extraDragOverMap = false;

    bool chokeNumbering = false;
    std::map<juce::String, int> instrumentNumbers;

    PluginProcessor& processor;
    vq_touchfield::TouchField& touchField;

    /** 1 edit, 0 perform. */
    int editMode = 0;

    /** The grid's box in the lower left corner, shown in edit mode only, with its shadow. */
    GridSizeBox gridBox;
    std::unique_ptr<klom::playfield_tools::ShadowUnder> gridBoxShadow;

    //==============================================================================
    // The selection (PlayfieldSelection) and the outline of hovered pads.

    /** Pads whose outline is drawn in the accent while set; nothing sets it yet. */
    juce::String hoveredInstrumentId;

    //==============================================================================
    // Pointer state.

    enum class DragMode : int
    {
        None = 0,
        MovePad = 1,
        ResizePad = 2,
        MoveGroup = 3,
        ScaleGroup = 4,
        Band = 5,
    };

    enum class Handle : int
    {
        none = 0,
        Body = 1,
        TopLeft = 2,
        TopRight = 3,
        BottomLeft = 4,
        BottomRight = 5,
    };

    DragMode dragMode = DragMode::None;
    Handle dragHandle = Handle::none;
    juce::Point<float> pressPoint;
    juce::Point<float> pressMapPoint;
    bool dragStarted = false;
    bool pressChangedSelection = false;
    SelectionKind previousSelectionKind = SelectionKind::None;
    juce::String previousInstrumentId;
    juce::Rectangle<float> padStartBounds;
    juce::Rectangle<float> groupStartBounds;
    std::vector<std::pair<int, juce::Rectangle<float>>> groupStart;
    juce::Point<float> smallestSelectedSize;
    /** Milliseconds (klomui::nowMs) of the last nudge; nudges within 600 ms form one undo step. */
    double lastNudgeTime = 0.0;
    juce::Rectangle<float> bandRect;
    std::vector<int> bandHits;
    bool panning = false;
    bool spaceWasDown = false;
    juce::Rectangle<float> panStartArea;
    float panVisibleWidth = 1.0f;
    juce::Point<float> panStartPoint;

    //==============================================================================
    /** One pad as the overlay sees it, built from the session map on demand. */
    struct PadEntry
    {
        int widgetId = -1;
        juce::String soundSourceId;
        juce::Rectangle<float> bounds;
        bool hidden = false;
        int groupZOrder = 0;
        int edges = 0;
        int shakes = 0;
        bool axisXMapped = false;
        bool axisYMapped = false;
        juce::Colour colour{0xFFFFFFFF};
        float border = 0.005f;
        float corner = 0.0f;
        int channel = 0;
        juce::String padName;
        int padNumber = 0;
    };

    std::vector<PadEntry> collectPads() const;
    std::optional<PadEntry> padAt (juce::Point<float> viewPoint) const;
    bool isEditable (const PadEntry&) const;
    std::vector<int> selectedPadIds() const;
    bool selectionBounds (juce::Rectangle<float>& out) const;
    std::vector<PadEntry> otherPads() const;
    juce::ValueTree padNodeById (int widgetId) const;

    void clearSelection();
    void pruneSelection();

    void setEditMode (bool edit);
    void setPanCursor (bool spaceDown);

    bool duplicateSelection();
    bool deleteSelection();

    //==============================================================================
    // Geometry edits.

    juce::Rectangle<float> mapRectToView (juce::Rectangle<float> mapRect) const;
    static Handle handleAt (juce::Rectangle<float> viewRect, juce::Point<float> viewPoint);
    void beginGroupMove (juce::Point<float> viewPoint);
    void beginGroupScale (Handle handle, juce::Rectangle<float> bounds, juce::Point<float> viewPoint);
    void snapshotSelection();
    void applyDrag (const juce::MouseEvent&, bool final);
    void applyDragAt (juce::Point<float> viewPoint, bool shift, bool alt, bool final);
    void writePadBounds (int widgetId, bool round, juce::Point<float> position, juce::Point<float> size);
    /** Arrow keys: dx = right - left, dy = down - up; coarse with Shift. True when a selected pad was found. */
    bool nudgeSelection (int dx, int dy, bool coarse);
    /** G: snaps the selected pads onto the grid. True when a selected pad was found. */
    bool snapSelectionToGrid();
    /** Escape while a drag is armed: drops it, and takes back what a started drag wrote. */
    bool cancelDragOnEscape();

    //==============================================================================
    // Drops.

    void dropSampleFiles (const juce::StringArray& files, juce::Point<float> mapPoint);
    void openSampleChooser (const juce::String& instrumentId, int widgetId, const juce::Array<juce::File>& files,
                            juce::Point<int> screenPoint);
    static std::map<int, juce::String> padInstrumentIds (PluginProcessor&);
    /** Files dragged from the system: count (audio files, 0 to end) and the pointer in overlay pixels. */
    void setFileDragState (int count, juce::Point<float> position);
    /** Sets dragOver and reports the change once. */
    void setDragOver (bool over);
    /** Selects a pad that the overlay has just created. */
    void selectNewPad (int widgetId, const juce::String& soundSourceId);

    //==============================================================================
    // Drawing.

    void setPulsingPads (std::set<int> ids);
    void flashPads (const std::vector<int>& ids);

    struct ShakeGlyph
    {
        juce::Point<float> centre;
        float unit = 0.0f, dotRadius = 0.0f, base = 0.0f, tip = 0.0f, halfWidth = 0.0f;
        float extents[4] = {};
        float offset[4] = {};
        float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float glow[4] = {};
        juce::Point<float> kick;
        int flightDirection = 0;
        float flightDistance = 0.0f;
        float flightStrength = 0.0f;
    };

    void drawEdgeMarks (juce::Graphics&, const PadEntry&, float f) const;
    void drawShakeGlyph (juce::Graphics&, const PadEntry&, float f) const;
    void drawShakeFlight (juce::Graphics&, const PadEntry&, float f) const;
    ShakeGlyph shakeGlyphOf (const PadEntry&) const;
    vq_touchfield::Pad* padWidget (int widgetId) const;

    /** Asks for a repaint; counted, since the overlay draws the pads itself
        only while its field has no OpenGL renderer. */
    void refresh()
    {
        ++refreshCount;
        repaint();
    }

    int refreshCount = 0;

private:
    juce::ValueTree pluginNode() const;
    juce::ValueTree sessionMap() const;
    juce::UndoManager& undo() const;
    void showPadMenu (juce::Point<float> viewPoint);
    void altClick (juce::Point<float> viewPoint);
    void bandDragTo (juce::Point<float> viewPoint);
    void endBand();
    void releaseWithoutDrag (juce::Point<float> viewPoint);
    bool pressOnForeignPad (juce::Point<float> viewPoint);
    void startPan (juce::Point<float> viewPoint);
    bool snappingOff (bool altDown) const;
    juce::Point<float> mapPointOf (juce::Point<float> overlayPoint) const;
    void paintLayers (juce::Graphics&, const std::vector<PadEntry>&);
    void paintEditMode (juce::Graphics&, const std::vector<PadEntry>&);
    void paintOtherPads (juce::Graphics&, const juce::Font&);
    void paintVeil (juce::Graphics&, const std::vector<PadEntry>&, const std::vector<int>& inEffect);
    void paintGrid (juce::Graphics&, const std::vector<PadEntry>&);
    void paintPadFrames (juce::Graphics&, const std::vector<PadEntry>&, const std::vector<int>& inEffect,
                         bool bandDragged, const juce::Font&);
    void paintInstrumentNumbers (juce::Graphics&, const std::vector<PadEntry>&, const juce::Font&);
    void paintBandOrGroupBox (juce::Graphics&, bool bandDragged);
    void paintMarks (juce::Graphics&, const std::vector<PadEntry>&, bool bandDragged);
    void paintGhosts (juce::Graphics&);
    void paintDropTarget (juce::Graphics&, const std::vector<PadEntry>&);

    juce::WeakReference<EditOverlay>::Master masterReference;
    friend class juce::WeakReference<EditOverlay>;

    JUCE_DECLARE_NON_COPYABLE (EditOverlay)
};

/** Limits a paint to the map's rounded rectangle (corner 10 px). */
void clipToMapCorners (juce::Graphics& g, int width, int height);
