/*
 * Exercises lookups and small edits on the plugin's value trees: finding nodes, mapping gestures
 * and layers to notes, stacking instruments, numbering sounds, marking silent pads and replacing
 * old colours. The tests build small trees with the helpers below and call the functions directly,
 * with no plugin running. Tree handles share their node, so a node kept in a variable can be
 * compared with a lookup result by identity, and a change made through one handle is seen through
 * the others.
 */
#include "plugin/model/kit/KitNumbering.h"
#include "plugin/model/kit/SilentPads.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/palette/Palette.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace
{
namespace TF = vq_touchfield::IDs;
using juce::ValueTree;

// Builds without an undo manager. A child is attached itself, not copied, so the caller's handle
// still refers to the node inside the new tree. It must not belong to another parent already.
ValueTree node (const juce::Identifier& type, std::initializer_list<juce::NamedValueSet::NamedValue> properties = {},
                std::initializer_list<ValueTree> children = {})
{
    ValueTree tree (type);

    for (const auto& p : properties)
        tree.setProperty (p.name, p.value, nullptr);

    for (const auto& c : children)
        tree.appendChild (c, nullptr);

    return tree;
}

ValueTree noteNode (int note) { return node (TF::NOTE, {{TF::note, note}}); }
// The overload without a layer leaves the property out altogether, which differs from layer 0:
// such a note gets its layer by counting.
ValueTree noteNode (int note, int layer) { return node (TF::NOTE, {{TF::note, note}, {"layer", layer}}); }

// Each node that answers to a gesture carries its expected number in n. Numbers 5 to 8 lie one
// level deeper, inside TOUCH, and under SHAKE_Y the DOWN node is 8 and UP is 7, the reverse of the
// order under SHAKE_X.
ValueTree padWithAllGestures()
{
    return node (TF::PAD, {},
                 {node (TF::TOUCH, {{"n", 0}},
                        {node (TF::SHAKE_X, {}, {node (TF::DOWN, {{"n", 5}}), node (TF::UP, {{"n", 6}})}),
                         node (TF::SHAKE_Y, {}, {node (TF::DOWN, {{"n", 8}}), node (TF::UP, {{"n", 7}})})}),
                  node (TF::LEFT, {{"n", 1}}), node (TF::RIGHT, {{"n", 2}}), node (TF::TOP, {{"n", 3}}),
                  node (TF::BOTTOM, {{"n", 4}})});
}
} // namespace

TEST (ModelLookups, FindChildOfTypeRecursivelyVisitsTheNodeThenItsChildrenInOrder)
{
    // The starting node itself is a candidate, not only its descendants.
    const auto source = node (TF::SOUND_SOURCE, {{TF::id, "s"}});
    EXPECT_EQ (klom::findChildOfTypeRecursively (source, TF::SOUND_SOURCE), source);

    const auto deep = node (TF::KIT, {{"which", "deep"}});
    const auto shallow = node (TF::KIT, {{"which", "shallow"}});
    const auto group = node (TF::GROUP, {}, {node (TF::PAD, {}, {deep}), shallow});
    // The search goes to the bottom of the first child before it looks at the next one. A level by
    // level search would return shallow.
    EXPECT_EQ (klom::findChildOfTypeRecursively (group, TF::KIT), deep);
    EXPECT_FALSE (klom::findChildOfTypeRecursively (group, TF::SOUND).isValid());
    EXPECT_FALSE (klom::findChildOfTypeRecursively ({}, TF::SOUND).isValid());
}

TEST (ModelLookups, PadGestureNodesByNumber)
{
    const auto pad = padWithAllGestures();

    for (int gesture : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
    {
        // A number outside 0 to 8 falls back to the TOUCH node, so -1 and 9 both expect 0.
        const int expected = (gesture < 0 || gesture > 8) ? 0 : gesture;
        // The default of -1 keeps a missing node apart from gesture 0.
        EXPECT_EQ ((int)klom::padGestureNode (pad, gesture).getProperty ("n", -1), expected) << gesture;
    }

    const auto bare = node (TF::PAD, {}, {node (TF::TOUCH)});
    // Only numbers out of range fall back to TOUCH. A valid gesture whose node is absent gives an
    // invalid tree.
    EXPECT_FALSE (klom::padGestureNode (bare, 6).isValid());
    EXPECT_FALSE (klom::padGestureNode (bare, 1).isValid());

    // All nine at once are the same nodes, for full, bare and invalid pads.
    for (const auto& p : {pad, bare, juce::ValueTree()})
    {
        const auto all = klom::padGestureNodes (p);

        // Two invalid trees compare equal, so gestures that are absent are covered too.
        for (int gesture = 0; gesture < 9; ++gesture)
            EXPECT_EQ (all[(size_t)gesture], klom::padGestureNode (p, gesture)) << gesture;
    }
}

TEST (ModelLookups, LayersOfAGestureFollowTheLayerRule)
{
    const auto first = noteNode (40);
    const auto second = noteNode (41, 0);
    const auto third = noteNode (42);
    const auto touch = node (TF::TOUCH, {}, {first, node (TF::SHAKE_X), second, third});

    // Children that are not notes are skipped and the tree order is kept.
    const auto notes = klom::gestureLayerNotes (touch);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0], first);
    EXPECT_EQ (notes[1], second);
    EXPECT_EQ (notes[2], third);

    const auto pad = node (TF::PAD, {}, {touch});
    // Pairs are layer, then note. Note 40 has no layer and gets 0, 41 states 0, and 42 gets 1
    // although it is the third note, so an explicit layer does not push the count on.
    const std::vector<std::pair<int, int>> expected{{0, 40}, {0, 41}, {1, 42}};
    EXPECT_EQ (klom::padLayerNotes (pad, 0), expected);

    // An explicit layer sorts before a counted one of a higher number.
    const auto mixed = node (TF::TOUCH, {}, {noteNode (50, 3), noteNode (51), noteNode (52, 1)});
    const std::vector<std::pair<int, int>> mixedExpected{{0, 51}, {1, 52}, {3, 50}};
    EXPECT_EQ (klom::padLayerNotes (node (TF::PAD, {}, {mixed}), 0), mixedExpected);

    // A note node without a number is still listed here and reads as note 0.
    EXPECT_TRUE (klom::padLayerNotes (node (TF::PAD, {}, {node (TF::TOUCH, {}, {node (TF::NOTE)})}), 0) ==
                 (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST (ModelLookups, InstrumentsStackByZOrderThenTopWidget)
{
    auto instrument = [] (const juce::String& id, std::optional<int> z, std::vector<int> widgets)
    {
        auto group = node (TF::GROUP, {}, {node (TF::SOUND_SOURCE, {{TF::id, id}})});

        // Left out when not given, so that the missing property itself is tested.
        if (z)
            group.setProperty (TF::zOrder, *z, nullptr);

        for (int w : widgets)
            group.appendChild (node (TF::PAD, {{TF::widgetId, w}}), nullptr);

        return group;
    };

    struct Case
    {
        std::vector<ValueTree> groups;
        juce::StringArray order;
        bool distinct;
    };

    // Lower zOrder comes first and ties go to the lower top widget, which is the largest id in the
    // group. In the first case a has 7 and b has 4, so b leads. In the third a missing zOrder
    // equals 0 and the widgets tie too, so tree order stands. In the last, a group without a sound
    // source neither appears nor spoils distinctness.
    const std::vector<Case> cases{
        {{instrument ("a", 2, {7, 3}), instrument ("b", 2, {4})}, {"b", "a"}, false},
        {{instrument ("a", 3, {}), instrument ("b", 1, {9}), instrument ("c", 2, {1})}, {"b", "c", "a"}, true},
        {{instrument ("a", {}, {5}), instrument ("b", 0, {5})}, {"a", "b"}, false},
        {{instrument ("a", 1, {}), node (TF::GROUP, {{TF::zOrder, 1}})}, {"a"}, true},
    };

    for (const auto& c : cases)
    {
        auto plugin = node (TF::PLUGIN);

        for (const auto& g : c.groups)
            plugin.appendChild (g, nullptr);

        juce::StringArray order;

        for (const auto& entry : klom::instrumentsInStackOrder (plugin))
            order.add (entry.soundSourceId);

        EXPECT_EQ (order, c.order);
        EXPECT_EQ (klom::hasDistinctZOrders (plugin), c.distinct) << c.order.joinIntoString (",");
    }

    // A group without pads has no widget id to offer and reports -1.
    EXPECT_EQ (klom::instrumentsInStackOrder (node (TF::PLUGIN, {}, {instrument ("x", 0, {})}))[0].topWidgetId, -1);
}

TEST (ModelLookups, EnsureSoundIdsNumbersAboveTheLargest)
{
    auto kit = node (TF::KIT, {},
                     {node (TF::SOUND, {{TF::soundId, 3}}), node (TF::SOUND), node (TF::SOUND, {{TF::soundId, 7}}),
                      node (TF::SOUND)});
    juce::UndoManager undo;
    klom::kit_edit::ensureSoundIds (kit, &undo);

    // The largest id present is 7, so the two sounds without one get 8 and 9 in tree order. The
    // gaps below 7 are not filled.
    EXPECT_EQ ((int)kit.getChild (1).getProperty (TF::soundId), 8);
    EXPECT_EQ ((int)kit.getChild (3).getProperty (TF::soundId), 9);
    EXPECT_TRUE (undo.canUndo());

    auto empty = node (TF::KIT, {}, {node (TF::SOUND)});
    klom::kit_edit::ensureSoundIds (empty, nullptr);
    // With no ids at all the numbering starts at 1, and a null undo manager is accepted.
    EXPECT_EQ ((int)empty.getChild (0).getProperty (TF::soundId), 1);
}

TEST (ModelLookups, SilentPadsAreMarkedAndUnmarked)
{
    // The range is upside down, 40 to 36. The upper end is lifted to the lower one, giving a span
    // of the single note 40.
    auto sound = node (TF::SOUND, {{TF::minNote, 40}, {"maxNote", 36}, {TF::samplePath, ""}});
    const auto kit = node (TF::KIT, {}, {sound});
    // Replaces the disk check, so playable depends only on this comparison.
    const auto exists = [] (const juce::String& path) { return path == "kick.wav"; };

    auto spans = klom::silent_pads::spansOf (kit, exists);
    ASSERT_EQ (spans.size(), 1u);
    EXPECT_EQ (spans[0].lowest, 40);
    EXPECT_EQ (spans[0].highest, 40);
    EXPECT_FALSE (spans[0].playable);

    sound.removeProperty ("maxNote", nullptr);
    EXPECT_EQ (klom::silent_pads::spansOf (kit, exists)[0].highest, 40);

    auto pad = node (TF::PAD, {}, {node (TF::TOUCH, {}, {noteNode (40)})});
    auto empty = node (TF::PAD, {}, {node (TF::TOUCH)});
    auto group = node (TF::GROUP, {}, {pad, empty});

    klom::silent_pads::refresh (group, spans);
    EXPECT_TRUE ((bool)pad.getProperty (TF::silent));
    // A pad without notes is not marked, since it has nothing that could sound.
    EXPECT_FALSE (empty.hasProperty (TF::silent));

    sound.setProperty (TF::samplePath, "kick.wav", nullptr);
    // Spans are a snapshot of the kit and must be computed again after a sound changes. Unmarking
    // removes the property instead of storing false.
    klom::silent_pads::refresh (group, klom::silent_pads::spansOf (kit, exists));
    EXPECT_FALSE (pad.hasProperty (TF::silent));

    // With notes and no spans at all the pad is silent.
    klom::silent_pads::refresh (group, {});
    EXPECT_TRUE ((bool)pad.getProperty (TF::silent));

    const auto nested = node (TF::NOTE, {{TF::note, 1}}, {noteNode (2), node (TF::NOTE)});
    // The node's own note comes first, then nested ones. A note node without a number is skipped
    // here, while padLayerNotes lists it as 0.
    EXPECT_EQ (klom::silent_pads::notesOf (nested), (std::vector<int>{1, 2}));
}

TEST (ModelLookups, PaletteMigrationAndHue)
{
    using klom::palette::migrateLegacyColour;
    using klom::palette::nearestByHue;

    struct Case
    {
        juce::uint32 from;
        // No value means the colour is not a legacy one and must be left as it is.
        std::optional<juce::uint32> to;
    };

    // Alpha is carried over: 80C85159 becomes 80FD004B, still with 80 in front. Two different
    // greys share one replacement, while black and fully transparent give no value.
    const std::vector<Case> cases{
        {0x80C85159u, 0x80FD004Bu},
        {0xFFA1A1AAu, 0xFFC2C8D4u},
        {0xFFE4E8F2u, 0xFFC2C8D4u},
        {0xFF123456u, std::nullopt},
        {0xFF000000u, std::nullopt},
        {0x00000000u, std::nullopt},
        {0xFFFF2D55u, nearestByHue (0xFFFF2D55u)},
    };

    for (const auto& c : cases)
        EXPECT_EQ (migrateLegacyColour (c.from), c.to) << std::hex << c.from;

    // Saturation 0.55 and value 0.85 (max 217, min 98): moved to the nearest hue.
    EXPECT_TRUE (migrateLegacyColour (0xFFD96262u).has_value());

    // Pure hues find themselves; no hue picks the greys, white or dark magenta.
    for (int i = 0; i <= 12; ++i)
    {
        // Entries 0 to 12 of the palette are the ones chosen by hue.
        const auto colour = klom::palette::colours()[(size_t)i].getARGB();
        EXPECT_EQ (nearestByHue (colour), colour) << i;
    }

    // The step gives 26 colours spread over the range. The first is black, which has no hue and
    // must still land on one of the thirteen.
    for (juce::uint32 rgb = 0; rgb < 0x1000000u; rgb += 0x0a0b0cu)
    {
        const auto result = nearestByHue (0xFF000000u | rgb);
        bool isHueColour = false;

        for (int i = 0; i <= 12; ++i)
            isHueColour = isHueColour || klom::palette::colours()[(size_t)i].getARGB() == result;

        ASSERT_TRUE (isHueColour) << std::hex << rgb;
    }

    // The properties hold colours as hex text with alpha first. One is migrated and the other, not
    // being a legacy colour, keeps its text.
    auto tree = node (TF::PAD, {{TF::colour, "ffc85159"}, {TF::bgColour, "ff123456"}});
    klom::palette::migrateColourProperty (tree, TF::colour);
    klom::palette::migrateColourProperty (tree, TF::bgColour);
    EXPECT_EQ (tree.getProperty (TF::colour).toString(), "fffd004b");
    EXPECT_EQ (tree.getProperty (TF::bgColour).toString(), "ff123456");
}
