// One pad's group in the main page's tree: folded, a narrow column; open, a
// tile per gesture layer, the add-gesture tile and the axis tiles, or in the
// chokes view the pad's chokes grid. Handlers capture ids, never nodes of
// the tree, and end by rebuilding it.

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/inspector/PadMap.h"
#include "plugin/editor/inspector/PoolPainters.h"

#include "plugin/editor/main/DragDescriptions.h"
#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/main/InputState.h"
#include "plugin/editor/pad_sections/PadSectionTools.h"
#include "plugin/editor/pad_sections/RowMarks.h"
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
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/WidgetComponent.h"
#include "ui_toolkit/prompts/Menu.h"

namespace
{
namespace TF = vq_touchfield::IDs;

/** The family of a gesture: the touch alone, the four edges, the four shakes. */
int familyOf (int gesture) { return gesture == 0 ? 0 : (gesture <= 4 ? 1 : 2); }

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
std::vector<int> InspectorPanel::affectedTiles (const std::vector<std::pair<int, int>>& familyTiles, int self, int files)
{
    // The family's tiles in index order, rotated to start at the tile itself.
    std::vector<int> order;
    const auto at = std::find_if (familyTiles.begin(), familyTiles.end(), [self] (const auto& t) { return t.second == self; });

    if (at == familyTiles.end())
        return {};

    for (auto i = at; i != familyTiles.end(); ++i)
        order.push_back (i->second);

    for (auto i = familyTiles.begin(); i != at; ++i)
        order.push_back (i->second);

    std::vector<int> outlined;

    for (int i = 1; i < juce::jmin (files, (int)order.size()); ++i)
        outlined.push_back (order[(size_t)i]);

    return outlined;
}

BlockNode InspectorPanel::padBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    const bool folded = unfoldedPads.count (widgetId) == 0;
    const auto name = pad.getProperty (klom::IDs::padName).toString();
    const auto padCopy = pad.createCopy();

    BlockNode group;
    group.colour = colour;
    group.badge = juce::String (padNumber);
    group.showsBadge = [this, id] { return chokesView && contextKind == Pad && contextId == id; };
    group.tooltip = instrumentName (id) + " - pad " + juce::String (padNumber) +
                    (name.isNotEmpty() ? " (" + name + ")" : juce::String());
    group.isCurrent = [this, widgetId] { return contextKind == Pad && contextPad == widgetId; };
    group.narrow = folded;
    group.blinks = chokesView && !folded;

    if (folded || chokesView)
        group.playsNote = [padCopy] (int note) { return padPlays (padCopy, note); };

    group.paint = [this, id, widgetId, folded] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto corner = folded ? juce::Point<int> (area.getX() - 3, area.getY() + 45)
                                   : juce::Point<int> (area.getX() - 6, area.getY() + 36);
        klom::paintPadMap (g, {corner.x, corner.y, 22, 22}, soundSourceById (id), widgetId);
    };
    group.dragDescription = [id, widgetId]
    {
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
        if (const auto files = klom::filterAudioFiles (paths); !files.isEmpty())
            chooseSampleSlot (id, widgetId, files);
    };
    group.dropReplaces = [id] (const juce::var& description)
    {
        return (bool)description.getProperty ("padMove", false) &&
               description.getProperty ("soundSourceId", {}).toString() != id;
    };
    group.onPress = [this, widgetId] { auditionGesture (widgetId, true); };
    group.onRelease = [this, widgetId] { auditionGesture (widgetId, false); };
    group.onClick = [this, id, widgetId] { selectPadFromTree (id, widgetId); };
    group.onMenu = [this, id, widgetId]
    {
        selectPadFromTree (id, widgetId);
        const auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        showPadMenu (widgetId, {at.x, at.y, 1, 1});
    };
    group.onSelect = [this, id, widgetId]
    {
        if (!(contextKind == Pad && contextPad == widgetId))
            selectPadFromTree (id, widgetId);
    };

    BlockItem fold;

    if (folded)
    {
        fold.bounds = [] (juce::Rectangle<int> area)
        { return juce::Rectangle<int> (area.getX() - 4, area.getY(), juce::jmax (0, area.getWidth() + 8), area.getHeight() / 2); };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pad_sections::paintFoldTriangle (g, area.getPosition().toFloat() + juce::Point<float> (12.0f, 12.0f), true, hovered); };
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
        fold.bounds = [] (juce::Rectangle<int> area) { return juce::Rectangle<int> (area.getX() - 7, area.getY() - 9, 24, 39); };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pad_sections::paintFoldTriangle (g, area.getPosition().toFloat() + juce::Point<float> (12.0f, 12.0f), false, hovered); };
        fold.onClick = [this, widgetId]
        {
            if (unfoldedPads.erase (widgetId) == 0)
                unfoldedPads.insert (widgetId);

            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = "Fold this pad";
    }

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
        if (!klom::padGestureNode (pad, g).isValid())
            continue;

        const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

        for (int layer = 0; layer < juce::jmax (1, (int)notes.size()); ++layer)
        {
            auto tile = gestureBlock (id, colour, pad, padNumber, g, notes.empty(), layer);

            if (layer == 0 && notes.size() == 1 &&
                soundForSlot (id, widgetId, g, 0).getProperty (TF::samplePath).toString().isNotEmpty())
                offerSecondLayer (tile, id, pad, g);

            if (layer == 0)
                firstLayers.emplace_back (g, (int)group.children.size());

            group.children.push_back (std::move (tile));
        }
    }

    for (const auto& [gesture, index] : firstLayers)
    {
        std::vector<std::pair<int, int>> family;

        for (const auto& other : firstLayers)
            if (familyOf (other.first) == familyOf (gesture))
                family.push_back (other);

        group.children[(size_t)index].dropAffects = [family, self = index] (const juce::var& description)
        { return affectedTiles (family, self, (int)klom::drag::sampleFiles (description).size()); };
    }

    group.children.push_back (addGestureLeaf (id, colour, pad, padNumber));
    const auto source = soundSourceById (id);

    for (int axis = 0; axis < 2; ++axis)
    {
        const auto macros = axisMacros (source, pad, axis);

        if (!macros.empty())
        {
            const auto which = axis == 0 ? klom::pad_mapping::Axis::X : klom::pad_mapping::Axis::Y;
            group.children.push_back (
                axisBlock (id, colour, pad, padNumber, axis, klom::pad_mapping::mappingsOf (pad, which).empty(), macros));
        }
    }

    return group;
}

BlockNode InspectorPanel::axisBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                     int padNumber, int axis, bool unmapped, const std::vector<int>& macros)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    BlockNode tile;
    tile.colour = colour;
    tile.caption = axis == 0 ? "X" : "Y";
    tile.dashed = unmapped;

    juce::StringArray words;

    for (const auto n : macros)
        words.add (juce::String (n));

    tile.subtitle = unmapped ? juce::String ("no macro") : "macros " + words.joinIntoString (" ");
    tile.tooltip = "Pad " + juce::String (padNumber) + ": the " + tile.caption + " axis";
    tile.isCurrent = [this, widgetId, axis] { return focusKind == 2 && focusPadId == widgetId && focusAxis == axis; };
    tile.onClick = [this, id, widgetId, axis]
    {
        selectPadFromTree (id, widgetId);
        focusKind = 2;
        focusPadId = widgetId;
        focusAxis = axis;
        blockRows.repaint();
    };
    return tile;
}

std::vector<int> InspectorPanel::axisMacros (const juce::ValueTree& source, const juce::ValueTree& pad, int axis) const
{
    const auto touch = pad.getChildWithName (TF::TOUCH);

    if (!touch.isValid() || (int)touch.getProperty (axis == 0 ? TF::ccx : TF::ccy, -1) < 1)
        return {};

    std::vector<int> macros;

    for (int n = 1; n <= 8; ++n)
        if (klom::macros::findMacro (source, n).isValid())
            macros.push_back (n);

    return macros;
}

BlockNode InspectorPanel::cutBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    const auto pads = klom::padsOf (klom::enclosingGroup (soundSourceById (id)));
    const int n = (int)pads.size();
    const klom::pool_paint::ChokesGrid shape (n);
    auto grid = shape.node (colour);
    grid.tooltip = "CHOKES: the pads this one chokes are lit. Click a number to choke that pad (again: stop). "
                   "Right-click: choke them all at once.";
    grid.onMenu = [this, widgetId] { showPadMenu (widgetId, {menuPosition().x, menuPosition().y, 1, 1}); };

    for (int i = 0; i < n; ++i)
    {
        const auto other = (int)pads[(size_t)i].getProperty (TF::widgetId, -1);
        const auto otherName = pads[(size_t)i].getProperty (klom::IDs::padName).toString();
        const bool self = other == widgetId;

        BlockItem tile;
        tile.bounds = [i, shape] (juce::Rectangle<int> area) { return shape.tile (i, area); };
        tile.paint = [this, id, widgetId, other, self, i, colour] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pool_paint::chokeTile (g, area, i + 1, !self && padChokes (id, widgetId, other), self, hovered, colour); };
        tile.tooltip = "Pad " + juce::String (i + 1) + (otherName.isNotEmpty() ? " (" + otherName + ")" : juce::String()) +
                       (self ? ": this pad. Inside a pad the shakes of a layer choke each other, the edges of a layer "
                               "choke each other, a touch chokes itself."
                             : ": click to choke it from this pad (again: stop)");

        if (!self)
        {
            tile.onClick = [this, id, widgetId, other]
            {
                togglePadChoke (id, widgetId, other);
                poolSignature.clear();
                rebuildGlobalPool();
            };
            tile.onHover = [this, other] (bool on)
            {
                highlightedPad = on ? other : -1;
                editOverlay.repaint();
            };
        }

        grid.items.push_back (std::move (tile));
    }

    return grid;
}

//==============================================================================
juce::Point<int> InspectorPanel::menuPosition() const
{
    auto p = juce::Desktop::getInstance().getMousePosition();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    return scale != 1.0f ? (p.toFloat() / scale).roundToInt() : p;
}

void InspectorPanel::toggleInstrumentChoke (const juce::String& a, const juce::String& b)
{
    const auto root = pluginNode();
    const bool on = !processor.instrumentChokesOf (root, a, b);
    processor.runEditTransaction ("Choke instrument",
                                  [&] { processor.rewireInstrumentChokes (root, a, b, on, &processor.undoManager); });
}

bool InspectorPanel::padChokes (const juce::String& id, int a, int b) const
{
    const auto source = soundSourceById (id);
    const auto kit = source.getChildWithName (TF::KIT);
    const auto rows = klom::cuts::padRows (klom::enclosingGroup (source), kit);
    const auto rowOf = [&rows] (int widgetId) -> const klom::cuts::PadRow*
    {
        for (const auto& row : rows)
            if (row.widgetId == widgetId)
                return &row;

        return nullptr;
    };

    const auto* from = rowOf (a);
    const auto* to = rowOf (b);
    return from != nullptr && to != nullptr && klom::cuts::allCut (kit, from->soundIds, to->soundIds);
}

void InspectorPanel::togglePadChoke (const juce::String& id, int a, int b)
{
    const auto source = soundSourceById (id);
    auto kit = source.getChildWithName (TF::KIT);
    const auto rows = klom::cuts::padRows (klom::enclosingGroup (source), kit);
    std::vector<int> from, to;

    for (const auto& row : rows)
    {
        if (row.widgetId == a)
            from = row.soundIds;
        else if (row.widgetId == b)
            to = row.soundIds;
    }

    const bool on = !padChokes (id, a, b);
    processor.runEditTransaction ("Choke pad", [&]
    {
        for (const auto& [cutter, target] : klom::cuts::pairsBetween (from, to))
            klom::cuts::setCuts (kit, cutter, target, on, &processor.undoManager);
    });
}

void InspectorPanel::showInstrumentCutMenu (const juce::String& id)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Choke all the others");
    menu.addItem (2, "Choke none");
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({menuPosition(), menuPosition()}),
                        [weak = juce::Component::SafePointer<InspectorPanel> (this), id] (int result)
                        {
                            if (weak == nullptr || result == 0)
                                return;

                            auto& p = *weak;
                            const auto root = p.pluginNode();
                            p.processor.runEditTransaction ("Choke instrument", [&]
                            {
                                for (const auto& other : p.poolIds)
                                    if (other != id)
                                        p.processor.rewireInstrumentChokes (root, id, other, result == 1,
                                                                            &p.processor.undoManager);
                            });
                            p.poolSignature.clear();
                            p.rebuildGlobalPool();
                        });
}

void InspectorPanel::selectPadFromTree (const juce::String& id, int widgetId)
{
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
    editOverlay.padIds.clear();

    if (editOverlay.onSelectionChanged)
        editOverlay.onSelectionChanged();

    editOverlay.repaint();
    --editOverlay.programmaticSelectionDepth;
}
