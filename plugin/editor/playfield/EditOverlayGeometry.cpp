// The edit overlay's geometry edits: pointer moves, resizes and group scales,
// arrow-key nudges and snapping to the grid.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/playfield/PadGridMoves.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace
{
namespace ids = vq_touchfield::IDs;
namespace moves = klom::pad_grid_moves;

// Longest gap between nudges that still share an undo step. Nudges at 0, 500 and 1100 ms are
// undone together, since the gaps are 500 and 600.
constexpr double nudgeMergeMs = 600.0;
// Half the side of the square around a corner that grabs it, in view units.
constexpr float handleHalf = 6.75f;
constexpr float smallestPadSide = 0.02f;
// Being above zero, it also stops a group from flipping over when a corner is dragged past its
// anchor.
constexpr float smallestGroupScale = 0.05f;

// Widened to double before rounding, so that the stored value is the double nearest to three
// decimals and not a widened float.
double threeDecimals (float value) { return std::round ((double)value * 1000.0) / 1000.0; }

float gridStep() { return klom::playfield::gridStep.load(); }

juce::Point<float> roundPoint (juce::Point<float> p, float step)
{
    return {moves::roundToGrid (p.x, step), moves::roundToGrid (p.y, step)};
}
} // namespace

// Maps two opposite corners and takes the minimum and the absolute difference, so the size can't
// turn negative even if the mapping reverses an axis. The origin is then moved from the touch
// field's space into the overlay's.
juce::Rectangle<float> EditOverlay::mapRectToView (juce::Rectangle<float> mapRect) const
{
    const auto a = touchField.mapToView (mapRect.getTopLeft());
    const auto b = touchField.mapToView (mapRect.getBottomRight());
    const auto origin = getLocalPoint (&touchField, juce::Point<float> (std::min (a.x, b.x), std::min (a.y, b.y)));
    return {origin.x, origin.y, std::abs (b.x - a.x), std::abs (b.y - a.y)};
}

// Each zone includes its lower bound and excludes its upper one: a corner at 100 catches 93.25 up
// to but not including 106.75. On a rectangle too small for separate zones the first test wins,
// top left before the rest.
EditOverlay::Handle EditOverlay::handleAt (juce::Rectangle<float> rect, juce::Point<float> p)
{
    const auto near = [p] (juce::Point<float> corner)
    {
        return p.x >= corner.x - handleHalf && p.x < corner.x + handleHalf && p.y >= corner.y - handleHalf &&
               p.y < corner.y + handleHalf;
    };

    if (near (rect.getTopLeft()))
        return Handle::TopLeft;
    if (near (rect.getTopRight()))
        return Handle::TopRight;
    if (near (rect.getBottomLeft()))
        return Handle::BottomLeft;
    if (near (rect.getBottomRight()))
        return Handle::BottomRight;

    return Handle::none;
}

void EditOverlay::beginGroupMove (juce::Point<float> viewPoint)
{
    dragMode = DragMode::MoveGroup;
    dragHandle = Handle::Body;
    pressMapPoint = mapPointOf (viewPoint);
    snapshotSelection();
}

// The bounds are kept as they were at the press. applyDragAt scales from them each time, so
// pointer moves don't build on one another.
void EditOverlay::beginGroupScale (Handle handle, juce::Rectangle<float> bounds, juce::Point<float> viewPoint)
{
    dragMode = DragMode::ScaleGroup;
    dragHandle = handle;
    groupStartBounds = bounds;
    pressMapPoint = mapPointOf (viewPoint);
    snapshotSelection();
}

void EditOverlay::snapshotSelection()
{
    groupStart.clear();
    // Starts far above any real size so that the first pad replaces it. If no pad is selected it
    // stays huge and the minimum size check in applyDragAt has no effect.
    smallestSelectedSize = {1.0e9f, 1.0e9f};
    const auto selected = selectedPadIds();

    for (const auto& pad : collectPads())
    {
        if (std::find (selected.begin(), selected.end(), pad.widgetId) == selected.end())
            continue;

        groupStart.emplace_back (pad.widgetId, pad.bounds);
        smallestSelectedSize.x = std::min (smallestSelectedSize.x, pad.bounds.getWidth());
        smallestSelectedSize.y = std::min (smallestSelectedSize.y, pad.bounds.getHeight());
    }
}

// Alt counts if either the passed state or the current input state has it. A step of zero or less
// turns snapping off altogether.
bool EditOverlay::snappingOff (bool altDown) const
{
    return gridStep() <= 0.0f || altDown || klom::input::current().modifiers().isAltDown();
}

void EditOverlay::applyDrag (const juce::MouseEvent& e, bool final)
{
    applyDragAt (e.position, e.mods.isShiftDown(), e.mods.isAltDown(), final);
}

// Works out the whole result from the bounds at the press and the current pointer, never from the
// last written bounds. It can therefore run for each move, and once more with final set to store
// rounded values.
void EditOverlay::applyDragAt (juce::Point<float> viewPoint, bool shift, bool alt, bool final)
{
    const auto step = gridStep();
    const bool snap = !snappingOff (alt);
    auto p = mapPointOf (viewPoint);

    // When sizing, the pointer itself goes to the grid, so the dragged corner lands on it. When
    // moving, the resulting position is snapped further down, because the press can be anywhere
    // inside the pad.
    if (snap && (dragMode == DragMode::ResizePad || dragMode == DragMode::ScaleGroup))
        p = roundPoint (p, step);

    const auto d = p - pressMapPoint;
    const auto start = padStartBounds;

    switch (dragMode)
    {
    case DragMode::MovePad:
    {
        auto position = start.getPosition() + d;

        if (snap)
            position = roundPoint (position, step);

        writePadBounds (padId, final, position, {start.getWidth(), start.getHeight()});
        break;
    }
    case DragMode::ResizePad:
    {
        // The corner opposite the handle stays fixed. Any handle that isn't a corner is treated as
        // bottom right.
        juce::Point<float> anchor;

        switch (dragHandle)
        {
        case Handle::TopLeft:
            anchor = start.getBottomRight();
            break;
        case Handle::TopRight:
            anchor = start.getBottomLeft();
            break;
        case Handle::BottomLeft:
            anchor = start.getTopRight();
            break;
        case Handle::BottomRight:
        default:
            anchor = start.getTopLeft();
            break;
        }

        // The absolute distance lets the pointer cross the anchor. With the anchor at 0.5 and the
        // pointer at 0.51 the width is held at 0.02.
        juce::Point<float> size{std::max (smallestPadSide, std::abs (p.x - anchor.x)),
                                std::max (smallestPadSide, std::abs (p.y - anchor.y))};

        // Shift keeps the starting proportions by enlarging the shorter axis, so the minimum side
        // still holds. A start of 0.4 by 0.2 gives r = 2; dragged to 0.5 by 0.3, 0.25 is not above
        // 0.3, so the width becomes 0.6. The zero test protects both divisions.
        if (shift && start.getWidth() > 0.0f && start.getHeight() > 0.0f)
        {
            const auto r = start.getWidth() / start.getHeight();

            if (size.x / r > size.y)
                size.y = size.x / r;
            else
                size.x = size.y * r;
        }

        // The pad lies on the pointer's side of the anchor, so crossing the anchor turns it over:
        // anchor 0.5, pointer 0.3 and width 0.2 put its left edge at 0.3.
        const juce::Point<float> position{anchor.x <= p.x ? anchor.x : anchor.x - size.x,
                                          anchor.y <= p.y ? anchor.y : anchor.y - size.y};
        writePadBounds (padId, final, position, size);
        break;
    }
    case DragMode::MoveGroup:
    {
        auto shift2 = d;

        // The corner of the group's union is snapped and the same shift goes to each pad. Snapping
        // pads singly would change the gaps between them.
        if (snap && !groupStart.empty())
        {
            std::vector<juce::Rectangle<float>> bounds;

            for (const auto& [id, b] : groupStart)
                bounds.push_back (b);

            const auto u = moves::unionOfSized (bounds).getPosition();
            shift2 = roundPoint (u + d, step) - u;
        }

        for (const auto& [id, b] : groupStart)
            writePadBounds (id, final, b.getPosition() + shift2, {b.getWidth(), b.getHeight()});

        break;
    }
    case DragMode::ScaleGroup:
    {
        const auto x0 = groupStartBounds.getX(), y0 = groupStartBounds.getY();
        const auto x1 = groupStartBounds.getRight(), y1 = groupStartBounds.getBottom();
        const bool left = dragHandle == Handle::TopLeft || dragHandle == Handle::BottomLeft;
        const bool top = dragHandle == Handle::TopLeft || dragHandle == Handle::TopRight;
        const juce::Point<float> anchor{left ? x1 : x0, top ? y1 : y0};
        // Signed from the anchor to the dragged corner, so that scales come out positive in all
        // four directions. Dragging a left handle of a group from 0.4 to 0.8 gives anchor 0.8 and
        // extent -0.4; a pointer at 0.2 scales by -0.6 / -0.4 = 1.5.
        const juce::Point<float> extent{left ? x0 - x1 : x1 - x0, top ? y0 - y1 : y1 - y0};

        const auto axisScale = [] (float pointer, float anchorAt, float extentOf)
        { return extentOf == 0.0f ? 1.0f : std::max (smallestGroupScale, (pointer - anchorAt) / extentOf); };

        juce::Point<float> scale{axisScale (p.x, anchor.x, extent.x), axisScale (p.y, anchor.y, extent.y)};

        if (shift)
        {
            // Shift uses one factor for both axes: the pointer's distance from the anchor over the
            // length of the group's diagonal.
            const auto length = extent.getDistanceFromOrigin();

            if (length > 0.0f)
            {
                const auto s = std::max (smallestGroupScale, p.getDistanceFrom (anchor) / length);
                scale = {s, s};
            }
            else
            {
                scale = {1.0f, 1.0f};
            }
        }

        // Raises the factor until the smallest pad reaches the minimum side, and wider pads then
        // do too: 0.04 scaled by 0.25 would be 0.01, so the factor becomes 0.5.
        if (smallestSelectedSize.x > 0.0f && smallestSelectedSize.x * scale.x < smallestPadSide)
            scale.x = smallestPadSide / smallestSelectedSize.x;

        if (smallestSelectedSize.y > 0.0f && smallestSelectedSize.y * scale.y < smallestPadSide)
            scale.y = smallestPadSide / smallestSelectedSize.y;

        // Offsets from the anchor scale with the sizes, which keeps the pads' arrangement.
        for (const auto& [id, b] : groupStart)
            writePadBounds (id, final,
                            {anchor.x + (b.getX() - anchor.x) * scale.x, anchor.y + (b.getY() - anchor.y) * scale.y},
                            {b.getWidth() * scale.x, b.getHeight() * scale.y});

        break;
    }
    case DragMode::Band:
    case DragMode::None:
    default:
        break;
    }
}

// Opens no undo transaction, so the caller decides what forms one step. Pads that no longer exist
// are skipped.
void EditOverlay::writePadBounds (int widgetId, bool round, juce::Point<float> position, juce::Point<float> size)
{
    auto pad = padNodeById (widgetId);

    if (!pad.isValid())
        return;

    auto* undoManager = &undo();
    const auto value = [round] (float v) { return round ? threeDecimals (v) : (double)v; };
    pad.setProperty (ids::x, value (position.x), undoManager);
    pad.setProperty (ids::y, value (position.y), undoManager);
    pad.setProperty (ids::width, value (size.x), undoManager);
    pad.setProperty (ids::height, value (size.y), undoManager);
}

bool EditOverlay::cancelDragOnEscape()
{
    if (dragMode == DragMode::None || !klom::input::escapeDown())
        return false;

    const auto was = dragMode;
    dragMode = DragMode::None;

    // Band drags and drags that haven't started have moved no pad; undoing for them could take
    // back an earlier edit still in the open transaction.
    if (dragStarted && was != DragMode::Band)
    {
        undo().undoCurrentTransactionOnly();
        undo().beginNewTransaction();
    }

    bandHits.clear();
    dragStarted = false;
    repaint();
    return true;
}

namespace
{
/** The selected pads with their bounds, in selection order. */
std::vector<EditOverlay::PadEntry> selectedRecords (const EditOverlay& overlay)
{
    std::vector<int> ids;

    if (overlay.selectionKind == EditOverlay::SelectionKind::List)
        ids = overlay.padIds;
    else if (overlay.selectionKind == EditOverlay::SelectionKind::Pad)
        ids = overlay.padId >= 0 ? std::vector<int>{overlay.padId} : std::vector<int>{};
    else
        ids = overlay.selectedPadIds();

    const auto pads = overlay.collectPads();
    std::vector<EditOverlay::PadEntry> records;

    // The outer loop runs over the ids to keep selection order. Ids without a pad drop out, so the
    // result can be empty.
    for (auto id : ids)
        for (const auto& pad : pads)
            if (pad.widgetId == id)
                records.push_back (pad);

    return records;
}
} // namespace

bool EditOverlay::nudgeSelection (int dx, int dy, bool coarse)
{
    if (editMode != 1 || selectionKind == SelectionKind::None || (dx == 0 && dy == 0))
        return false;

    const auto records = selectedRecords (*this);

    if (records.empty())
        return false;

    std::vector<juce::Rectangle<float>> bounds;

    for (const auto& record : records)
        bounds.push_back (record.bounds);

    // One shift is worked out from the box around all the pads and applied to each, so they keep
    // their distances.
    const auto box = moves::unionOfSized (bounds);
    const auto step = gridStep();
    const juce::Point<float> shift (moves::nudgeShift (box.getX(), dx, coarse, step),
                                    moves::nudgeShift (box.getY(), dy, coarse, step));

    const auto now = klomui::nowMs();

    // Must come before the writes, which join whatever transaction is open. The time is renewed at
    // each nudge, so a held key stays one step however long it lasts.
    if (now - lastNudgeTime > nudgeMergeMs)
        undo().beginNewTransaction ("Nudge");

    lastNudgeTime = now;

    for (const auto& record : records)
        writePadBounds (record.widgetId, true, record.bounds.getPosition() + shift,
                        {record.bounds.getWidth(), record.bounds.getHeight()});

    refresh();
    return true;
}

bool EditOverlay::snapSelectionToGrid()
{
    const auto step = gridStep();

    if (editMode != 1 || step <= 0.0f || selectionKind == SelectionKind::None)
        return false;

    const auto records = selectedRecords (*this);

    if (records.empty())
        return false;

    undo().beginNewTransaction ("Snap to grid");

    // Unlike a group drag, each pad is snapped on its own, so gaps between pads may change.
    for (const auto& record : records)
    {
        const auto snapped = moves::snapToGrid (record.bounds, step);
        writePadBounds (record.widgetId, true, snapped.getPosition(), {snapped.getWidth(), snapped.getHeight()});
    }

    // Ends the step here, since a nudge soon after an earlier nudge opens no transaction and would
    // otherwise join the snap.
    undo().beginNewTransaction();
    refresh();
    return true;
}
