/*
 * Feeds controller events through a CcNode, one block per case, and compares the two streams it
 * leaves. The node reads the axis controller from `in` and writes its own version to `out`, with
 * the number and channel taken from its element. Each case gets a new session and node, so nothing
 * carries over to the next.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/CcNode.h"

#include <gtest/gtest.h>

using vq_test::bytes;
using vq_test::nodeElement;
using namespace vq_touchfield;

TEST (CcNode, ReEmitsItsAxisUnderItsOwnNumberAndChannel)
{
    struct Case
    {
        const char* name;
        juce::Identifier type;
        vq_test::Properties properties;
        int axisCc;
        std::vector<std::pair<juce::MidiMessage, int>> input;
        juce::StringArray expectedOut;
    };

    // Number 74 is 4a and channel 2 gives status b1, since the low nibble counts channels from 0.
    // In the last case 200 keeps its low 7 bits: 200 - 128 = 72, which is 48 in hex.
    const std::vector<Case> cases{
        {"number 74 on channel 2; another controller gives nothing",
         IDs::CCX,
         {{IDs::ccNumber, 74}, {IDs::channel, 2}},
         16,
         {{bytes (0xb0, 16, 100), 5}, {bytes (0xb0, 17, 100), 6}},
         {"0@5 b1 4a 64"}},
        {"without ccNumber the axis keeps its number, on channel 1",
         IDs::CCY,
         {},
         17,
         {{bytes (0xb3, 17, 127), 0}, {bytes (0x90, 17, 127), 1}},
         {"0@0 b0 11 7f"}},
        {"a channel below 1 plays on 1, above 16 on 16",
         IDs::CCX,
         {{IDs::channel, 0}},
         1,
         {{bytes (0xb0, 1, 3), 7}},
         {"0@7 b0 01 03"}},
        {"channel 99 plays on 16; the number is kept to 7 bits",
         IDs::CCX,
         {{IDs::channel, 99}, {IDs::ccNumber, 200}},
         1,
         {{bytes (0xb0, 1, 3), 7}},
         {"0@7 bf 48 03"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        CcNode node (session, nodeElement (c.type, c.properties), c.axisCc);
        vq_test::NodeBlocks blocks (node);
        blocks.input[0] = c.input;

        const auto [in, out] = blocks.run (1);
        EXPECT_EQ (out, c.expectedOut);
        EXPECT_EQ (in.size(), (int)c.input.size()); // `in` passes on unchanged
    }
}
