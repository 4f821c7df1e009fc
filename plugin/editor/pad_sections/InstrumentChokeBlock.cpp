// An instrument's choke section in the chokes view: one numbered tile per
// instrument of the tree, lit for the instruments it chokes, each in its own
// instrument's colour and blinking when that instrument plays; a click
// switches one relation, the menu chokes a whole type or all at once, or
// clears this instrument's relations.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/inspector/PoolPainters.h"
#include "plugin/editor/pad_sections/ChokeTiles.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

namespace
{
/** A type word as the chokes compare it: one line, trimmed, lower case. */
juce::String chokeTypeWord (const juce::ValueTree& source)
{
    // A node without a type, or an invalid node, gives an empty word, which instrumentCutMenu
    // takes as "no type". "KICK" and "Kick" both become "kick" and so count as one type.
    return klom::sanitizeTsvField (source.getProperty (vq_touchfield::IDs::type).toString()).toLowerCase();
}
} // namespace

// Builds a head section with a single child column that holds the tiles. Nothing about the
// relations is stored in the nodes; the tiles ask the processor whenever they are painted.
BlockNode InspectorPanel::instrumentCutBlock (const juce::String& id, juce::Colour colour)
{
    BlockNode section;
    section.head = true;
    section.colour = colour;
    section.tooltip = instrumentName (id) + ": the instruments it chokes.";

    // Tile numbers follow the order of poolIds, so the tile at index 0 reads "1". The grid is
    // sized for this count and copied into each tile, which makes the column valid only for the
    // list it was built from.
    const int n = (int)poolIds.size();
    const klom::pool_paint::ChokesGrid shape (n);
    auto column = shape.node (colour);
    column.tooltip =
        "CHOKES: the instruments this one chokes are lit. Click a number to choke that instrument (again: "
        "stop). Right-click: choke a whole type, or all of them, at once. A number's frame blinks when that "
        "instrument plays.";
    column.onMenu = [this, id]
    {
        const auto at = menuPosition();
        // The menu wants a rectangle, so the mouse position is passed as an area of one pixel.
        showInstrumentCutMenu (id, {at.x, at.y, 1, 1});
    };

    for (int i = 0; i < n; ++i)
    {
        // The id is copied into the handlers instead of the index, so a tile keeps meaning the
        // same instrument even if poolIds changes before the column is rebuilt.
        const auto other = poolIds[(size_t)i];
        const bool own = other == id;
        const auto label = juce::String (i + 1);

        BlockItem tile;
        tile.bounds = [i, shape] (juce::Rectangle<int> area) { return shape.tile (i, area); };
        // Colour, relation and play level are looked up at each paint, so a repaint is enough to
        // show a change in them.
        tile.paint = [this, id, other, own, label, colour] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        {
            const auto box = area.toFloat();

            if (own)
            {
                klom::paintOwnChokeTile (g, colour, label, box);
            }
            else
            {
                const auto tint = liftLightness (juce::Colour (klom::instrumentColour (soundSourceById (other))));
                const bool lit = processor.instrumentChokesOf (pluginNode(), id, other);
                klom::paintChokeTile (g, tint, label, box, lit, hovered);
            }

            // Drawn last so that the frame lies over the tile, and drawn for the own tile too,
            // which blinks like the others.
            klom::paintChokeBlink (g, box, instrumentPlayLevel (other));
        };
        // A function instead of a fixed text, so that the name is fetched when the tooltip is
        // asked for.
        tile.tooltipText = [this, label, other, own]
        {
            return "Instrument " + label + " (" + instrumentName (other) + ")" +
                   (own ? ": this one." : ": click to choke it from this instrument (again: stop)");
        };

        // The own tile gets neither click nor hover, which keeps an instrument from being set to
        // choke itself here.
        if (!own)
        {
            tile.onClick = [this, id, other]
            {
                // The edit has to be complete before the pool is rebuilt, since the rebuild should
                // see the new relation.
                processor.runEditTransaction ("Choke instrument", [&] { toggleInstrumentCutTile (id, other); });
                poolSignature.clear();
                rebuildGlobalPool();
            };
            // Pad id -1 asks markChokeTarget for the whole instrument; an empty instrument id on
            // leaving takes the mark away.
            tile.onHover = [this, other] (bool on) { markChokeTarget (on ? other : juce::String(), -1); };
        }

        column.items.push_back (std::move (tile));
    }

    section.children.push_back (std::move (column));
    return section;
}

// Reads the relation and writes its opposite, in one direction only: whether the other instrument
// chokes this one stays untouched. It opens no transaction itself; the tile's click wraps it in
// one.
void InspectorPanel::toggleInstrumentCutTile (const juce::String& chokerId, const juce::String& chokedId)
{
    const auto plugin = pluginNode();
    const bool on = processor.instrumentChokesOf (plugin, chokerId, chokedId);
    processor.rewireInstrumentChokes (plugin, chokerId, chokedId, !on, &processor.undoManager);
}

juce::StringArray InspectorPanel::otherInstrumentIds (const juce::ValueTree& plugin, const juce::String& instrumentId)
{
    juce::StringArray ids;

    for (const auto& source : klom::instrumentsOf (plugin))
        if (const auto other = source.getProperty (vq_touchfield::IDs::id).toString(); other != instrumentId)
            ids.add (other);

    return ids;
}

// Brightness of the blink: 1 at the hit, falling evenly to 0 over 320 ms. After 80 ms it is 0.75,
// after 160 ms 0.5, and after 400 ms the raw -0.25 is clamped to 0. The times in lastPlayed must
// come from the same millisecond counter. An instrument with no entry gives 0.
float InspectorPanel::instrumentPlayLevel (const juce::String& instrumentId) const
{
    const auto found = lastPlayed.find (instrumentId);

    if (found == lastPlayed.end())
        return 0.0f;

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - found->second;
    return (float)juce::jlimit (0.0, 1.0, 1.0 - elapsed / 320.0);
}

// Builds the menu without showing it and fills both lists for the caller, who passes them on to
// applyInstrumentCutChoice. The item numbers are the contract between the two methods, so change
// them together.
juce::PopupMenu InspectorPanel::instrumentCutMenu (const juce::String& instrumentId, juce::StringArray& sameType,
                                                   juce::StringArray& others)
{
    const auto plugin = pluginNode();
    const auto source = klom::instrument_chokes::findInstrument (plugin, instrumentId);
    const auto type = chokeTypeWord (source);
    const auto typeWord = type.toUpperCase();
    // "samples" and "other" are treated like an empty type, so instruments with these words get no
    // items for their type. The words are in lower case because chokeTypeWord returns them so.
    const bool typed = type.isNotEmpty() && type != "samples" && type != "other";

    // Emptied even when there is no usable type, so the caller never sees ids left over from
    // before.
    sameType.clear();

    if (typed)
        for (const auto& other : klom::instrumentsOf (plugin))
            if (const auto otherId = other.getProperty (vq_touchfield::IDs::id).toString();
                otherId != instrumentId && chokeTypeWord (other) == type)
                sameType.add (otherId);

    others = otherInstrumentIds (plugin, instrumentId);
    bool any = false;

    // Looks in both directions, because clearing removes both; once one relation is found, the
    // rest are no longer asked.
    for (const auto& other : others)
        any = any || processor.instrumentChokesOf (plugin, instrumentId, other) ||
              processor.instrumentChokesOf (plugin, other, instrumentId);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    if (typed)
    {
        // Three others of the type give " (3)". With none the items stay visible but disabled, and
        // the suffix says why.
        const auto suffix =
            sameType.isEmpty() ? juce::String (" (no other)") : " (" + juce::String (sameType.size()) + ")";
        menu.addItem (1, "Cuts all " + typeWord + suffix, !sameType.isEmpty());
        menu.addItem (2, "All " + typeWord + " cut it" + suffix, !sameType.isEmpty());
        menu.addItem (3, typeWord + " one at a time" + suffix, !sameType.isEmpty());
        menu.addSeparator();
    }

    menu.addItem (4, "Cuts all the others", !others.isEmpty());
    menu.addItem (5, "Cut by all the others", !others.isEmpty());
    menu.addSeparator();
    menu.addItem (6, "Clear chokes", any);
    return menu;
}

void InspectorPanel::showInstrumentCutMenu (const juce::String& instrumentId, juce::Rectangle<int> at)
{
    // The instrument may have left the tree since the tile was built; then no menu opens.
    if (!klom::instrument_chokes::findInstrument (pluginNode(), instrumentId).isValid())
        return;

    juce::StringArray sameType, others;
    const auto menu = instrumentCutMenu (instrumentId, sameType, others);

    // The lists are copied into the callback, so a choice by type or for all the others acts on
    // the instruments the menu was built for, even if the tree changes while it is open.
    klomui::showMenu (
        menu, juce::PopupMenu::Options().withTargetScreenArea ({at.getX(), at.getY(), 1, 1}),
        [weak = juce::Component::SafePointer<InspectorPanel> (this), instrumentId, sameType, others] (int result)
        {
            // Result 0 is a menu closed without a choice.
            if (weak == nullptr || result == 0)
                return;

            auto& panel = *weak;
            // All relations of one choice are written in a single transaction, however many
            // instruments it touches.
            panel.processor.runEditTransaction (
                "Choke instruments", [&] { panel.applyInstrumentCutChoice (instrumentId, result, sameType, others); });
            panel.poolSignature.clear();
            panel.rebuildGlobalPool();
        });
}

void InspectorPanel::applyInstrumentCutChoice (const juce::String& s, int result, const juce::StringArray& sameType,
                                               const juce::StringArray& others)
{
    const auto plugin = pluginNode();
    auto* undo = &processor.undoManager;
    // The first id is the one that chokes, the second the one that is choked. Swapping them is the
    // only difference between cases 1 and 2, and between 4 and 5.
    const auto rewire = [&] (const juce::String& a, const juce::String& b, bool on)
    { processor.rewireInstrumentChokes (plugin, a, b, on, undo); };

    switch (result)
    {
    case 1:
        for (const auto& a : sameType)
            rewire (s, a, true);
        break;
    case 2:
        for (const auto& a : sameType)
            rewire (a, s, true);
        break;
    case 3:
        // Sets both directions between this instrument and each one of its type, so two others
        // make four relations.
        for (const auto& a : sameType)
        {
            rewire (s, a, true);
            rewire (a, s, true);
        }
        break;
    case 4:
        for (const auto& a : others)
            rewire (s, a, true);
        break;
    case 5:
        for (const auto& a : others)
            rewire (a, s, true);
        break;
    // Reached by "Clear chokes", item 6, as 0 never gets this far. It fetches the list of others
    // afresh and removes both directions for each.
    default:
        for (const auto& a : otherInstrumentIds (plugin, s))
        {
            rewire (s, a, false);
            rewire (a, s, false);
        }
        break;
    }
}
