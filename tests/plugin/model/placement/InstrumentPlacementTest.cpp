/*
 * Covers what happens to a group when it is put on a surface: text lists are split, geometry is
 * rounded, and ids, notes and controllers are replaced by unused ones. The numbers in use travel
 * in one set structure that placing both reads and extends, so pads placed later see what earlier
 * ones took. The collecting functions rebuild such sets from a finished tree, which closes the
 * circle. The last test checks the anchor that a file supplies for placement.
 */
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/IDs.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace
{
namespace TF = vq_touchfield::IDs;
using namespace klom::instrument_placement;
} // namespace

TEST (InstrumentPlacement, SplitCutsTrimsAndDropsEmptiesAndRepeats)
{
    // The first occurrence sets the order; blanks are trimmed before comparing, so "a " counts as
    // a repeat.
    EXPECT_EQ (klom::splitCuts (" a ,, b,a , c"), juce::StringArray ("a", "b", "c"));
    EXPECT_TRUE (klom::splitCuts ("").isEmpty());
}

TEST (InstrumentPlacement, RoundGeometryRoundsNumbersOnlyHalvesAwayFromZero)
{
    // Five decimals are kept: 0.1234567 becomes 0.12346 and -0.000005 becomes -0.00001. The
    // integer width turns into a double, while the height stays as it is because it is text, even
    // though it looks like a number.
    juce::ValueTree pad (TF::PAD, {{TF::x, 0.1234567}, {TF::y, -0.000005}, {TF::width, 3}, {TF::height, "0.1234567"}});
    juce::ValueTree root (TF::GROUP, {{TF::x, 0.123455}});
    root.appendChild (pad, nullptr);
    roundGeometry (root);

    EXPECT_DOUBLE_EQ ((double)pad[TF::x], 0.12346);
    EXPECT_DOUBLE_EQ ((double)pad[TF::y], -0.00001);
    EXPECT_TRUE (pad[TF::width].isDouble());
    EXPECT_DOUBLE_EQ ((double)pad[TF::width], 3.0);
    EXPECT_EQ (pad[TF::height].toString(), "0.1234567");
    EXPECT_NEAR ((double)root[TF::x], 0.12346, 1e-12);
}

TEST (InstrumentPlacement, PlacingDrawsFreshNumbersAndDropsExhaustedOnes)
{
    juce::ValueTree group (TF::GROUP, {{"slot", "x"}});
    group.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_3"}}), nullptr);

    for (int i = 0; i < 2; ++i)
    {
        // Both pads start with the same old numbers. None of these is in the used sets, yet
        // placing replaces them instead of keeping them.
        juce::ValueTree pad (TF::PAD, {{TF::x, 0.1}, {TF::widgetId, 40}});
        juce::ValueTree touch (TF::TOUCH, {{TF::note, 60}, {TF::ccx, 1}, {TF::ccy, 2}, {TF::pipelineId, 9}});
        touch.appendChild (juce::ValueTree (TF::SHAKE_X, {{TF::note, 61}}), nullptr);
        pad.appendChild (touch, nullptr);
        group.appendChild (pad, nullptr);
    }

    UsedIds used;
    used.notes = {0, 1, 2};
    used.widgetIds = {0};
    used.pipelineIds = {0, 1};

    // Leaves 119 as the one free controller for the four requests of the two pads.
    for (int c = 1; c <= 118; ++c)
        used.controllers.insert (c);

    // The point is added to the pad positions, 0.1 + 0.4 = 0.5 for x, and the last argument
    // becomes the id of the sound source.
    placeGroup (group, {0.4f, 0.6f}, used, "inst_7");

    EXPECT_EQ (group.getChildWithName (TF::SOUND_SOURCE)[TF::id].toString(), "inst_7");
    EXPECT_FALSE (group.hasProperty ("slot"));
    EXPECT_EQ ((int)group[TF::groupId], 0);

    // Child 0 of the group is the sound source, so the pads sit at 1 and 2.
    const auto first = group.getChild (1).getChild (0);
    const auto second = group.getChild (2).getChild (0);
    EXPECT_EQ ((int)group.getChild (1)[TF::widgetId], 1);
    EXPECT_EQ ((int)group.getChild (2)[TF::widgetId], 2);
    EXPECT_NEAR ((double)group.getChild (1)[TF::x], 0.5, 1e-6);
    EXPECT_EQ ((int)first[TF::note], 3);
    EXPECT_EQ ((int)second[TF::note], 4);
    EXPECT_EQ ((int)first.getChild (0)[TF::note], 61); // shakes keep their numbers
    EXPECT_EQ ((int)first[TF::pipelineId], 2);
    EXPECT_EQ ((int)second[TF::pipelineId], 3);

    // 119 controllers in all: the first placed gesture takes the last one.
    EXPECT_EQ ((int)first[TF::ccx], 119);
    EXPECT_FALSE (first.hasProperty (TF::ccy));
    EXPECT_FALSE (second.hasProperty (TF::ccx));

    juce::ValueTree plugin (TF::PLUGIN);
    plugin.appendChild (group, nullptr);
    const auto collected = collectUsedIds (plugin);
    // The shake's note 61 is not collected, in line with placing, which leaves it alone.
    EXPECT_EQ (collected.notes, (std::set<int>{3, 4}));
    EXPECT_EQ (collected.widgetIds, (std::set<int>{1, 2}));
    EXPECT_EQ (collected.groupIds, (std::set<int>{0}));

    std::set<int> pipelines;
    // Adds to the set it is given, and finds the ids on the touches although this group has no
    // pipeline element.
    collectPipelineIds (plugin, pipelines);
    EXPECT_EQ (pipelines, (std::set<int>{2, 3}));
}

TEST (InstrumentPlacement, InstrumentFilesParseAsFarAsGroupAndAnchor)
{
    juce::ValueTree file (klom::IDs::KLOM_INSTRUMENT);
    EXPECT_FALSE (klom::instrument_file::parse (file).ok);

    // The layout goes in first because the lines below reach it as child 0.
    file.appendChild (juce::ValueTree (klom::IDs::LAYOUT, {{klom::IDs::anchor, "0.25 0.75"}}), nullptr);
    file.appendChild (juce::ValueTree (TF::GROUP), nullptr);
    const auto contents = klom::instrument_file::parse (file);
    EXPECT_TRUE (contents.ok);
    EXPECT_TRUE (contents.hasAnchor);
    EXPECT_FLOAT_EQ (contents.anchor.x, 0.25f);
    EXPECT_FLOAT_EQ (contents.anchor.y, 0.75f);

    // Words read as 0; only a text without a blank fails.
    file.getChild (0).setProperty (klom::IDs::anchor, "left top", nullptr);
    EXPECT_TRUE (klom::instrument_file::parse (file).hasAnchor);
    EXPECT_FLOAT_EQ (klom::instrument_file::parse (file).anchor.x, 0.0f);
    file.getChild (0).setProperty (klom::IDs::anchor, "0.25,0.75", nullptr);
    EXPECT_FALSE (klom::instrument_file::parse (file).hasAnchor);
    EXPECT_FALSE (klom::instrument_file::parse (juce::ValueTree (TF::GROUP)).ok);
}
