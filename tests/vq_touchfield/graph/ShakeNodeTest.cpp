/*
 * Tests that a ShakeNode turns controller movements, while its pad is held, into notes of the UP
 * and DOWN sub-pipelines. Each table row builds an element with a threshold, an UP child and
 * perhaps a DOWN child, plays its input through NodeBlocks and compares the output text, written
 * as block@offset and hex bytes.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/ShakeNode.h"

#include <gtest/gtest.h>

using vq_test::bytes;
using vq_test::nodeElement;
using vq_test::subPipelinePlaying;
using namespace vq_touchfield;

namespace
{
juce::MidiMessage cc (int value, int number = 16) { return bytes (0xb0, number, value); }
} // namespace

TEST (ShakeNode, ReversalsPlayTheirSubPipelines)
{
    struct Case
    {
        const char* name;
        int threshold;
        bool withDown;
        // The controller number to follow. With -1, numbers 17 and 18 together make one movement:
        // 10 sets the reference and 90 hits.
        int axisCc;
        std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;
        juce::StringArray expectedOut;
    };

    // Pad note 36; UP plays note 70 (0x46), DOWN note 50 (0x32).
    const std::vector<Case> cases{
        {"threshold 10: 55 is too little, 70 hits up, 80 moves the reference, 62 hits down",
         10,
         true,
         16,
         {{0,
           {{bytes (0x90, 36, 120), 0},
            {cc (50), 1},
            {cc (55), 2},
            {cc (70), 3},
            {cc (80), 4},
            {cc (75), 5},
            {cc (62), 6},
            {bytes (0x80, 36, 0), 7}}}},
         {"0@3 90 46 78", "0@6 80 46 00", "0@6 90 32 78", "0@7 80 32 00"}},
        {"threshold 0: a reversal of one step hits",
         0,
         true,
         16,
         {{0, {{bytes (0x90, 36, 100), 0}, {cc (50), 1}, {cc (51), 2}, {cc (50), 3}}}},
         {"0@2 90 46 64", "0@3 80 46 00", "0@3 90 32 64"}},
        {"another controller is not followed; nothing before the pad is held",
         0,
         true,
         16,
         {{0, {{cc (10), 0}, {cc (90), 1}, {bytes (0x90, 36, 100), 2}, {cc (10, 17), 3}, {cc (90, 17), 4}}}},
         {}},
        {"axis -1 follows every controller",
         0,
         true,
         -1,
         {{0, {{bytes (0x90, 36, 100), 0}, {cc (10, 17), 3}, {cc (90, 18), 4}}}},
         {"0@4 90 46 64"}},
        {"without DOWN a downward hit only ends the previous note",
         5,
         false,
         16,
         {{0, {{bytes (0x90, 36, 100), 0}, {cc (10), 1}, {cc (20), 2}, {cc (5), 3}, {cc (30), 4}}}},
         {"0@2 90 46 64", "0@3 80 46 00", "0@4 90 46 64"}},
        {"a release without any hit plays nothing",
         0,
         true,
         16,
         {{0, {{bytes (0x90, 36, 100), 0}, {cc (10), 1}, {bytes (0x80, 36, 0), 2}}}},
         {}},
        {"a new touch forgets the reference and direction, not the sub-pipeline of the last hit",
         0,
         true,
         16,
         {{0, {{bytes (0x90, 36, 100), 0}, {cc (10), 1}, {cc (20), 2}, {bytes (0x80, 36, 0), 3}}},
          {1, {{bytes (0x90, 36, 40), 0}, {cc (20), 1}, {cc (10), 2}}},
          {2, {{bytes (0x90, 36, 0), 9}}}},
         {"0@2 90 46 64", "0@3 80 46 00", "1@2 80 46 00", "1@2 90 32 28", "2@9 80 32 00"}},
    };

    // In the first row 50 sets the reference; 55 is 5 away, while 70 is 20 away and hits. Then 80
    // becomes the reference, 75 is 5 below it and 62 is 18 below, a hit. Played notes take the
    // pad's velocity, 120 or 78 in hex. In the last row the hit at 1@2 sends the note-off of note
    // 70 again, though the release at 0@3 had sent one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        auto element =
            nodeElement (IDs::SHAKE_X, {{IDs::threshold, c.threshold}}, {subPipelinePlaying (IDs::UP, 21, 70)});

        if (c.withDown)
            element.appendChild (subPipelinePlaying (IDs::DOWN, 22, 50), nullptr);

        ShakeNode node (session, element, 36, c.axisCc);
        vq_test::NodeBlocks blocks (node);
        blocks.input = c.input;

        // Three blocks, since the last row releases its pad in block 2, by a note-on of velocity
        // 0.
        const auto [in, out] = blocks.run (3);
        EXPECT_EQ (out, c.expectedOut);
    }
}
