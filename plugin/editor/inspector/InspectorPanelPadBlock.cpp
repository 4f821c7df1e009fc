// One pad's group in the main page's tree: folded, a narrow column; open, a
// tile per gesture layer, the add-gesture tile and the axis tiles, or in the
// chokes view the pad's chokes grid. Handlers capture ids, never nodes of
// the tree, and end by rebuilding it.

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/inspector/PadMap.h"
#include "plugin/editor/inspector/PoolPainters.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/inspector/RowMarks.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/IDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/WidgetComponent.h"

namespace
{
namespace TF = vq_touchfield::IDs;

/** The family of a gesture: the touch alone, the four edges, the four shakes. */
int familyOf (int gesture) { return gesture == 0 ? 0 : (gesture <= 4 ? 1 : 2); }

// Looks through the notes of each gesture the pad has, all layers included, so a folded pad can
// light up for a sound that has no tile on show.
bool padPlays (const juce::ValueTree& pad, int note)
{
    for (int g = 0; g < klom::pad_gesture_edit::gestures::count; ++g)
    {
        if (!klom::padGestureNode (pad, g).isValid())
            continue;

        const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

        if (std::find (notes.begin(), notes.end(), note) != notes.end())
            return true;
    }

    return false;
}
} // namespace

//==============================================================================
std::vector<int> InspectorPanel::affectedTiles (const std::vector<std::pair<int, int>>& familyTiles, int self,
                                                int files)
{
    // The family's tiles in index order, rotated to start at the tile itself.
    std::vector<int> order;
    // Each pair is (gesture, child index), and self is a child index. For indices 2, 4, 5 with
    // self 4, the order becomes 4, 5, 2; three dropped files then outline 5 and 2.
    const auto at =
        std::find_if (familyTiles.begin(), familyTiles.end(), [self] (const auto& t) { return t.second == self; });

    // A tile outside the family has no neighbours to outline.
    if (at == familyTiles.end())
        return {};

    for (auto i = at; i != familyTiles.end(); ++i)
        order.push_back (i->second);

    for (auto i = familyTiles.begin(); i != at; ++i)
        order.push_back (i->second);

    std::vector<int> outlined;

    // Starts at 1 because the tile under the mouse is not one of its own neighbours, so a single
    // file outlines nothing. Files beyond the family's size add nothing either.
    for (int i = 1; i < juce::jmin (files, (int)order.size()); ++i)
        outlined.push_back (order[(size_t)i]);

    return outlined;
}

// Builds the group in stages: the handlers both forms share, then the fold item, then the
// children. A folded pad returns before it gets children, and the chokes view returns with the
// chokes grid as its one child.
BlockNode InspectorPanel::padBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                    int padNumber)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    // The set holds the open pads, so a pad it has never seen starts folded.
    const bool folded = unfoldedPads.count (widgetId) == 0;
    const auto name = pad.getProperty (klom::IDs::padName).toString();
    // A deep copy, cut off from the session tree. The note test below reads this snapshot, so a
    // change to the pad's notes shows there only once the block is built again.
    const auto padCopy = pad.createCopy();

    BlockNode group;
    group.colour = colour;
    group.badge = juce::String (padNumber);
    // Read at call time, not at build time. In the chokes view the badge shows on each pad of the
    // instrument whose pad is selected, not just on the selected one.
    group.showsBadge = [this, id] { return chokesView && contextKind == Pad && contextId == id; };
    group.tooltip = instrumentName (id) + " - pad " + juce::String (padNumber) +
                    (name.isNotEmpty() ? " (" + name + ")" : juce::String());
    group.isCurrent = [this, widgetId] { return contextKind == Pad && contextPad == widgetId; };
    group.narrow = folded;
    group.blinks = chokesView && !folded;

    // An open pad in the normal view gets no note test on the group itself; its tiles are built
    // separately below.
    if (folded || chokesView)
        group.playsNote = [padCopy] (int note) { return padPlays (padCopy, note); };

    group.paint = [this, id, widgetId, folded] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // The map is a 22 pixel square that starts left of the area in both forms, so the group
        // must be allowed to paint outside it.
        const auto corner = folded ? juce::Point<int> (area.getX() - 3, area.getY() + 45)
                                   : juce::Point<int> (area.getX() - 6, area.getY() + 36);
        klom::paintPadMap (g, {corner.x, corner.y, 22, 22}, soundSourceById (id), widgetId);
    };
    group.dragDescription = [id, widgetId]
    {
        // The var holds a counted reference to the object, so nothing here deletes it.
        // createFromBand reads the same soundSourceId and padId keys.
        auto* object = new juce::DynamicObject();
        object->setProperty ("padMove", true);
        object->setProperty ("soundSourceId", id);
        object->setProperty ("padId", widgetId);
        return juce::var (object);
    };
    group.acceptsDrop = [this, id, widgetId] (const juce::var& description)
    { return padRowAccepts (id, widgetId, description); };
    group.onDrop = [this, id, widgetId] (const juce::var& description) { dropOnPadRow (id, widgetId, description); };
    group.onFilesDropped = [this, id, widgetId] (const juce::StringArray& paths)
    {
        // Files that are not audio are filtered out first, and a drop with none left does nothing.
        if (const auto files = klom::filterAudioFiles (paths); !files.isEmpty())
            chooseSampleSlot (id, widgetId, files);
    };
    group.dropReplaces = [id] (const juce::var& description)
    {
        // True only for a whole pad from another instrument. A description without padMove reads
        // as false, so files and single sounds don't count as replacing.
        return (bool)description.getProperty ("padMove", false) &&
               description.getProperty ("soundSourceId", {}).toString() != id;
    };
    group.onPress = [this, widgetId] { auditionGesture (widgetId, true); };
    group.onRelease = [this, widgetId] { auditionGesture (widgetId, false); };
    group.onClick = [this, id, widgetId] { selectPadFromTree (id, widgetId); };
    group.onMenu = [this, id, widgetId]
    {
        // Selects first, so the menu opens with its pad as the current one. The one pixel
        // rectangle at the mouse gives the menu its anchor.
        selectPadFromTree (id, widgetId);
        const auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        showPadMenu (widgetId, {at.x, at.y, 1, 1});
    };
    group.onSelect = [this, id, widgetId]
    {
        // Unlike onClick, this leaves an already current pad alone, so the focus and the open
        // sound are not reset.
        if (!(contextKind == Pad && contextPad == widgetId))
            selectPadFromTree (id, widgetId);
    };

    BlockItem fold;

    if (folded)
    {
        fold.bounds = [] (juce::Rectangle<int> area)
        {
            // The click area is the upper half of the column, 4 pixels wider on each side: a
            // column 30 wide gives 38. The lower half stays free for pressing and dragging the
            // pad.
            return juce::Rectangle<int> (area.getX() - 4, area.getY(), juce::jmax (0, area.getWidth() + 8),
                                         area.getHeight() / 2);
        };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        {
            klom::pad_sections::paintFoldTriangle (g, area.getPosition().toFloat() + juce::Point<float> (12.0f, 12.0f),
                                                   true, hovered);
        };
        fold.onClick = [this, widgetId]
        {
            unfoldedPads.insert (widgetId);
            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = "Open this pad";
    }
    else
    {
        fold.bounds = [] (juce::Rectangle<int> area)
        { return juce::Rectangle<int> (area.getX() - 7, area.getY() - 9, 24, 39); };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        {
            klom::pad_sections::paintFoldTriangle (g, area.getPosition().toFloat() + juce::Point<float> (12.0f, 12.0f),
                                                   false, hovered);
        };
        fold.onClick = [this, widgetId]
        {
            // erase gives the number removed. Zero means the pad was folded by other means since
            // this block was built, so the click opens it instead.
            if (unfoldedPads.erase (widgetId) == 0)
                unfoldedPads.insert (widgetId);

            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = "Fold this pad";
    }

    // Added in both forms before the early return, so a folded pad can still be opened.
    group.items.push_back (std::move (fold));

    if (folded)
        return group;

    if (chokesView)
    {
        group.children.push_back (cutBlock (id, colour, pad, padNumber));
        return group;
    }

    // (gesture, index among the children) of each layer-0 tile.
    std::vector<std::pair<int, int>> firstLayers;

    for (int g = 0; g < klom::pad_gesture_edit::gestures::count; ++g)
    {
        // Gestures the pad lacks get no tile here; the add-gesture tile comes after the loop.
        if (!klom::padGestureNode (pad, g).isValid())
            continue;

        const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

        // A gesture without notes still gets one tile, at layer 0, marked as empty by the
        // notes.empty() argument.
        for (int layer = 0; layer < juce::jmax (1, (int)notes.size()); ++layer)
        {
            auto tile = gestureBlock (id, colour, pad, padNumber, g, notes.empty(), layer);

            // A second layer is offered only on a gesture with exactly one note whose sound has a
            // sample.
            if (layer == 0 && notes.size() == 1 &&
                soundForSlot (id, widgetId, g, 0).getProperty (TF::samplePath).toString().isNotEmpty())
                offerSecondLayer (tile, id, pad, g);

            // The size is read before the tile is added, so it is that tile's index. A first
            // gesture with two layers fills 0 and 1, and the next gesture's first tile is recorded
            // as 2.
            if (layer == 0)
                firstLayers.emplace_back (g, (int)group.children.size());

            group.children.push_back (std::move (tile));
        }
    }

    // A second pass, because a family is complete only when all gesture tiles exist.
    for (const auto& [gesture, index] : firstLayers)
    {
        std::vector<std::pair<int, int>> family;

        for (const auto& other : firstLayers)
            if (familyOf (other.first) == familyOf (gesture))
                family.push_back (other);

        // The family is copied into the handler, which outlives this call. Its indices hold as
        // long as nothing is inserted before these tiles; what follows is only appended.
        group.children[(size_t)index].dropAffects = [family, self = index] (const juce::var& description)
        { return affectedTiles (family, self, (int)klom::drag::sampleFiles (description).size()); };
    }

    group.children.push_back (addGestureLeaf (id, colour, pad, padNumber));
    const auto source = soundSourceById (id);

    for (int axis = 0; axis < 2; ++axis)
    {
        const auto macros = axisMacros (source, pad, axis);

        // An axis without macros gets no tile. The flag passed on tells whether the pad has no
        // mappings on that axis.
        if (!macros.empty())
        {
            const auto which = axis == 0 ? klom::pad_mapping::Axis::X : klom::pad_mapping::Axis::Y;
            group.children.push_back (axisBlock (id, colour, pad, padNumber, axis,
                                                 klom::pad_mapping::mappingsOf (pad, which).empty(), macros));
        }
    }

    return group;
}

//==============================================================================
juce::Point<int> InspectorPanel::menuPosition() const
{
    auto p = juce::Desktop::getInstance().getMousePosition();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // The position is divided by the global scale: at scale 2, (400, 300) becomes (200, 150). At
    // scale 1 it is returned unrounded and untouched.
    return scale != 1.0f ? (p.toFloat() / scale).roundToInt() : p;
}

void InspectorPanel::selectPadFromTree (const juce::String& id, int widgetId)
{
    // The panel's own fields are set before the overlay selection, whose listener runs inside that
    // call and so finds the new values. A negative widgetId changes only the panel's fields.
    clearFocus();
    treeFocusLevel = 2;
    openInstrumentId = id;
    openSoundNote = -1;

    if (widgetId >= 0)
        selectPadOnOverlay (id, widgetId);
}

void InspectorPanel::selectPadOnOverlay (const juce::String& id, int widgetId)
{
    ++editOverlay.programmaticSelectionDepth;
    editOverlay.selectionKind = EditOverlay::SelectionKind::Pad;
    editOverlay.instrumentId = id;
    editOverlay.padId = widgetId;
    // Drops any earlier selection of several pads, so the listener sees this one pad alone.
    editOverlay.padIds.clear();

    if (editOverlay.onSelectionChanged)
        editOverlay.onSelectionChanged();

    editOverlay.repaint();
    --editOverlay.programmaticSelectionDepth;
}
