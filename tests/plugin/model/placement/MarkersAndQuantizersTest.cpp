/*
 * Checks the marks and grids that a group carries once it is placed. Marking writes two texts
 * computed from the union of the pad boxes; placing hands out numbers until a pool runs dry and
 * redirects sends to the new sound source id. The quantizer tests first cover the arithmetic that
 * turns a grid and the speed modifiers into an effective grid, then its use across the gestures of
 * a whole group. Marking and quantizing go through an undo manager, and the tests undo them to
 * show that the changes were recorded.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SlotIDs.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/placement/QuantizerSync.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace TF = vq_touchfield::IDs;
using namespace klom;
using namespace klom::instrument_placement;

namespace
{
// A void argument leaves the property unset, so the reader's default applies. That differs from
// passing 0, which gives a pad without extent.
juce::ValueTree pad (juce::var x, juce::var y, juce::var w, juce::var h)
{
    juce::ValueTree node (TF::PAD);

    for (const auto& [id, value] : {std::pair{TF::x, x}, {TF::y, y}, {TF::width, w}, {TF::height, h}})
        if (!value.isVoid())
            node.setProperty (id, value, nullptr);

    return node;
}

// A node can have one parent only, so the children must be fresh and not part of another tree.
juce::ValueTree groupOf (std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree group (TF::GROUP);

    for (const auto& child : children)
        group.appendChild (child, nullptr);

    return group;
}
} // namespace

TEST (PlacementMarkers, PlacedAndSlotBoxTexts)
{
    const juce::var none;

    // The first text is left, top, width, height and the longer side; the second is centre x,
    // centre y, width and height. For the two pads the union runs from 0.1 to 0.4 across and from
    // -0.2 to 0.2 down: width 0.3, height 0.4, side 0.4, centre 0.25 and 0. A given slot replaces
    // the second text but not the first. Null texts mean that neither property may be written.
    const struct
    {
        const char* what;
        juce::ValueTree group;
        std::optional<juce::Rectangle<float>> slot;
        const char* placed;
        const char* slotBox;
    } cases[] = {
        {"one pad",
         groupOf ({pad (0.1, 0.25, 0.3, 0.2)}),
         {},
         "0.10000 0.25000 0.30000 0.20000 0.30000",
         "0.25000 0.35000 0.30000 0.20000"},
        {"union of two pads",
         groupOf ({pad (0.1, 0.1, 0.1, 0.1), pad (0.3, -0.2, 0.1, 0.1)}),
         {},
         "0.10000 -0.20000 0.30000 0.40000 0.40000",
         "0.25000 0.00000 0.30000 0.40000"},
        {"defaults 0, 0, 0.15, 0.15",
         groupOf ({pad (none, none, none, none)}),
         {},
         "0.00000 0.00000 0.15000 0.15000 0.15000",
         "0.07500 0.07500 0.15000 0.15000"},
        {"a later empty pad adds nothing",
         groupOf ({pad (0.5, 0.5, 0.1, 0.2), pad (0.0, 0.0, 0.0, 0.3)}),
         {},
         "0.50000 0.50000 0.10000 0.20000 0.20000",
         "0.55000 0.60000 0.10000 0.20000"},
        {"an empty first box is replaced",
         groupOf ({pad (0.0, 0.0, 0.0, 0.0), pad (0.2, 0.2, 0.1, 0.1)}),
         {},
         "0.20000 0.20000 0.10000 0.10000 0.10000",
         "0.25000 0.25000 0.10000 0.10000"},
        {"side at least 0.001",
         groupOf ({pad (0.5, 0.5, 0.0, 0.0)}),
         {},
         "0.50000 0.50000 0.00000 0.00000 0.00100",
         "0.50000 0.50000 0.00000 0.00000"},
        {"a given slot", groupOf ({pad (0.1, 0.25, 0.3, 0.2)}), juce::Rectangle<float> (0.5f, 0.5f, 0.25f, 0.125f),
         "0.10000 0.25000 0.30000 0.20000 0.30000", "0.50000 0.50000 0.25000 0.12500"},
        {"no pads", groupOf ({juce::ValueTree (TF::PIPELINE)}), {}, nullptr, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::UndoManager undo;
        // Copies the handle, not the tree, so the marks land on the row's own group.
        auto group = c.group;
        markPlaced (group, &undo, c.slot);

        if (c.placed == nullptr)
        {
            EXPECT_FALSE (group.hasProperty (SlotIDs::placed));
            EXPECT_FALSE (group.hasProperty (SlotIDs::slotBox));
            continue;
        }

        EXPECT_EQ (group[SlotIDs::placed].toString(), c.placed);
        EXPECT_EQ (group[SlotIDs::slotBox].toString(), c.slotBox);

        // Through the undo manager.
        EXPECT_TRUE (undo.undo());
        EXPECT_FALSE (group.hasProperty (SlotIDs::placed));
    }

    // A tiny negative number rounds to zero and must lose its minus sign, or equal positions would
    // give different texts.
    EXPECT_EQ (markerNumber (-0.000001), "0.00000");
    EXPECT_EQ (markerNumber (-1.234567), "-1.23457");
    // Missing x falls back to 0 and missing height to 0.15, while the stated values are kept.
    EXPECT_EQ (padBounds (pad (none, 0.5, 0.25, none)), juce::Rectangle<float> (0.0f, 0.5f, 0.25f, 0.15f));
}

TEST (PlacementMarkers, InstrumentsOfAPluginElement)
{
    juce::ValueTree plugin (TF::PLUGIN);
    // One source sits inside a pipeline and, further down, another directly in its group; both are
    // found.
    auto a = groupOf ({juce::ValueTree (TF::PIPELINE)});
    a.getChild (0).appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_1"}}), nullptr);
    auto empty = groupOf ({pad (0.1, 0.1, 0.1, 0.1)});
    auto b = groupOf ({juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_2"}})});
    plugin.appendChild (a, nullptr);
    plugin.appendChild (empty, nullptr);
    // Lies beside the groups, not inside one, and so is not counted as an instrument.
    plugin.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "loose"}}), nullptr);
    plugin.appendChild (b, nullptr);

    const auto instruments = instrumentsOf (plugin);
    ASSERT_EQ (instruments.size(), 2u);
    EXPECT_EQ (instruments[0][TF::id].toString(), "inst_1");
    EXPECT_EQ (instruments[1][TF::id].toString(), "inst_2");
}

TEST (PlacementNumbers, ExhaustedPoolsAndRedirectedSends)
{
    // Notes 0..127, controllers 1..119 and group ids 0..1,000,000 all taken.
    UsedIds used;

    for (int n = 0; n < 128; ++n)
        used.notes.insert (n);

    for (int c = 1; c <= 119; ++c)
        used.controllers.insert (c);

    // With 0 to 1,000,000 taken the search for a group id has to give up instead of running on.
    for (int g = 0; g <= 1000000; ++g)
        used.groupIds.insert (g);

    juce::ValueTree group (TF::GROUP, {{TF::groupId, 4}});
    // This handle still points to the same node after it joins the pipeline, so the new id can be
    // read through it.
    juce::ValueTree source (TF::SOUND_SOURCE, {{TF::id, "inst_1"}});
    juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, 7}});
    pipeline.appendChild (source, nullptr);
    auto p = pad (0.0, 0.0, 0.1, 0.1);

    // Touch and the four edges are the gestures whose numbers placing replaces.
    for (const auto& type : {TF::TOUCH, TF::LEFT, TF::RIGHT, TF::TOP, TF::BOTTOM})
    {
        juce::ValueTree gesture (type, {{TF::note, 5}, {TF::ccx, 3}, {TF::ccy, 4}});
        gesture.appendChild (juce::ValueTree (TF::SEND, {{"destination", "sound-source:inst_1"}}), nullptr);
        // The old id inst_1 is the beginning of inst_10. This send must stay as it is, so ids have
        // to be compared whole, not by their start.
        gesture.appendChild (juce::ValueTree (TF::SEND, {{"destination", "sound-source:inst_10"}}), nullptr);
        p.appendChild (gesture, nullptr);
    }

    group.appendChild (p, nullptr);
    group.appendChild (pipeline, nullptr);

    placeGroup (group, {0.25f, 0.5f}, used, "inst_9");

    EXPECT_EQ ((int)group[TF::groupId], -1);
    // The -1 for "none left" is not entered into the used set, whose size stays at 1,000,001.
    EXPECT_EQ (used.groupIds.size(), 1000001u);
    EXPECT_EQ (source[TF::id].toString(), "inst_9");

    for (const auto& gesture : p)
    {
        SCOPED_TRACE (gesture.getType().toString());
        // Without a free number the property is removed; keeping the old 5 would clash with a note
        // already in use.
        EXPECT_FALSE (gesture.hasProperty (TF::note));
        EXPECT_FALSE (gesture.hasProperty (TF::ccx));
        EXPECT_FALSE (gesture.hasProperty (TF::ccy));
        EXPECT_EQ (gesture.getChild (0)["destination"].toString(), "sound-source:inst_9");
        EXPECT_EQ (gesture.getChild (1)["destination"].toString(), "sound-source:inst_10");
    }

    // The 120th controller of an element is the first one lost.
    UsedIds fresh;
    auto many = groupOf ({});

    // Sixty pads with two controllers each ask for 120 numbers from a pool of 119. Pad i takes 2i
    // + 1 and 2i + 2, so the last one gets 119 for its ccx and nothing for its ccy.
    for (int i = 0; i < 60; ++i)
    {
        auto q = pad (0.0, 0.0, 0.1, 0.1);
        q.appendChild (juce::ValueTree (TF::TOUCH, {{TF::ccx, 1}, {TF::ccy, 1}}), nullptr);
        many.appendChild (q, nullptr);
    }

    // The group has no sound source to rename and an empty offset, and the numbers are still
    // handed out.
    placeGroup (many, {}, fresh, "inst_2");
    EXPECT_EQ ((int)many.getChild (59).getChild (0)[TF::ccx], 119);
    EXPECT_FALSE (many.getChild (59).getChild (0).hasProperty (TF::ccy));
    EXPECT_EQ (fresh.controllers.size(), 119u);
}

TEST (QuantizerSync, EffectiveGrid)
{
    // Speed 1 doubles up to a cap of 96, so 64 gives 96 and not 128. Speed -1 halves and rounds
    // up: 3 gives 2 and 5 gives 3. Grids of 0 or below pass unchanged unless forced off, which
    // gives 0. The largest int must neither overflow when doubled nor when rounded up: half of it
    // is 1073741824.
    const struct
    {
        int grid, speed;
        bool forceOff;
        int expected;
    } cases[] = {
        {16, 0, false, 16},         {16, 1, false, 32},
        {16, -1, false, 8},         {64, 1, false, 96},
        {48, 1, false, 96},         {3, -1, false, 2},
        {5, -1, false, 3},          {0, 1, false, 0},
        {0, -1, false, 0},          {-1, 1, false, -1},
        {16, 1, true, 0},           {0, 0, true, 0},
        {2147483647, 1, false, 96}, {2147483647, -1, false, 1073741824},
    };

    for (const auto& c : cases)
        EXPECT_EQ (effectiveQuantizeGrid (c.grid, {c.speed, c.forceOff}), c.expected)
            << c.grid << " " << c.speed << " " << c.forceOff;

    // A stored speed of -7 is limited to -1, and missing properties read as normal speed and not
    // forced off.
    juce::ValueTree plugin (TF::PLUGIN, {{IDs::quantizeSpeed, -7}, {IDs::quantizeForceOff, true}});
    EXPECT_EQ (quantizeModifiersOf (plugin).speed, -1);
    EXPECT_TRUE (quantizeModifiersOf (plugin).forceOff);
    EXPECT_EQ (quantizeModifiersOf (juce::ValueTree (TF::PLUGIN)).speed, 0);
    EXPECT_FALSE (quantizeModifiersOf (juce::ValueTree (TF::PLUGIN)).forceOff);
}

TEST (QuantizerSync, GroupQuantizersFollowInstrumentAndPadGrids)
{
    // Builds an equal but separate tree on each call: one to change, and later one to compare with
    // after the undo.
    auto makeGroup = []
    {
        juce::ValueTree pipeline (TF::PIPELINE);
        // One quantizer stands before the sound source and one after it, so removal has to cope
        // with indexes that shift as children go.
        pipeline.appendChild (juce::ValueTree (TF::QUANTIZER, {{TF::grid, 4}}), nullptr);
        pipeline.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_1"}}), nullptr);
        pipeline.appendChild (juce::ValueTree (TF::QUANTIZER, {{TF::grid, 4}}), nullptr);

        auto plain = pad (0.0, 0.0, 0.1, 0.1);
        juce::ValueTree touch (TF::TOUCH);
        // Already has a quantizer with a flag set, which shows whether it is updated in place or
        // replaced.
        touch.appendChild (juce::ValueTree (TF::QUANTIZER, {{TF::grid, 3}, {TF::quantizeCc, true}}), nullptr);
        plain.appendChild (touch, nullptr);
        plain.appendChild (juce::ValueTree (TF::LEFT), nullptr);
        plain.appendChild (juce::ValueTree (TF::SHAKE_X), nullptr);

        auto own = pad (0.2, 0.0, 0.1, 0.1);
        own.setProperty (IDs::quantizeGrid, 8, nullptr);
        own.appendChild (juce::ValueTree (TF::TOP), nullptr);

        auto inherits = pad (0.4, 0.0, 0.1, 0.1);
        // On a pad, -1 means the grid of the instrument, or of the surface if the instrument
        // states none.
        inherits.setProperty (IDs::quantizeGrid, -1, nullptr);
        inherits.appendChild (juce::ValueTree (TF::BOTTOM), nullptr);

        return groupOf ({plain, own, inherits, pipeline});
    };

    // The modifiers are applied after the grid is chosen, so the pad's own 8 becomes 16 at double
    // speed and 4 at half. On the instrument -1 does not mean inherit: it is used directly, and
    // since grids below 0 pass unchanged, it reaches the gestures as -1.
    const struct
    {
        const char* what;
        juce::var instrumentGrid;
        QuantizeModifiers modifiers;
        int plain, own, inherits;
    } cases[] = {
        {"surface grid", {}, {}, 16, 8, 16},
        {"instrument grid", 12, {}, 12, 8, 12},
        {"instrument grid -1 used as is", -1, {}, -1, 8, -1},
        {"double speed", {}, {1, false}, 32, 16, 32},
        {"half speed", {}, {-1, false}, 8, 4, 8},
        {"forced off", 12, {1, true}, 0, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::UndoManager undo;
        auto group = makeGroup();
        auto pipeline = group.getChild (3);

        // Set without the undo manager, so the undo at the end will not take it back. Child 1 is
        // the sound source between the two quantizers.
        if (!c.instrumentGrid.isVoid())
            pipeline.getChild (1).setProperty (IDs::quantizeGrid, c.instrumentGrid, nullptr);

        // Starts a new step, so that the single undo below covers exactly what the next call does.
        undo.beginNewTransaction();
        applyGroupQuantizer (group, 16, c.modifiers, &undo);

        // The pipeline's own quantizers are gone, its sound source stays.
        ASSERT_EQ (pipeline.getNumChildren(), 1);
        EXPECT_TRUE (pipeline.getChild (0).hasType (TF::SOUND_SOURCE));

        const auto touch = group.getChild (0).getChild (0);
        // Still one child: the existing quantizer gets the new grid, and no second one is added.
        ASSERT_EQ (touch.getNumChildren(), 1);
        EXPECT_EQ ((int)touch.getChild (0)[TF::grid], c.plain);
        EXPECT_TRUE ((bool)touch.getChild (0)[TF::quantizeCc]); // an existing quantizer keeps its flags

        for (const auto& [padIndex, expected] : {std::pair{0, c.plain}, {1, c.own}, {2, c.inherits}})
        {
            // On the first pad, child 0 is the touch already checked, so the left edge at index 1
            // is used; the other pads have a single gesture.
            const auto gesture = group.getChild (padIndex).getChild (padIndex == 0 ? 1 : 0);
            const auto added = gesture.getChildWithName (TF::QUANTIZER);
            ASSERT_TRUE (added.isValid()) << padIndex;
            EXPECT_EQ ((int)added[TF::grid], expected) << padIndex;
            // The quantizer goes behind whatever the gesture already holds.
            EXPECT_EQ (gesture.indexOf (added), gesture.getNumChildren() - 1);

            if (padIndex > 0 || gesture.hasType (TF::LEFT))
            {
                EXPECT_FALSE ((bool)added[TF::quantizeCc]);
                EXPECT_FALSE ((bool)added[TF::quantizeNoteOff]);
                // A missing property would also read as false above, so this makes sure the flag
                // was really written.
                EXPECT_TRUE (added.hasProperty (TF::quantizeNoteOff));
            }
        }

        // Shakes get no quantizer.
        EXPECT_EQ (group.getChild (0).getChild (2).getNumChildren(), 0);

        // One undo takes it all back.
        auto original = makeGroup();

        // Repeats the setting made before the transaction; without it the trees would differ even
        // after a perfect undo.
        if (!c.instrumentGrid.isVoid())
            original.getChild (3).getChild (1).setProperty (IDs::quantizeGrid, c.instrumentGrid, nullptr);

        EXPECT_TRUE (undo.undo());
        // Compares properties and children in order, so the removed pipeline quantizers must
        // return to their old places around the sound source.
        EXPECT_TRUE (group.isEquivalentTo (original));
    }
}
