// A pad's choke column in the chokes view: one numbered tile per pad of its
// instrument, lit for the pads it chokes; a click switches one relation, the
// menu sets or clears many at once, and hovering a tile marks that pad in the
// tree and on the playfield. The relation lives only in the kit sounds' cuts.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/inspector/PoolPainters.h"
#include "plugin/editor/pad_sections/ChokeTiles.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

namespace
{
/** The instrument's kit and its pad rows, looked up again each time. */
struct ChokeRows
{
    // The pointers from rowOf point into rows, so they are good only while this object lives;
    // callers keep it in a local variable for as long as they use them.
    juce::ValueTree kit;
    std::vector<klom::cuts::PadRow> rows;

    ChokeRows (const InspectorPanel& panel, const juce::String& instrumentId)
    {
        const auto source = panel.soundSourceById (instrumentId);
        kit = source.getChildWithName (klom::SoundIDs::KIT);

        // Without a kit the rows stay empty and rowOf finds nothing, so callers need no separate
        // test for a missing instrument.
        if (kit.isValid())
            rows = klom::cuts::padRows (klom::enclosingGroup (source), kit);
    }

    const klom::cuts::PadRow* rowOf (int widgetId) const
    {
        for (const auto& row : rows)
            if (row.widgetId == widgetId)
                return &row;

        return nullptr;
    }
};
} // namespace

// True only when every sound of pad a cuts every sound of pad b; a partial relation counts as
// none. The direction matters, as b choking a is a separate question. A pad never chokes itself
// here, and an unknown pad gives false.
bool InspectorPanel::padChokes (const juce::String& id, int a, int b) const
{
    if (a == b)
        return false;

    const ChokeRows found (*this, id);
    const auto* from = found.rowOf (a);
    const auto* to = found.rowOf (b);
    return from != nullptr && to != nullptr && klom::cuts::allCut (found.kit, from->soundIds, to->soundIds);
}

BlockNode InspectorPanel::cutBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int)
{
    const auto widgetId = (int)pad.getProperty (vq_touchfield::IDs::widgetId, -1);
    const auto source = soundSourceById (id);
    // An instrument that cannot be found yields no pads, and so a column without tiles. Otherwise
    // the order of padsOf sets the numbers on the tiles.
    const auto pads = source.isValid() ? klom::padsOf (klom::enclosingGroup (source)) : std::vector<juce::ValueTree>();
    const int n = (int)pads.size();
    const klom::pool_paint::ChokesGrid shape (n);

    auto column = shape.node (colour);
    column.tooltip = "CHOKES: the pads this one chokes are lit. Click a number to choke that pad (again: stop). "
                     "Right-click: choke them all at once.";
    column.onMenu = [this, id, widgetId]
    {
        const auto at = menuPosition();
        showCutMenu (id, widgetId, {at.x, at.y, 1, 1});
    };

    for (int i = 0; i < n; ++i)
    {
        const auto other = (int)pads[(size_t)i].getProperty (vq_touchfield::IDs::widgetId, -1);
        const auto name = pads[(size_t)i].getProperty (klom::IDs::padName).toString().trim();
        const bool own = other == widgetId;
        const auto label = juce::String (i + 1);

        BlockItem tile;
        tile.bounds = [i, shape] (juce::Rectangle<int> area) { return shape.tile (i, area); };
        // The own tile skips the lookup. The others call padChokes at each paint, which reads the
        // kit again, so the lit state is not stored in the tile.
        tile.paint =
            [this, id, widgetId, other, own, label, colour] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        {
            if (own)
                klom::paintOwnChokeTile (g, colour, label, area.toFloat());
            else
                klom::paintChokeTile (g, colour, label, area.toFloat(), padChokes (id, widgetId, other), hovered);
        };
        // Put together once, when the column is built: a third pad named "Snare" reads "Pad 3
        // (Snare): click to choke it from this pad (again: stop)". A blank name leaves the
        // brackets out.
        tile.tooltip = "Pad " + label + (name.isNotEmpty() ? " (" + name + ")" : juce::String()) +
                       (own ? ": this pad. Inside a pad the shakes of a layer choke each other, the edges of a layer "
                              "choke each other, a touch chokes itself."
                            : ": click to choke it from this pad (again: stop)");

        if (!own)
        {
            tile.onClick = [this, id, widgetId, other]
            {
                // toggleCutTile writes with the undo manager but opens no edit itself, so it has
                // to run inside this one. The rebuild follows once the cuts are written.
                processor.editPadGestures (id, "Choke pad", [&] { toggleCutTile (id, widgetId, other); });
                poolSignature.clear();
                rebuildGlobalPool();
            };
            tile.onHover = [this, id, other] (bool on) { markChokeTarget (on ? id : juce::String(), other); };
        }

        column.items.push_back (std::move (tile));
    }

    return column;
}

// Switches the relation from one pad to the other by writing the cuts of their sounds. The same
// pad twice, or a pad without a row, changes nothing.
void InspectorPanel::toggleCutTile (const juce::String& instrumentId, int fromPad, int toPad)
{
    if (fromPad == toPad)
        return;

    const ChokeRows found (*this, instrumentId);
    const auto* from = found.rowOf (fromPad);
    const auto* to = found.rowOf (toPad);

    if (from == nullptr || to == nullptr)
        return;

    // All or nothing: when only some pairs were cut, the click adds the rest.
    const bool on = klom::cuts::allCut (found.kit, from->soundIds, to->soundIds);

    // The old state is read before the loop, so each pair gets the same new value. With two pairs
    // of which one is cut, on is false and both are set; the next click finds both cut and clears
    // both.
    for (const auto& [a, b] : klom::cuts::pairsBetween (from->soundIds, to->soundIds))
        klom::cuts::setCuts (found.kit, a, b, !on, &processor.undoManager);
}

// Mode 0 lets the pad choke the others, 1 lets the others choke it, 2 does it for each pair of
// pads in both directions, and 3 clears.
void InspectorPanel::applyCutMenuChoice (const juce::String& instrumentId, int padId, int mode)
{
    const ChokeRows found (*this, instrumentId);
    auto kit = found.kit;

    if (mode == 3)
    {
        // Clearing ignores padId: it takes the whole cuts property from the sounds of all the
        // instrument's pad rows. Sounds that belong to no row keep theirs.
        for (const auto& row : found.rows)
            for (const auto soundId : row.soundIds)
                for (auto sound : kit)
                    if (sound.hasType (klom::SoundIDs::SOUND) &&
                        (int)sound.getProperty (klom::SoundIDs::soundId, -1) == soundId)
                        sound.removeProperty (klom::SoundIDs::cuts, &processor.undoManager);

        return;
    }

    for (const auto& q : found.rows)
    {
        for (const auto& u : found.rows)
        {
            // q chokes and u is choked. With pads 1, 2 and 3 and padId 2, mode 0 leaves 2>1 and
            // 2>3, mode 1 leaves 1>2 and 3>2, and mode 2 leaves all six ordered pairs. A pad
            // paired with itself is skipped in each mode.
            if (q.widgetId == u.widgetId || (mode == 0 && q.widgetId != padId) || (mode == 1 && u.widgetId != padId))
                continue;

            // Only ever adds cuts: relations set earlier and outside the chosen mode stay.
            for (const auto& [a, b] : klom::cuts::pairsBetween (q.soundIds, u.soundIds))
                klom::cuts::setCuts (kit, a, b, true, &processor.undoManager);
        }
    }
}

void InspectorPanel::showCutMenu (const juce::String& instrumentId, int padId, juce::Rectangle<int> at)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Items count from 1 because a menu closed without a choice reports 0.
    menu.addItem (1, "Chokes the others");
    menu.addItem (2, "Choked by the others");
    menu.addItem (3, "One at a time");
    menu.addSeparator();
    menu.addItem (4, "Clear chokes");

    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({at.getX(), at.getY(), 1, 1}),
                      [weak = juce::Component::SafePointer<InspectorPanel> (this), instrumentId, padId] (int result)
                      {
                          if (weak == nullptr || result == 0)
                              return;

                          // Turns the item number into the mode of applyCutMenuChoice: 1, 2 and 3
                          // become 0, 1 and 2, and item 4 becomes 3, which clears.
                          const int mode = result >= 1 && result <= 3 ? result - 1 : 3;
                          weak->processor.editPadGestures (instrumentId, "Choke pads",
                                                           [&]
                                                           { weak->applyCutMenuChoice (instrumentId, padId, mode); });
                          weak->poolSignature.clear();
                          weak->rebuildGlobalPool();
                      });
}

// Marks what a hovered tile stands for, in the rows and on the playfield together. Each path sets
// both, so a mark from an earlier tile cannot linger in one of them.
void InspectorPanel::markChokeTarget (const juce::String& instrumentId, int padId)
{
    if (instrumentId.isEmpty())
    {
        blockRows.setHighlight ({}, -1);
        editOverlay.setPulsingPads ({});
        return;
    }

    // The call from an instrument's tile: row -1 stands for the whole instrument, and all its pads
    // pulse.
    if (padId < 0)
    {
        std::set<int> ids;

        for (const auto& pad : padsOfInstrument (instrumentId))
            ids.insert ((int)pad.getProperty (vq_touchfield::IDs::widgetId, -1));

        blockRows.setHighlight (instrumentId, -1);
        editOverlay.setPulsingPads (std::move (ids));
        return;
    }

    int row = -1;

    // poolIds and poolPadIds run in parallel, and the double limit guards against one being
    // shorter. The row is the pad's place within its instrument: for pads 12, 15 and 18, pad 15 is
    // row 1. The search ends at the instrument even if the pad is not in its list.
    for (size_t i = 0; i < poolIds.size() && i < poolPadIds.size(); ++i)
    {
        if (poolIds[i] != instrumentId)
            continue;

        const auto& ids = poolPadIds[i];

        if (const auto found = std::find (ids.begin(), ids.end(), padId); found != ids.end())
            row = (int)(found - ids.begin());

        break;
    }

    // A pad without a row clears the highlight in the tree, yet it still pulses on the playfield,
    // as the last call runs either way.
    if (row >= 0)
        blockRows.setHighlight (instrumentId, row);
    else
        blockRows.setHighlight ({}, -1);

    editOverlay.setPulsingPads ({padId});
}
