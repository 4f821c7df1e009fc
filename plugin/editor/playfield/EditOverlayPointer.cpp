// The edit overlay's pointer: presses, the rubber band, the pad menu, Alt-clicks,
// double clicks, panning and zooming.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/editor/playfield/InputState.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace ids = vq_touchfield::IDs;

// In overlay pixels. A press that stays within this distance is treated as a click by
// releaseWithoutDrag.
constexpr float dragThreshold = 10.0f;
// Limits for the side of the visible map area, in map units, applied by the stepped wheel and the
// pinch zoom.
constexpr float smallestArea = 0.125f;
constexpr float largestArea = 4.0f;

bool listHas (const std::vector<int>& list, int id) { return std::find (list.begin(), list.end(), id) != list.end(); }
} // namespace

juce::Point<float> EditOverlay::mapPointOf (juce::Point<float> overlayPoint) const
{
    // Goes through the touch field's own coordinates, since viewToMap expects a point relative to
    // that component and not to this overlay.
    return touchField.viewToMap (touchField.getLocalPoint (this, overlayPoint));
}

void EditOverlay::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();

    const auto point = e.position;
    const bool space = klom::input::spaceDown();

    // Outside edit mode a press can only pan, and only with space held. No drag is armed.
    if (editMode != 1)
    {
        if (space)
            startPan (point);

        return;
    }

    // Remembers the selection from before the first click. By the time mouseDoubleClick runs, the
    // two presses may already have changed it, so the second press must not overwrite these
    // values.
    if (e.getNumberOfClicks() == 1)
    {
        previousSelectionKind = selectionKind;
        previousInstrumentId = instrumentId;
    }

    // The checks run in order of priority: menu, pan, then Alt-click. Each returns before a drag
    // is armed, so none of them can turn into a move.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showPadMenu (point);
        return;
    }

    if (space || e.mods.isMiddleButtonDown())
    {
        startPan (point);
        return;
    }

    if (e.mods.isAltDown())
    {
        altClick (point);
        return;
    }

    const auto hit = padAt (point);

    if (hit)
    {
        if (onOwnAreaPressed)
            onOwnAreaPressed();
    }
    else
    {
        // Handles reach beyond the pads, so a press that hits no pad may still be on one. This has
        // to be settled before looking for foreign pads; otherwise grabbing a handle that lies
        // over another instance's pad would drop the selection.
        juce::Rectangle<float> bounds;
        bool onHandle = false;

        if ((selectionKind == SelectionKind::Instrument || selectionKind == SelectionKind::List) &&
            selectionBounds (bounds))
            onHandle = handleAt (mapRectToView (bounds), point) != Handle::none;
        else if (selectionKind == SelectionKind::Pad)
            if (auto pad = padNodeById (padId); pad.isValid())
                for (const auto& entry : collectPads())
                    if (entry.widgetId == padId)
                        onHandle = handleAt (mapRectToView (entry.bounds), point) != Handle::none;

        if (onHandle)
        {
            if (onOwnAreaPressed)
                onOwnAreaPressed();
        }
        else
        {
            // The press belongs to another instance: the selection is already cleared, and
            // returning here keeps a band from starting.
            if (pressOnForeignPad (point))
                return;

            if (onOwnAreaPressed)
                onOwnAreaPressed();
        }
    }

    // Arm a drag.
    pressPoint = point;
    dragStarted = false;
    // Set again further down if this press selects something; releaseWithoutDrag uses it to tell a
    // first click from a click on an existing selection.
    pressChangedSelection = false;
    dragMode = DragMode::None;

    if (selectionKind == SelectionKind::Instrument || selectionKind == SelectionKind::List)
    {
        juce::Rectangle<float> bounds;

        if (selectionBounds (bounds))
        {
            // Handles go before the pads, so a handle lying over a selected pad scales the group
            // instead of moving it.
            if (const auto handle = handleAt (mapRectToView (bounds), point); handle != Handle::none)
            {
                beginGroupScale (handle, bounds, point);
                return;
            }

            // A press on a member keeps the group together and moves it. A press on a pad outside
            // the group falls through to the code below, which selects anew.
            if (hit && isSelected (hit->widgetId, hit->soundSourceId))
            {
                beginGroupMove (point);
                return;
            }
        }
    }

    if (selectionKind == SelectionKind::Pad)
    {
        for (const auto& entry : collectPads())
        {
            if (entry.widgetId != padId)
                continue;

            const auto rect = mapRectToView (entry.bounds);
            const auto handle = handleAt (rect, point);

            // The selected pad claims any press inside its rectangle, even where another pad
            // overlaps it, so it can be dragged without losing the selection.
            if (handle != Handle::none || rect.contains (point))
            {
                dragMode = handle != Handle::none ? DragMode::ResizePad : DragMode::MovePad;
                dragHandle = handle != Handle::none ? handle : Handle::Body;
                // Bounds and map point at the press are kept as the starting state of the drag.
                padStartBounds = entry.bounds;
                pressMapPoint = mapPointOf (point);
                return;
            }
        }
    }

    if (hit)
    {
        // The first press on an instrument's pad takes the whole instrument. Once a single pad of
        // that instrument is selected, pressing a sibling goes straight to that sibling. Pads
        // without a source are selected singly.
        if (hit->soundSourceId.isNotEmpty() &&
            !(selectionKind == SelectionKind::Pad && instrumentId == hit->soundSourceId))
        {
            selectInstrument (hit->soundSourceId);
            beginGroupMove (point);
        }
        else
        {
            selectPad (hit->widgetId, hit->soundSourceId);
            dragMode = DragMode::MovePad;
            dragHandle = Handle::Body;
            padStartBounds = hit->bounds;
            pressMapPoint = mapPointOf (point);
        }

        pressChangedSelection = true;
        repaint();
        return;
    }

    // Empty map: start a band with no size. It is anchored in map units and changes the selection
    // only on release.
    dragMode = DragMode::Band;
    pressMapPoint = mapPointOf (point);
    bandRect = {pressMapPoint.x, pressMapPoint.y, 0.0f, 0.0f};
    bandHits.clear();
}

bool EditOverlay::pressOnForeignPad (juce::Point<float> point)
{
    const auto own = pluginNode();
    juce::ValueTree foundPlugin;

    for (const auto& plugin : sessionMap().getChildWithName (ids::TOUCHFIELD))
    {
        // Skips this instance's own node, found in either of two ways, and plugins without an id,
        // since the callback below needs one.
        if (!plugin.hasType (ids::PLUGIN) || plugin == own || plugin == processor.ownPluginNode() ||
            !plugin.hasProperty (ids::pluginId))
            continue;

        const auto test = [&] (const juce::ValueTree& pad)
        {
            if (!pad.hasType (ids::PAD))
                return;

            const juce::Rectangle<float> bounds{
                (float)(double)pad.getProperty (ids::x, 0.0), (float)(double)pad.getProperty (ids::y, 0.0),
                (float)(double)pad.getProperty (ids::width, 1.0), (float)(double)pad.getProperty (ids::height, 1.0)};

            // There is no early exit, so where foreign pads overlap, the one latest in the tree
            // decides which plugin is reported.
            if (mapRectToView (bounds).contains (point))
                foundPlugin = plugin;
        };

        for (const auto& child : plugin)
        {
            // Pads may sit directly under the plugin or one level down in a group. The type check
            // in test makes it harmless to pass it groups and other children.
            test (child);

            if (child.hasType (ids::GROUP))
                for (const auto& pad : child)
                    test (pad);
        }
    }

    if (!foundPlugin.isValid())
        return false;

    // Clears this overlay's selection before the callback, so the listener does not run while the
    // old one is still in place.
    clearSelection();
    repaint();

    if (onForeignPadPressed)
        onForeignPadPressed ((int)foundPlugin[ids::pluginId],
                             juce::Uuid (foundPlugin.getProperty (ids::peerUuid).toString()));

    return true;
}

void EditOverlay::startPan (juce::Point<float> point)
{
    panning = true;
    panStartArea = touchField.mapView;

    const auto viewW = (float)touchField.getWidth();
    const auto viewH = (float)touchField.getHeight();
    const auto area = panStartArea;

    // With a degenerate size the division below would fail, and with fit mode 2 the area's own
    // width is the visible width.
    if (viewW < 1.0f || viewH < 1.0f || area.isEmpty() || touchField.fitMode == 2)
    {
        panVisibleWidth = area.getWidth();
    }
    else
    {
        const auto sx = viewW / area.getWidth();
        const auto sy = viewH / area.getHeight();
        // Fit mode 1 takes the smaller scale and may show more than the area; otherwise the larger
        // one fills the view. For an 800 by 400 view on a 1 by 1 area the scales are 800 and 400,
        // so the visible width is 800 / 400 = 2 in mode 1 and 1 otherwise.
        const auto s = touchField.fitMode == 1 ? std::min (sx, sy) : std::max (sx, sy);
        panVisibleWidth = viewW / s;
    }

    panStartPoint = point;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void EditOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        // Map units per pixel: a visible width of 2 over 800 px gives 0.0025, so dragging 100 px
        // to the right moves the area's origin 0.25 to the left. Working from the start area each
        // time keeps rounding errors from adding up.
        const auto k = getWidth() < 1 ? 0.0f : panVisibleWidth / (float)getWidth();
        const auto origin = panStartArea.getPosition() - (e.position - panStartPoint) * k;
        touchField.setMapView (1, panStartArea.withPosition (origin));
        return;
    }

    if (dragMode == DragMode::None)
        return;

    if (cancelDragOnEscape())
        return;

    if (!dragStarted)
    {
        // Tested only until the drag starts; after that, coming back near the press point does not
        // stop it.
        if (e.position.getDistanceFrom (pressPoint) < dragThreshold)
            return;

        dragStarted = true;

        // The undo transaction opens at the first real movement, so a plain click adds none and
        // all steps of one drag are undone together. A band changes no pads and needs none.
        if (dragMode == DragMode::MoveGroup || dragMode == DragMode::ScaleGroup)
            undo().beginNewTransaction ("Move/scale pads");
        else if (dragMode == DragMode::MovePad || dragMode == DragMode::ResizePad)
            undo().beginNewTransaction ("Move/resize pad");
    }

    if (dragMode == DragMode::Band)
    {
        bandDragTo (e.position);
        return;
    }

    // False marks an intermediate step; mouseUp makes the closing call with true.
    applyDrag (e, false);
    repaint();
}

void EditOverlay::bandDragTo (juce::Point<float> viewPoint)
{
    const auto p = mapPointOf (viewPoint);
    // Takes the smaller coordinate as origin and the absolute distance as size, so the band works
    // in whichever direction it is pulled.
    bandRect = {std::min (p.x, pressMapPoint.x), std::min (p.y, pressMapPoint.y), std::abs (p.x - pressMapPoint.x),
                std::abs (p.y - pressMapPoint.y)};
    // Rebuilt on each move, so pads drop out again when the band shrinks.
    bandHits.clear();

    for (const auto& pad : collectPads())
    {
        if (!isEditable (pad))
            continue;

        const auto& b = pad.bounds;

        // Counts real overlap only: touching edges do not hit, and neither does a band or a pad
        // without width or height.
        if (b.getWidth() > 0 && b.getHeight() > 0 && bandRect.getWidth() > 0 && bandRect.getHeight() > 0 &&
            b.getRight() > bandRect.getX() && b.getBottom() > bandRect.getY() && bandRect.getRight() > b.getX() &&
            bandRect.getBottom() > b.getY())
            bandHits.push_back (pad.widgetId);
    }

    repaint();
}

void EditOverlay::endBand()
{
    juce::StringArray instruments;
    int loose = 0;
    int lastId = -1;
    juce::String lastSource;
    const auto pads = collectPads();

    for (const auto& pad : pads)
    {
        if (!listHas (bandHits, pad.widgetId))
            continue;

        if (pad.soundSourceId.isNotEmpty())
            instruments.addIfNotAlreadyThere (pad.soundSourceId);
        else
            ++loose;

        // These end up naming the last hit, which is read only when there is exactly one.
        lastId = pad.widgetId;
        lastSource = pad.soundSourceId;
    }

    const auto hits = bandHits;

    if (hits.empty())
    {
        clearSelection();
    }
    else if (hits.size() == 1)
    {
        selectPad (lastId, lastSource);
    }
    else
    {
        bool wholeInstrument = instruments.size() == 1 && loose == 0;

        // An instrument counts as whole only if none of its editable pads was missed. Catching
        // three of four gives a list of three pads, not the instrument.
        if (wholeInstrument)
            for (const auto& pad : pads)
                if (pad.soundSourceId == instruments[0] && isEditable (pad) && !listHas (hits, pad.widgetId))
                    wholeInstrument = false;

        if (wholeInstrument)
        {
            selectInstrument (instruments[0]);
        }
        else
        {
            // Sets the list directly, so the fields of the other selection kinds have to be
            // emptied here. The listener is called after that and sees a consistent state.
            selectionKind = SelectionKind::List;
            padIds = hits;
            instrumentId = {};
            padId = -1;

            if (onSelectionChanged)
                onSelectionChanged();
        }
    }

    bandHits.clear();
    dragMode = DragMode::None;
    repaint();
}

void EditOverlay::mouseUp (const juce::MouseEvent& e)
{
    // A pan is finished first and leaves dragMode alone. The cursor then depends on whether space
    // is still held.
    if (panning)
    {
        panning = false;
        setPanCursor (klom::input::spaceDown());
        return;
    }

    if (dragMode == DragMode::None)
        return;

    if (!dragStarted)
    {
        releaseWithoutDrag (e.position);
        return;
    }

    if (dragMode == DragMode::Band)
    {
        endBand();
        return;
    }

    // The closing step still belongs to the drag's undo transaction. The empty transaction opened
    // afterwards keeps later edits from being merged into it.
    applyDrag (e, true);
    dragMode = DragMode::None;
    undo().beginNewTransaction();
    repaint();
}

void EditOverlay::releaseWithoutDrag (juce::Point<float> point)
{
    // Remembered before the reset, because the decisions below depend on what the press had armed.
    const auto armed = dragMode;
    dragMode = DragMode::None;

    if (armed == DragMode::Band)
    {
        clearSelection();
        repaint();
        return;
    }

    // Only a click on a group that was selected before the press narrows the selection. Without
    // the second test, the click that selects an instrument would at once go on to a single pad.
    if (armed != DragMode::MoveGroup || pressChangedSelection)
        return;

    const auto pads = collectPads();

    // A list narrows to the clicked pad's instrument, or to the pad itself if it has no source. An
    // instrument narrows to a single pad in the loop below.
    if (selectionKind == SelectionKind::List)
    {
        if (const auto hit = padAt (point); hit && isSelected (hit->widgetId, hit->soundSourceId))
        {
            if (hit->soundSourceId.isNotEmpty())
                selectInstrument (hit->soundSourceId);
            else
                selectPad (hit->widgetId, {});

            repaint();
        }

        return;
    }

    // Walks backwards because frames are painted in list order, so the last pad containing the
    // point is the one on top.
    for (auto it = pads.rbegin(); it != pads.rend(); ++it)
    {
        if (isSelected (it->widgetId, it->soundSourceId) && isEditable (*it) &&
            mapRectToView (it->bounds).contains (point))
        {
            selectPad (it->widgetId, it->soundSourceId);
            repaint();
            return;
        }
    }
}

void EditOverlay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (editMode != 1)
        return;

    // A double click leads back up: if a pad of an instrument was selected before the first click,
    // and the same instrument is hit, the whole instrument becomes selected.
    if (previousSelectionKind != SelectionKind::Pad || previousInstrumentId.isEmpty())
        return;

    if (const auto hit = padAt (e.position); hit && hit->soundSourceId == previousInstrumentId)
    {
        selectInstrument (previousInstrumentId);
        repaint();
    }
}

void EditOverlay::showPadMenu (juce::Point<float> point)
{
    const auto hit = padAt (point);

    if (!hit)
        return;

    // A pad already selected, alone or in a list, keeps that selection, so the menu acts on the
    // whole list. With an instrument selected, the menu narrows to the pad under the pointer.
    const bool alreadySelected = (selectionKind == SelectionKind::Pad && padId == hit->widgetId) ||
                                 (selectionKind == SelectionKind::List && listHas (padIds, hit->widgetId));

    if (!alreadySelected)
        selectPad (hit->widgetId, hit->soundSourceId);

    repaint();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Duplicate", true, false);
    menu.addItem (2, "Delete", true, false);

    const auto screen = localPointToGlobal (point.roundToInt());
    // The menu's result arrives later, when the overlay may no longer exist, so the callback holds
    // a weak reference and checks it first.
    juce::WeakReference<EditOverlay> weak (this);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({screen.x, screen.y, 1, 1}),
                      [weak] (int result)
                      {
                          if (weak == nullptr)
                              return;

                          // Closing the menu without a choice gives 0, which matches neither
                          // branch.
                          if (result == 1)
                              weak->duplicateSelection();
                          else if (result == 2)
                              weak->deleteSelection();
                      });
}

void EditOverlay::altClick (juce::Point<float> point)
{
    // One stop in the Alt-click cycle: an instrument, known by id, or a pad without a source,
    // known by widgetId.
    struct Candidate
    {
        bool instrument = false;
        juce::String id;
        int widgetId = -1;
    };

    std::vector<Candidate> candidates;
    const auto pads = collectPads();

    for (auto it = pads.rbegin(); it != pads.rend(); ++it)
    {
        if (!isEditable (*it) || !mapRectToView (it->bounds).contains (point))
            continue;

        if (it->soundSourceId.isNotEmpty())
        {
            // An instrument with several pads under the point is entered once; otherwise the cycle
            // would stay on it for several clicks.
            if (std::none_of (candidates.begin(), candidates.end(),
                              [&] (const Candidate& c) { return c.instrument && c.id == it->soundSourceId; }))
                candidates.push_back ({true, it->soundSourceId, -1});
        }
        else
        {
            candidates.push_back ({false, {}, it->widgetId});
        }
    }

    if (candidates.empty())
        return;

    // Stays -1 if the current selection is not among the candidates, so the next one is index 0,
    // the topmost.
    int current = -1;

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& c = candidates[i];

        if ((c.instrument && selectionKind == SelectionKind::Instrument && instrumentId == c.id) ||
            (!c.instrument && selectionKind == SelectionKind::Pad && padId == c.widgetId))
            current = (int)i;
    }

    // Wraps around: with three candidates and the last one current, (2 + 1) % 3 leads back to the
    // first.
    const auto& next = candidates[(size_t)(current + 1) % candidates.size()];

    if (next.instrument)
        selectInstrument (next.id);
    else
        selectPad (next.widgetId, {});

    repaint();
}

void EditOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto area = touchField.mapView;
    const auto w = area.getWidth();
    const auto s = w > 0.0f ? w : 1.0f;

    if (wheel.isSmooth)
    {
        // Smooth scrolling pans instead of zooming. The step is scaled by the area's width, so it
        // looks equally fast at every zoom level.
        area.setPosition (area.getPosition() - juce::Point<float> (wheel.deltaX, wheel.deltaY) * (2.0f * w));
        touchField.setMapView (1, area);
        return;
    }

    auto d = wheel.deltaY;

    // Undoes the system's reversed scrolling, so the same wheel direction zooms in under either
    // setting.
    if (wheel.isReversed)
        d = -d;

    if (d == 0.0f)
        return;

    // Turning up shrinks the visible area, which zooms in. The two divisors are reciprocal, so one
    // step each way returns to the start: 1 becomes about 0.893, and dividing by 0.89285713 gives
    // 1 again, unless a limit cut in.
    const auto n = juce::jlimit (smallestArea, largestArea, d > 0.0f ? s / 1.12f : s / 0.89285713f);
    const auto a = mapPointOf (e.position);
    // Keeps the map point under the pointer in place by scaling its distance to the origin along
    // with the area. With origin 0, side 1, pointer at 0.5 and a new side of 0.5, the origin
    // becomes 0.25 and 0.5 stays in the middle.
    const auto origin = a - (a - area.getPosition()) / s * n;
    touchField.setMapView (1, {origin.x, origin.y, n, n});
}

void EditOverlay::mouseMagnify (const juce::MouseEvent& e, float factor)
{
    // Written as a negation so that NaN is rejected along with zero and negative factors.
    if (!(factor > 0.0f))
        return;

    const auto area = touchField.mapView;
    const auto s = area.getWidth() > 0.0f ? area.getWidth() : 1.0f;
    // Spreading by a factor of 2 halves the visible side; the origin is then found as in
    // mouseWheelMove.
    const auto n = juce::jlimit (smallestArea, largestArea, s / factor);
    const auto a = mapPointOf (e.position);
    const auto origin = a - (a - area.getPosition()) / s * n;
    touchField.setMapView (1, {origin.x, origin.y, n, n});
}

bool EditOverlay::hitTest (int x, int y)
{
    // Returning false lets the mouse reach whatever lies beneath the overlay at this point.
    if (isPointExcluded && isPointExcluded ({x, y}))
        return false;

    // Outside edit mode the overlay lets clicks through, except while an internal drag is running,
    // which needs it as a drop target, or while space is held for panning.
    if (editMode != 1)
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        const bool dragging = container != nullptr && container->isDragAndDropActive();

        if (!dragging && !klom::input::spaceDown())
            return false;
    }

    return juce::Component::hitTest (x, y);
}
