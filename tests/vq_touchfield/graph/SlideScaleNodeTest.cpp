/*
 * Runs a SlideScaleNode on scripted MIDI and checks the exact notes that come out. The first test
 * covers the parsing of a scale text. The next two feed the node through a NodeBlocks harness: its
 * input map gives messages with sample positions per block, its before map gives calls made ahead
 * of a block. Output lines read as block@sample followed by the message bytes in hex, so 0@10 90
 * 3c 64 is note 60 with velocity 100 at sample 10 of block 0. The last test calls processBlock
 * directly while another thread replaces the scale.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/SlideScaleNode.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <thread>

using vq_test::bytes;
using vq_test::nodeElement;
using namespace vq_touchfield;

TEST (SlideScaleNode, ReadsListsAsBlankSeparatedAtoiNumbers)
{
    // A blank ends a number even when nothing stands before it, so a leading, trailing or doubled
    // blank yields a 0. Tabs and line ends are blanks, a comma is not, hence "60,62" is one number
    // that stops at the comma. A token that starts with no digits gives 0, and numbers beyond the
    // range of int are clamped to its limits.
    const std::vector<std::pair<juce::String, std::vector<int>>> cases{
        {"60 62 64 65 67", {60, 62, 64, 65, 67}},
        {"60  62", {60, 0, 62}},
        {"60 ", {60, 0}},
        {" 60", {0, 60}},
        {"", {}},
        {"\t-3\n+4\r", {0, -3, 4, 0}},
        {"1x2 x -", {1, 0, 0}},
        {"60,62", {60}},
        {"99999999999 -99999999999", {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}},
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SlideScaleNode::getIntArray (text), expected) << "\"" << text << "\"";
}

// The list index is the controller value scaled to the last index and rounded. With the three
// falling notes, 126 gives 126 * 2 / 127 = 1.98, so index 2 and note 69. Both lists start at the
// low end of the controller, so sliding down to 0 ends on the first entry, 72.
TEST (SlideScaleNode, SlidesAlongTheScaleOfTheDirection)
{
    struct Case
    {
        const char* name;
        std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;
        juce::StringArray expectedOut;
    };

    // Pad note 36, X controller 16; up 60 62 64 65 67, down 72 71 69.
    const std::vector<Case> cases{
        {"rising: 0 selects 60, 63 selects 64 (i = 1.98 -> 2), 127 selects 67; a repeat changes nothing",
         {{0,
           {{bytes (0xb0, 16, 0), 0},
            {bytes (0x90, 36, 100), 10},
            {bytes (0xb0, 16, 63), 20},
            {bytes (0xb0, 16, 63), 30},
            {bytes (0xb0, 16, 127), 40}}},
          {1, {{bytes (0x80, 36, 0), 3}}}},
         {"0@10 90 3c 64", "0@20 80 3c 00", "0@20 90 40 64", "0@40 80 40 00", "0@40 90 43 64", "1@3 80 43 00"}},
        {"falling uses the down list, on the controller's channel; the release ends the sounding note",
         {{0,
           {{bytes (0xb0, 16, 127), 0},
            {bytes (0x90, 36, 90), 1},
            {bytes (0xb2, 16, 126), 2},
            {bytes (0xb2, 16, 0), 3},
            {bytes (0x90, 36, 0), 4}}}},
         {"0@1 90 43 5a", "0@2 82 43 00", "0@2 92 45 5a", "0@3 82 45 00", "0@3 92 48 5a", "0@4 90 48 00"}},
        {"an unchanged value keeps the falling direction",
         {{0,
           {{bytes (0xb0, 16, 127), 0},
            {bytes (0xb0, 16, 64), 1},
            {bytes (0x90, 36, 100), 2},
            {bytes (0xb0, 16, 64), 3},
            {bytes (0x80, 36, 0), 4}}}},
         {"0@2 90 47 64", "0@4 80 47 00"}},
        {"a touch before any controller plays note 0; other notes and a second note-on give nothing",
         {{0,
           {{bytes (0x90, 36, 100), 0},
            {bytes (0x90, 37, 100), 1},
            {bytes (0x90, 36, 100), 2},
            {bytes (0xb0, 17, 100), 3},
            {bytes (0x80, 36, 0), 4},
            {bytes (0x80, 36, 0), 5}}}},
         {"0@0 90 00 64", "0@4 80 00 00"}},
        {"without a touch the selection follows silently",
         {{0, {{bytes (0xb0, 16, 127), 0}}}, {1, {{bytes (0x90, 36, 20), 7}}}},
         {"1@7 90 43 14"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Direction, selection and sounding note outlive a block, so each case needs a node of its
        // own.
        vq_test::TestSession session;
        SlideScaleNode node (
            session, nodeElement (IDs::SLIDE_SCALE_X, {{IDs::scaleUp, "60 62 64 65 67"}, {IDs::scaleDown, "72 71 69"}}),
            36, 16);
        vq_test::NodeBlocks blocks (node);
        blocks.input = c.input;

        EXPECT_EQ (blocks.run (2).second, c.expectedOut);
    }
}

TEST (SlideScaleNode, AReplacedScaleTakesOverAtTheNextBlock)
{
    vq_test::TestSession session;
    SlideScaleNode node (session, nodeElement (IDs::SLIDE_SCALE_Y, {{IDs::scaleUp, "60 62"}}), 36, 17);
    vq_test::NodeBlocks blocks (node);
    // Value 127 selects index 1 of two notes, which is 62 (3e). The touch starts it on its own
    // channel 1, although the controller is on channel 6.
    blocks.input[0] = {{bytes (0xb5, 17, 127), 0}, {bytes (0x90, 36, 100), 8}};
    // The held value 127 now selects index 2 of three notes, so 62 ends and 54 (36 hex) starts
    // without new MIDI input.
    blocks.before[1] = [&] { node.actionIn (SetAttributeMessage ("scaleUp", "50 52 54")); };
    // The last movement was upward, so a new down list stays silent until the controller falls in
    // block 3, where 0 selects note 40 (28 hex).
    blocks.before[2] = [&] { node.actionIn (SetAttributeMessage ("scaleDown", "40")); };
    // The text would parse as a scale, but the attribute is not one, so both lists must stay as
    // they are.
    blocks.before[3] = [&] { node.actionIn (SetAttributeMessage ("colour", "1 2")); };
    blocks.input[3] = {{bytes (0xb5, 17, 0), 9}};

    // Re-evaluated on channel 1 at sample 0; an unchanged selection sends nothing.
    EXPECT_EQ (blocks.run (4).second,
               juce::StringArray ({"0@8 90 3e 64", "1@0 80 3e 00", "1@0 90 36 64", "3@9 85 36 00", "3@9 95 28 64"}));
    EXPECT_EQ (node.getScaleUp(), (std::vector<int>{50, 52, 54}));
    EXPECT_EQ (node.getScaleDown(), (std::vector<int>{40}));
}

TEST (SlideScaleNode, ScalesSwappedWhileTheAudioThreadSlidesStayWhole)
{
    vq_test::TestSession session;
    SlideScaleNode node (
        session, nodeElement (IDs::SLIDE_SCALE_X, {{IDs::scaleUp, "60 61 62 63"}, {IDs::scaleDown, "63 62"}}), 36, 16);
    node.prepareToPlay (48000.0, 512);
    std::atomic<bool> done{false};

    std::thread setter (
        [&]
        {
            // The lists differ in length, so an index worked out for seven notes could lie outside
            // the two-note list if a swap were seen halfway.
            for (int i = 0; i < 2000; ++i)
                node.actionIn (SetAttributeMessage ("scaleUp", i % 2 == 0 ? "70 71" : "60 61 62 63 64 65 66"));

            done = true;
        });

    juce::MidiBuffer in, out;
    in.addEvent (bytes (0xb0, 16, 0), 0);
    // The pad is touched in the first block and never released, so each later change of selection
    // plays a note.
    in.addEvent (bytes (0x90, 36, 100), 0);
    int value = 0;

    // Every note played comes from one of the lists, whichever was in place.
    while (!done.load())
    {
        out.clear();
        in.addEvent (bytes (0xb0, 16, value), 1);
        node.processBlock (in, out, 512, nullptr);
        in.clear();
        // 37 and 128 share no factor, so all 128 controller values come up before one repeats. The
        // value rises and falls on the way (74, 111, 20), which brings both lists into use.
        value = (value + 37) % 128;

        for (const auto event : out)
        {
            if (event.data[0] == 0x90)
            {
                EXPECT_TRUE ((event.data[1] >= 60 && event.data[1] <= 66) || event.data[1] == 70 || event.data[1] == 71)
                    << (int)event.data[1];
            }
        }
    }

    // The thread holds node and done by reference, so it must end before they go out of scope.
    setter.join();
}
