// The edit overlay's selection queries, keyboard moves and file-drag hover.

#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/main/PadGridMoves.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace
{
namespace ids = vq_touchfield::IDs;

constexpr double nudgeMergeMs = 600.0;
constexpr int maxShownFiles = 16;

/** The sound-source id of the instrument the pad belongs to, or empty. */
juce::String instrumentOf (const juce::ValueTree& pad)
{
    // Only a pad directly inside a GROUP has an instrument. A group without a SOUND_SOURCE child
    // gives an empty string too, because reading from an invalid tree yields an empty value.
    const auto group = pad.getParent();

    if (!group.hasType (ids::GROUP))
        return {};

    return group.getChildWithName (ids::SOUND_SOURCE).getProperty (ids::id).toString();
}

// Goes down into groups only and skips pads that have no widget id. A missing x or y reads as 0
// and a missing width or height as 1 map unit.
void collect (const juce::ValueTree& tree, std::vector<EditOverlay::PadEntry>& pads)
{
    for (const auto& child : tree)
    {
        if (child.hasType (ids::PAD) && child.hasProperty (ids::widgetId))
            pads.push_back ({(int)child[ids::widgetId],
                             instrumentOf (child),
                             {(float)child[ids::x], (float)child[ids::y], (float)child.getProperty (ids::width, 1.0),
                              (float)child.getProperty (ids::height, 1.0)}});
        else if (child.hasType (ids::GROUP))
            collect (child, pads);
    }
}

// Rounds in double so that the stored value is clean: 0.1f widens to about 0.10000000149 and comes
// out as 0.1.
double threeDecimals (float value) { return std::round ((double)value * 1000.0) / 1000.0; }
} // namespace

std::vector<EditOverlay::PadEntry> EditOverlay::collectPads() const
{
    std::vector<PadEntry> pads;

    if (ownPluginNode)
        collect (ownPluginNode(), pads);

    return pads;
}

// The ids of a single pad or a list are returned as stored, even if a pad has since gone, so
// callers must look each one up. An instrument's pads are gathered afresh from the tree on each
// call.
std::vector<int> EditOverlay::selectedPadIds() const
{
    switch (selectionKind)
    {
    case SelectionKind::Pad:
        return padId >= 0 ? std::vector<int>{padId} : std::vector<int>{};
    case SelectionKind::List:
        return padIds;
    case SelectionKind::Instrument:
    {
        std::vector<int> ids;

        // Pads outside a group have an empty instrument id, so an empty instrumentId must match
        // nothing rather than all of them.
        for (const auto& pad : collectPads())
            if (instrumentId.isNotEmpty() && pad.soundSourceId == instrumentId)
                ids.push_back (pad.widgetId);

        return ids;
    }
    case SelectionKind::None:
    default:
        return {};
    }
}

juce::ValueTree EditOverlay::padNodeById (int widgetId) const
{
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& tree)
    {
        for (const auto& child : tree)
        {
            if (child.hasType (ids::PAD) && child.hasProperty (ids::widgetId) && (int)child[ids::widgetId] == widgetId)
                return child;

            if (auto found = find (child); found.isValid())
                return found;
        }

        return juce::ValueTree();
    };

    return ownPluginNode ? find (ownPluginNode()) : juce::ValueTree();
}

// Adds its four property writes to the undo manager's current transaction and opens none itself.
// The callers decide which writes are undone together.
void EditOverlay::writePadBounds (int widgetId, bool round, juce::Point<float> position, juce::Point<float> size)
{
    auto pad = padNodeById (widgetId);

    if (!pad.isValid())
        return;

    const auto value = [round] (float v) { return round ? threeDecimals (v) : (double)v; };
    pad.setProperty (ids::x, value (position.x), undoManager);
    pad.setProperty (ids::y, value (position.y), undoManager);
    pad.setProperty (ids::width, value (size.x), undoManager);
    pad.setProperty (ids::height, value (size.y), undoManager);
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

    // One shift is worked out from the box around the whole selection and given to each pad, so
    // the pads keep their distances apart from the rounding to three decimals.
    const auto box = klom::pad_grid_moves::unionOfSized (bounds);
    const auto step = klom::playfieldGridStep.load();
    const juce::Point<float> shift (klom::pad_grid_moves::nudgeShift (box.getX(), dx, coarse, step),
                                    klom::pad_grid_moves::nudgeShift (box.getY(), dy, coarse, step));

    const auto now = klomui::nowMs();

    // The time is measured from the previous nudge, not from the first of the run. Nudges at 1000,
    // 1500 and 2000 ms share one undo step, while the next at 2700 ms starts another because 700
    // is more than 600.
    if (now - lastNudgeTime > nudgeMergeMs && undoManager != nullptr)
        undoManager->beginNewTransaction ("Nudge");

    lastNudgeTime = now;

    for (const auto& record : records)
        writePadBounds (record.widgetId, true, record.bounds.getPosition() + shift,
                        {record.bounds.getWidth(), record.bounds.getHeight()});

    refresh();
    return true;
}

bool EditOverlay::snapSelectionToGrid()
{
    const auto step = klom::playfieldGridStep.load();

    if (editMode != 1 || step <= 0.0f || selectionKind == SelectionKind::None)
        return false;

    const auto records = selectedRecords (*this);

    if (records.empty())
        return false;

    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Snap to grid");

    for (const auto& record : records)
    {
        // Each pad is snapped by its own bounds, so unlike a nudge this can change the distances
        // between pads.
        const auto snapped = klom::pad_grid_moves::snapToGrid (record.bounds, step);
        writePadBounds (record.widgetId, true, snapped.getPosition(), {snapped.getWidth(), snapped.getHeight()});
    }

    // Closes the snap's transaction, so that a nudge soon after, which may open none of its own,
    // is not undone together with the snap.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    refresh();
    return true;
}

bool EditOverlay::deleteSelection()
{
    bool deleted = false;

    // The ids are a copy, so removing pads does not disturb the loop. The transaction opens at the
    // first pad that is found, and one undo brings back all pads removed here.
    for (auto id : selectedPadIds())
    {
        auto pad = padNodeById (id);

        if (pad.isValid())
        {
            if (!deleted && undoManager != nullptr)
                undoManager->beginNewTransaction ("Delete");

            pad.getParent().removeChild (pad, undoManager);
            deleted = true;
        }
    }

    if (deleted)
    {
        // The selected ids no longer name pads in the tree, so every selection field is reset
        // before the repaint.
        selectionKind = SelectionKind::None;
        instrumentId = {};
        padId = -1;
        padIds.clear();
        refresh();
    }

    return deleted;
}

void EditOverlay::setFileDragState (int count, juce::Point<float> position)
{
    if (count >= 1)
    {
        externalFileDrag = true;

        // This runs again as the pointer moves, and the guard keeps the editor from being told of
        // the same drag each time.
        if (!internalDrag)
            setInternalDrag (true);

        dropPreviewCount = juce::jmin (count, maxShownFiles);
        // Without a field there is no map to convert to, and the overlay position is kept as it
        // is.
        dropPreview =
            touchField != nullptr ? touchField->viewToMap (touchField->getLocalPoint (this, position)) : position;
        dropPreviewValid = true;
        repaint();
        return;
    }

    // A count of 0 with no file drag under way must not end a drag of the application's own items.
    if (!externalFileDrag)
        return;

    externalFileDrag = false;
    dropPreviewValid = false;

    if (internalDrag)
        setInternalDrag (false);

    repaint();
}
