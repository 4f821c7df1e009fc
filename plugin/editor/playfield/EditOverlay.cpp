// The edit overlay's life, its view of the pads and its selection.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/editor/playfield/InputState.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>

namespace
{
namespace ids = vq_touchfield::IDs;

/** Names read for every pad at every query, made once. */
namespace names
{
    // Building an Identifier from text looks the string up in a shared pool, while comparing two
    // that already exist is only a pointer comparison.
    const juce::Identifier ACTION{"ACTION"};
    const juce::Identifier on_{"on"};
    const juce::Identifier TOP{"TOP"};
    const juce::Identifier BOTTOM{"BOTTOM"};
    const juce::Identifier LEFT{"LEFT"};
    const juce::Identifier RIGHT{"RIGHT"};
    const juce::Identifier UP{"UP"};
    const juce::Identifier DOWN{"DOWN"};
    const juce::Identifier SHAKE_Y{"SHAKE_Y"};
    const juce::Identifier SHAKE_X{"SHAKE_X"};
    const juce::Identifier visible{"visible"};
    const juce::Identifier colour{"colour"};
    const juce::Identifier border{"border"};
    const juce::Identifier corner{"corner"};
    const juce::Identifier padName{"padName"};
    const juce::Identifier zOrder{"zOrder"};
} // namespace names

/** The `id` of the first `SOUND_SOURCE` found depth-first below the tree. */
juce::String soundSourceIn (const juce::ValueTree& group)
{
    // A child is checked before its own subtree, and that subtree before the next sibling. A
    // source with an empty id ends the search at its own level, but the caller one level up goes
    // on to the next sibling.
    for (const auto& child : group)
    {
        if (child.hasType (ids::SOUND_SOURCE))
            return child.getProperty (ids::id).toString();

        if (auto found = soundSourceIn (child); found.isNotEmpty())
            return found;
    }

    return {};
}

/** True when the pad's touch gesture carries that axis to a macro. */
bool axisMapped (const juce::ValueTree& pad, const juce::String& axis)
{
    // Looks exactly three levels down: any child of the pad, then its ACTION children, then their
    // sends. The type of the first level is not checked, so every kind of gesture counts.
    for (const auto& gesture : pad)
        for (const auto& action : gesture)
            if (action.hasType (names::ACTION))
                for (const auto& send : action)
                    if (klom::pad_mapping::isAxisSend (send) && send.getProperty (names::on_).toString() == axis)
                        return true;

    return false;
}

// Packs the edge children into one number: top 1, bottom 2, left 4, right 8. A pad with TOP and
// RIGHT gives 1 | 8 = 9. A repeated child changes nothing, as its bit is already set.
int edgeBits (const juce::ValueTree& pad)
{
    int bits = 0;

    for (const auto& child : pad)
    {
        if (child.hasType (names::TOP))
            bits |= 1;
        else if (child.hasType (names::BOTTOM))
            bits |= 2;
        else if (child.hasType (names::LEFT))
            bits |= 4;
        else if (child.hasType (names::RIGHT))
            bits |= 8;
    }

    return bits;
}

// Vertical shakes use bit 1 for up and 2 for down. Horizontal ones use 4 for DOWN and 8 for UP, so
// the order is reversed there. SHAKE_Y with both directions plus SHAKE_X with UP gives 3 | 8 = 11.
int shakeBits (const juce::ValueTree& pad)
{
    int bits = 0;

    for (const auto& child : pad)
    {
        const bool up = child.getChildWithName (names::UP).isValid();
        const bool down = child.getChildWithName (names::DOWN).isValid();

        if (child.hasType (names::SHAKE_Y))
            bits |= (up ? 1 : 0) | (down ? 2 : 0);
        else if (child.hasType (names::SHAKE_X))
            bits |= (down ? 4 : 0) | (up ? 8 : 0);
    }

    return bits;
}

// A pad without geometry covers the unit square: position 0, 0 and size 1 by 1.
juce::Rectangle<float> boundsOf (const juce::ValueTree& pad)
{
    return {(float)(double)pad.getProperty (ids::x, 0.0), (float)(double)pad.getProperty (ids::y, 0.0),
            (float)(double)pad.getProperty (ids::width, 1.0), (float)(double)pad.getProperty (ids::height, 1.0)};
}

EditOverlay::PadEntry entryOf (const juce::ValueTree& pad, const juce::String& soundSourceId, int zOrder, int number)
{
    EditOverlay::PadEntry entry;
    // A missing widgetId would read as 0 here and look like a real id, so callers must check for
    // the property first.
    entry.widgetId = (int)pad[ids::widgetId];
    entry.soundSourceId = soundSourceId;
    entry.bounds = boundsOf (pad);
    // A pad without the property counts as shown; only an explicit false hides it.
    entry.hidden = pad.hasProperty (names::visible) && !(bool)pad[names::visible];
    entry.groupZOrder = zOrder;
    entry.edges = edgeBits (pad);
    entry.shakes = shakeBits (pad);
    entry.axisXMapped = axisMapped (pad, "ccx");
    entry.axisYMapped = axisMapped (pad, "ccy");

    // The text is read as hexadecimal ARGB, so "ffff0000" becomes opaque red. Without the property
    // the entry keeps its default white.
    if (pad.hasProperty (names::colour))
        entry.colour = juce::Colour ((juce::uint32)pad[names::colour].toString().getHexValue64());

    entry.border = (float)(double)pad.getProperty (names::border, 0.005);
    entry.corner = (float)(double)pad.getProperty (names::corner, 0.0);
    entry.padName = pad.getProperty (names::padName).toString().trim();
    entry.padNumber = number;
    return entry;
}

bool listHas (const std::vector<int>& list, int id) { return std::find (list.begin(), list.end(), id) != list.end(); }
} // namespace

EditOverlay::EditOverlay (PluginProcessor& processorToUse, vq_touchfield::TouchField& field)
    : processor (processorToUse)
    , touchField (field)
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    // A ValueTree listener also hears changes in the whole subtree, so edits to other plugins'
    // elements arrive here too. The destructor has to undo this registration.
    processor.getSessionMap().addListener (this);
    // Added without being made visible, as the overlay starts in perform mode; setEditMode shows
    // and hides it.
    addChildComponent (gridBox);
    gridBox.onChange = [this] { repaint(); };
    gridBoxShadow = std::make_unique<klom::playfield_tools::ShadowUnder> (gridBox);
    // Every 50 ms, which is 20 callbacks a second.
    startTimer (50);
}

EditOverlay::~EditOverlay()
{
    // Timer and listener are detached first, so neither can call into an overlay that is being
    // taken apart. Clearing the master then turns outstanding weak references null while the
    // members still exist.
    stopTimer();
    processor.getSessionMap().removeListener (this);
    masterReference.clear();
}

// The hook takes precedence when set, so everything that reads pads through here follows the
// replaced element.
juce::ValueTree EditOverlay::pluginNode() const { return ownPluginNode ? ownPluginNode() : processor.ownPluginNode(); }

juce::ValueTree EditOverlay::sessionMap() const { return processor.getSessionMap(); }

juce::UndoManager& EditOverlay::undo() const { return processor.undoManager; }

//==============================================================================
std::vector<EditOverlay::PadEntry> EditOverlay::collectPads() const
{
    // Built afresh on every call, so entries are snapshots that go stale with the next edit. Pads
    // are taken from directly below the plugin element and from one level of groups, hidden ones
    // included.
    std::vector<PadEntry> pads;

    for (const auto& child : pluginNode())
    {
        if (child.hasType (ids::GROUP))
        {
            const auto source = soundSourceIn (child);
            const int zOrder = child.getProperty (names::zOrder, 0);
            // Pads are numbered in the instrument's own order of its pads.
            const auto ordered = klom::padsOf (child);

            for (const auto& pad : child)
            {
                if (!pad.hasType (ids::PAD) || !pad.hasProperty (ids::widgetId))
                    continue;

                const auto at = std::find (ordered.begin(), ordered.end(), pad);
                // Numbers start at 1: the third pad in order has distance 2 and gets 3. Zero means
                // no number, for a group without a sound source or a pad missing from the ordered
                // list.
                const int number = source.isNotEmpty() && at != ordered.end() ? (int)(at - ordered.begin()) + 1 : 0;
                pads.push_back (entryOf (pad, source, zOrder, number));
            }
        }
        else if (child.hasType (ids::PAD) && child.hasProperty (ids::widgetId))
        {
            // A pad outside any group has an empty source id, z-order 0 and no number.
            pads.push_back (entryOf (child, {}, 0, 0));
        }
    }

    // Sorts back to front by group z-order, then by widget id. Pad 9 in a group at 0 comes before
    // pad 3 in a group at 1. padAt relies on this order to find the topmost pad.
    std::stable_sort (pads.begin(), pads.end(),
                      [] (const PadEntry& a, const PadEntry& b)
                      {
                          if (a.groupZOrder != b.groupZOrder)
                              return a.groupZOrder < b.groupZOrder;

                          return a.widgetId < b.widgetId;
                      });
    return pads;
}

std::optional<EditOverlay::PadEntry> EditOverlay::padAt (juce::Point<float> viewPoint) const
{
    const auto pads = collectPads();

    // Walks from the end of the sorted list, so the frontmost pad wins where several overlap. Pads
    // that are not editable are skipped and let the press reach the one below.
    for (auto it = pads.rbegin(); it != pads.rend(); ++it)
        if (isEditable (*it) && mapRectToView (it->bounds).contains (viewPoint))
            return *it;

    return std::nullopt;
}

bool EditOverlay::isEditable (const PadEntry& pad) const
{
    // A hidden pad stays reachable for as long as it is selected.
    return !pad.hidden || isSelected (pad.widgetId, pad.soundSourceId);
}

std::vector<int> EditOverlay::selectedPadIds() const
{
    switch (selectionKind)
    {
    case SelectionKind::Pad:
        // A negative id means no pad, even when the kind says Pad.
        return padId >= 0 ? std::vector<int>{padId} : std::vector<int>{};
    case SelectionKind::List:
        return padIds;
    case SelectionKind::Instrument:
    {
        // An instrument selection stores only the source id and is resolved on each call, so pads
        // added to that instrument later belong to it at once. The check for an empty id matters
        // because ungrouped pads have an empty source id too and would all match.
        std::vector<int> result;

        for (const auto& pad : collectPads())
            if (instrumentId.isNotEmpty() && pad.soundSourceId == instrumentId)
                result.push_back (pad.widgetId);

        return result;
    }
    case SelectionKind::None:
    default:
        return {};
    }
}

// Leaves `out` untouched when it returns false. Pads at x 0.1 and 0.5, both 0.2 wide, give a box
// from 0.1 to 0.7.
bool EditOverlay::selectionBounds (juce::Rectangle<float>& out) const
{
    const auto selected = selectedPadIds();
    bool found = false;
    juce::Rectangle<float> box;

    for (const auto& pad : collectPads())
    {
        if (!listHas (selected, pad.widgetId))
            continue;

        if (!found)
            box = pad.bounds;
        else
            box = box.getUnion (pad.bounds);

        found = true;
    }

    if (found)
        out = box;

    return found;
}

std::vector<EditOverlay::PadEntry> EditOverlay::otherPads() const
{
    std::vector<PadEntry> pads;
    const auto own = pluginNode();
    const auto field = sessionMap().getChildWithName (ids::TOUCHFIELD);

    for (const auto& plugin : field)
    {
        // Skips both the element in use and the processor's own, which differ when the
        // ownPluginNode hook is set.
        if (!plugin.hasType (ids::PLUGIN) || plugin == own || plugin == processor.ownPluginNode())
            continue;

        // One above the plugin id, so id 0 becomes channel 1 and 0 is left to mean that there is
        // no id.
        const int channel = plugin.hasProperty (ids::pluginId) ? (int)plugin[ids::pluginId] + 1 : 0;

        const auto add = [&] (const juce::ValueTree& pad)
        {
            if (!pad.hasType (ids::PAD) || !pad.hasProperty (ids::widgetId))
                return;

            // Hidden pads are dropped here, whereas collectPads keeps them and marks them.
            if (pad.hasProperty (names::visible) && !(bool)pad[names::visible])
                return;

            // Only geometry, corner and channel are filled in; the other fields keep their
            // defaults and say nothing about the pad.
            PadEntry entry;
            entry.widgetId = pad[ids::widgetId];
            entry.bounds = boundsOf (pad);
            entry.corner = (float)(double)pad.getProperty (names::corner, 0.0);
            entry.channel = channel;
            pads.push_back (entry);
        };

        for (const auto& child : plugin)
        {
            // Called for every child, since `add` ignores anything that is not a pad; a group
            // passes through it without effect.
            add (child);

            if (child.hasType (ids::GROUP))
                for (const auto& pad : child)
                    add (pad);
        }
    }

    return pads;
}

juce::ValueTree EditOverlay::padNodeById (int widgetId) const
{
    // Held in a std::function so that the lambda can call itself. It searches to any depth, deeper
    // than collectPads does. The result is a handle to the shared node, so writing to it changes
    // the session map; it is invalid when no pad matches.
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

    return find (pluginNode());
}

std::map<int, juce::String> EditOverlay::padInstrumentIds (PluginProcessor& processor)
{
    // Reads the processor's own element and ignores the ownPluginNode hook, as the method is
    // static. Ungrouped pads are absent, pads of a group without a source map to an empty string,
    // and pads without an id share the key -1.
    std::map<int, juce::String> result;

    for (const auto& group : processor.ownPluginNode())
    {
        if (!group.hasType (ids::GROUP))
            continue;

        const auto source = soundSourceIn (group);

        for (const auto& pad : group)
            if (pad.hasType (ids::PAD))
                result[(int)pad.getProperty (ids::widgetId, -1)] = source;
    }

    return result;
}

//==============================================================================
void EditOverlay::clearSelection()
{
    // Read before the reset, so the callback fires only if something was selected. It runs last
    // and sees the cleared state.
    const bool had = selectionKind != SelectionKind::None;
    selectionKind = SelectionKind::None;
    instrumentId = {};
    padId = -1;
    padIds.clear();
    dragMode = DragMode::None;

    if (had && onSelectionChanged)
        onSelectionChanged();
}

void EditOverlay::pruneSelection()
{
    if (selectionKind == SelectionKind::None)
        return;

    // One snapshot serves all the checks below, including the test of each id in a list.
    const auto pads = collectPads();
    const auto exists = [&] (int id)
    { return std::any_of (pads.begin(), pads.end(), [id] (const PadEntry& p) { return p.widgetId == id; }); };

    switch (selectionKind)
    {
    case SelectionKind::Pad:
        if (!exists (padId))
            clearSelection();
        break;
    case SelectionKind::Instrument:
        if (std::none_of (pads.begin(), pads.end(),
                          [&] (const PadEntry& p) { return p.soundSourceId == instrumentId; }))
            clearSelection();
        break;
    case SelectionKind::List:
    {
        // Survivors keep their order: 4, 7, 9 becomes 4, 9 once pad 7 is gone. Owners are told
        // only if the list shrank, and an empty result goes through clearSelection.
        std::vector<int> kept;

        for (auto id : padIds)
            if (exists (id))
                kept.push_back (id);

        if (kept.empty())
            clearSelection();
        else if (kept.size() != padIds.size())
        {
            padIds = kept;
            instrumentId = {};
            padId = -1;

            if (onSelectionChanged)
                onSelectionChanged();
        }
        break;
    }
    case SelectionKind::None:
    default:
        break;
    }
}

//==============================================================================
void EditOverlay::setEditMode (bool edit)
{
    const int mode = edit ? 1 : 0;

    // Setting the current mode again does nothing, so the hooks below run only on a real change
    // and after all state has been updated.
    if (editMode == mode)
        return;

    editMode = mode;
    dragMode = DragMode::None;
    gridBox.setVisible (edit);
    repaint();

    if (onModeChanged)
        onModeChanged();

    if (onEditModeSwitched)
        onEditModeSwitched();
}

void EditOverlay::setPanCursor (bool spaceDown)
{
    const auto cursor = spaceDown ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor;
    setMouseCursor (cursor);
    // The field gets the cursor as well, because in perform mode the pointer may be over it and
    // not over the overlay.
    touchField.setMouseCursor (cursor);
    // Applies the cursor at once; otherwise it would wait for the next mouse movement.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

bool EditOverlay::duplicateSelection()
{
    // An instrument selection is refused; only single pads and lists can be copied here.
    if (selectionKind != SelectionKind::Pad && selectionKind != SelectionKind::List)
        return false;

    undo().beginNewTransaction ("Duplicate");
    const auto selected = selectedPadIds();
    int made = 0;
    int lastNew = -1;

    for (auto id : selected)
    {
        // A negative result means that no copy was made; the remaining pads are still tried.
        const auto copy = processor.duplicatePad (id, true);

        if (copy >= 0)
        {
            ++made;
            lastNew = copy;
        }
    }

    // Closes the named step, so that the next edit does not join it and get undone together with
    // the copies.
    undo().beginNewTransaction();

    // A single pad hands the selection to its copy, while a list stays on the originals.
    if (made > 0 && selectionKind == SelectionKind::Pad)
        selectNewPad (lastNew, instrumentId);

    repaint();
    return made > 0;
}

bool EditOverlay::deleteSelection()
{
    if (editMode != 1 || selectionKind == SelectionKind::None)
        return false;

    undo().beginNewTransaction ("Delete");
    bool removed = false;

    switch (selectionKind)
    {
    case SelectionKind::Pad:
        removed = processor.deletePads (padId);
        break;
    case SelectionKind::Instrument:
        removed = processor.removeInstrument (instrumentId);
        break;
    case SelectionKind::List:
        // Loops over a copy, because removing a node can call pruneSelection, which replaces
        // padIds midway. The call stands left of the `||`, so each pad is deleted even after an
        // earlier success.
        for (auto id : std::vector<int> (padIds))
            removed = processor.deletePads (id) || removed;
        break;
    case SelectionKind::None:
    default:
        break;
    }

    undo().beginNewTransaction();

    if (removed)
    {
        // Reset in full whether or not pruneSelection has already cleared it during the removal.
        selectionKind = SelectionKind::None;
        instrumentId = {};
        padId = -1;
        padIds.clear();
        dragMode = DragMode::None;

        if (onSelectionChanged)
            onSelectionChanged();
    }

    refresh();
    return removed;
}

void EditOverlay::selectNewPad (int widgetId, const juce::String& soundSourceId)
{
    // Marks the selection as made by the program while selectPad runs. A depth, not a flag, lets
    // calls nest, and the guard lowers it on every way out.
    ++programmaticSelectionDepth;
    const juce::ScopeGuard lower{[this] { --programmaticSelectionDepth; }};
    selectPad (widgetId, soundSourceId);
    repaint();
}

//==============================================================================
void EditOverlay::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // While a drag is armed, property changes ask for no repaint here, not even those from other
    // instances.
    if (dragMode == DragMode::None)
        repaint();
}

void EditOverlay::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { repaint(); }

void EditOverlay::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // Pruning comes before the repaint so that no removed pad is drawn as selected. An addition
    // needs no such step, as it cannot make a selected id disappear.
    pruneSelection();
    repaint();
}
