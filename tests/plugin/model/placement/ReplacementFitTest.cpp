/*
 * Checks how a new group of pads is scaled and placed into the box an old group filled, along with
 * the number-list parser and the random pick from the instrument library. The fitting tests build
 * both groups as value trees in memory, pass them to fitReplacement and compare the returned
 * scales, slot and position with values worked out by hand. The scale table covers the limits; the
 * test after it covers where the slot comes from, a marker on the old group or the old pads' own
 * box.
 */
#include "plugin/model/placement/ReplacementFit.h"
#include "plugin/model/SlotIDs.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;
using klom::instrument_placement::fitReplacement;

juce::ValueTree groupOfPads (std::initializer_list<juce::Rectangle<float>> pads)
{
    juce::ValueTree group (TF::GROUP);

    for (const auto& r : pads)
        group.appendChild (
            juce::ValueTree (
                TF::PAD,
                {{TF::x, r.getX()}, {TF::y, r.getY()}, {TF::width, r.getWidth()}, {TF::height, r.getHeight()}}),
            nullptr);

    return group;
}
} // namespace

TEST (ReplacementFit, NumberLists)
{
    // Runs of blanks and the trailing blank add no zero entries: exactly three numbers come out of
    // this text.
    EXPECT_EQ (klom::parseNumberList ("0.5  1 -2.25 "), (std::vector<float>{0.5f, 1.0f, -2.25f}));
    EXPECT_TRUE (klom::parseNumberList ("").empty());
    EXPECT_TRUE (klom::parseNumberList ("   ").empty());
    EXPECT_EQ (klom::parseNumberList ("1\t2").size(), 1u); // only blanks separate
}

TEST (ReplacementFit, PickRandomByTypeAndPadCount)
{
    using klom::instrument_file::Entry;
    // The last field is the pad count. /c has the count 0, /d differs from the others in case and
    // /e has a tab inside its type; the expectations below turn on these three.
    const std::vector<Entry> library{{"/a", "A", "snare", "", 1},
                                     {"/b", "B", "snare", "", 4},
                                     {"/c", "C", "snare", "", 0},
                                     {"/d", "D", "Snare", "", 1},
                                     {"/e", "E", "tom\tlow", "", 2}};

    // Draws 200 times and keeps the distinct results, so the set shows which entries can be
    // reached. The fixed seed makes each run repeat the same sequence.
    const auto drawn = [&] (const juce::String& type, int filter)
    {
        std::set<juce::String> files;
        juce::Random random (3);

        for (int i = 0; i < 200; ++i)
            files.insert (klom::instrument_file::pickRandom (library, random, type, filter));

        return files;
    };

    EXPECT_EQ (drawn ("snare", 0), (std::set<juce::String>{"/a", "/b", "/c"}));
    EXPECT_EQ (drawn ("snare", -1), (std::set<juce::String>{"/a", "/b", "/c"}));
    // Filter 1 takes the counts 0 and 1. Filters 2 and 7 both take /b with its 4 pads, so a filter
    // above 1 asks for several pads, not for that exact number; 0 and -1 above ignore the count.
    EXPECT_EQ (drawn ("snare", 1), (std::set<juce::String>{"/a", "/c"}));
    EXPECT_EQ (drawn ("snare", 2), (std::set<juce::String>{"/b"}));
    EXPECT_EQ (drawn ("snare", 7), (std::set<juce::String>{"/b"}));
    // A tab, a blank and a line break inside a type compare as the same.
    EXPECT_EQ (drawn ("tom low", 0), (std::set<juce::String>{"/e"}));
    EXPECT_EQ (drawn ("tom\nlow", 0), (std::set<juce::String>{"/e"}));
    // No match gives an empty string, which the set holds as its one member.
    EXPECT_EQ (drawn ("kick", 0), (std::set<juce::String>{""}));
}

TEST (ReplacementFit, ScalesTable)
{
    struct Case
    {
        juce::Rectangle<float> oldPad;
        std::vector<juce::Rectangle<float>> newPads;
        float sx, sy;
    };

    // The old pad is the 0.1 square slot centred on (0.5, 0.5).
    const juce::Rectangle<float> slot (0.45f, 0.45f, 0.1f, 0.1f);
    // A scale is the old side divided by the new one, then limited. In the first row 0.1 / 0.2
    // gives 0.5 and 0.1 / 0.1 gives 1; in the second 0.1 / 0.5 gives 0.2, so the other axis drops
    // from 1 to 2.5 * 0.2 = 0.5.
    const Case cases[] = {
        {slot, {{0.0f, 0.0f, 0.2f, 0.1f}}, 0.5f, 1.0f},
        {slot, {{0.0f, 0.0f, 0.5f, 0.1f}}, 0.2f, 0.5f}, // held to 2.5 times the other axis
        {slot, {{0.0f, 0.0f, 0.05f, 0.05f}}, 2.0f, 2.0f},
        {slot, {{0.0f, 0.0f, 0.0001f, 0.1f}}, 2.5f, 1.0f},  // 1000 capped at 2.5 × m
        {slot, {}, 0.1f / 0.15f, 0.1f / 0.15f},             // no pads: a 0.15 square
        {slot, {{0.0f, 0.0f, 0.0f, 0.0f}}, 1.0f, 1.0f},     // nothing to measure
        {slot, {{0.0f, 0.0f, 0.0f, 0.001f}}, 50.0f, 50.0f}, // one side only, at most 50
        {{0.0f, 0.0f, 1.0f, 1.0f}, {{0.0f, 0.0f, 0.01f, 0.01f}}, 50.0f, 50.0f},
        {{0.0f, 0.0f, 2.0f, 1.0f}, {{0.0f, 0.0f, 0.1f, 0.1f}}, 20.0f, 10.0f}, // cap: the old side 2
        {{0.0f, 0.0f, 1.5f, 1.5f}, {{0.0f, 0.0f, 1.0f, 0.5f}}, 1.5f, 3.0f},
    };

    for (const auto& c : cases)
    {
        auto newGroup = juce::ValueTree (TF::GROUP);

        // The pad is copied because a tree node can have one parent only, and the temporary group
        // still holds the original here.
        for (const auto& r : c.newPads)
            newGroup.appendChild (groupOfPads ({r}).getChild (0).createCopy(), nullptr);

        const auto fit = fitReplacement (groupOfPads ({c.oldPad}), newGroup);
        SCOPED_TRACE (c.oldPad.toString() + " / " + juce::String ((int)c.newPads.size()));
        ASSERT_TRUE (fit.slotValid);
        EXPECT_NEAR (fit.scaleX, c.sx, 1e-4);
        EXPECT_NEAR (fit.scaleY, c.sy, 1e-4);
    }
}

TEST (ReplacementFit, CentredOnTheSlotWhileUnmovedElseOnTheCurrentBox)
{
    auto oldGroup = groupOfPads ({{0.4f, 0.4f, 0.1f, 0.1f}, {0.5f, 0.4f, 0.1f, 0.1f}});
    // The expectations read this rectangle's x and y as the slot's centre, not its corner: the
    // scaled box is 0.4 by 0.2, so its corner lands on 0.5 - 0.2 = 0.3 and 0.45 - 0.1 = 0.35.
    klom::instrument_placement::markPlaced (oldGroup, nullptr, juce::Rectangle<float> (0.5f, 0.45f, 0.4f, 0.2f));
    const auto newGroup = groupOfPads ({{0.0f, 0.0f, 0.2f, 0.1f}});

    auto fit = fitReplacement (oldGroup, newGroup);
    EXPECT_FLOAT_EQ (fit.slotCentre.x, 0.5f);
    EXPECT_FLOAT_EQ (fit.slotWidth, 0.4f);
    EXPECT_FLOAT_EQ (fit.scaleX, 2.0f);
    EXPECT_FLOAT_EQ (fit.scaleY, 2.0f);
    // The new box (0..0.4, 0..0.2 once scaled) centred on the slot centre.
    EXPECT_NEAR (fit.position.x, 0.3f, 1e-5);
    EXPECT_NEAR (fit.position.y, 0.35f, 1e-5);

    // Moved by the user: its own pad box is the slot.
    oldGroup.getChild (0).setProperty (TF::x, 0.3, nullptr);
    // The pads now span x from 0.3 to 0.6, hence the width 0.3 and the centre 0.45; the marker's
    // 0.4 no longer counts.
    fit = fitReplacement (oldGroup, newGroup);
    EXPECT_NEAR (fit.slotCentre.x, 0.45f, 1e-5);
    EXPECT_NEAR (fit.slotWidth, 0.3f, 1e-5);
    EXPECT_NEAR (fit.slotHeight, 0.1f, 1e-5);

    // A broken marker counts as no marker.
    oldGroup.getChild (0).setProperty (TF::x, 0.4, nullptr);
    // The pad went back to 0.4 first, so a move can't be the reason the marker is ignored. With
    // five numbers in it the slot is the pads' box again, 0.2 wide.
    oldGroup.setProperty (klom::SlotIDs::placed, "0.4 0.4 0.2 0.1 0", nullptr);
    EXPECT_NEAR (fitReplacement (oldGroup, newGroup).slotWidth, 0.2f, 1e-5);

    // No old pads: no slot, the defaults.
    fit = fitReplacement (juce::ValueTree (TF::GROUP), newGroup);
    // Without a slot the new pads are not scaled at all, so callers have to look at slotValid
    // before they use the slot fields.
    EXPECT_FALSE (fit.slotValid);
    EXPECT_FLOAT_EQ (fit.position.x, 0.5f);
    EXPECT_FLOAT_EQ (fit.scaleX, 1.0f);
}
