/*
 * Drives an InputNode through NodeBlocks and checks the pad stream it leaves in `in`. Two things
 * shape that stream: make-note requests, which add a note-on and a later note-off, and the gate,
 * which enable and disable actions open and close for the incoming events. Actions are sent
 * between blocks and take effect in the block that follows. Expected lines read "block@sample hex
 * bytes", with note 36 as 24.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/InputNode.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

using vq_test::bytes;
using vq_test::NodeBlocks;
using namespace vq_touchfield;

TEST (InputNode, MakeNoteTable)
{
    struct Case
    {
        const char* name;
        std::optional<int> note;
        std::vector<MakeNoteMessage> requests; // all before block 0
        int blocks;
        juce::StringArray expected;
    };

    // At 48 samples per ms, 500 ms is 24000 samples; from sample 10 the note ends at 24010 = 46 *
    // 512 + 458. Likewise 20 ms is 960 samples = 512 + 448. The largest int of milliseconds is
    // about 1.03e11 samples, more than 32 bits hold, so a wrapped sum could bring the note-off
    // into these two blocks.
    const std::vector<Case> cases{
        {"500 ms from sample 10 ends at sample 458 of the 46th block after",
         36,
         {MakeNoteMessage (100, 10, 500)},
         48,
         {"0@10 90 24 64", "46@458 80 24 00"}},
        {"duration 0 plays both at once, note-on first",
         36,
         {MakeNoteMessage (100, 7, 0)},
         2,
         {"0@7 90 24 64", "0@7 80 24 00"}},
        {"a second request while the first sounds is dropped",
         36,
         {MakeNoteMessage (100, 0, 20), MakeNoteMessage (90, 5, 20)},
         3,
         {"0@0 90 24 64", "1@448 80 24 00"}},
        {"velocity 200 plays 127", 36, {MakeNoteMessage (200, 0, 0)}, 1, {"0@0 90 24 7f", "0@0 80 24 00"}},
        {"velocity 0 still schedules its note-off",
         36,
         {MakeNoteMessage (0, 3, 0)},
         1,
         {"0@3 90 24 00", "0@3 80 24 00"}},
        {"a position past the block lands on its last sample",
         36,
         {MakeNoteMessage (100, 9000, 0)},
         1,
         {"0@511 90 24 64", "0@511 80 24 00"}},
        {"a negative position lands on its first",
         36,
         {MakeNoteMessage (100, -5, 0)},
         1,
         {"0@0 90 24 64", "0@0 80 24 00"}},
        {"a negative duration counts as 0", 36, {MakeNoteMessage (100, 4, -100)}, 1, {"0@4 90 24 64", "0@4 80 24 00"}},
        {"an hour from the end of the block does not overflow",
         36,
         {MakeNoteMessage (100, 511, std::numeric_limits<int>::max())},
         2,
         {"0@511 90 24 64"}},
        {"no pad note, no made note", std::nullopt, {MakeNoteMessage (100, 0, 0)}, 1, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        InputNode node (session, 1, true, c.note);
        NodeBlocks blocks (node);

        for (const auto& request : c.requests)
            node.actionIn (request);

        const auto [in, out] = blocks.run (c.blocks);
        EXPECT_EQ (in, c.expected);
        EXPECT_TRUE (out.isEmpty());
    }
}

TEST (InputNode, DisablingReleasesTheHeldNoteAndClosesTheGate)
{
    vq_test::TestSession session;
    InputNode node (session, 1, true, 36);
    NodeBlocks blocks (node);

    blocks.input[0] = {{bytes (0x90, 36, 100), 3}};
    // The release comes at sample 0 of block 1. The gate is then closed, so the controller in
    // block 1 and the pad's own note-off in block 2 are both swallowed, and the note ends once.
    blocks.before[1] = [&] { node.actionIn (DisableMessage()); };
    blocks.input[1] = {{bytes (0xb0, 1, 64), 8}};
    blocks.input[2] = {{bytes (0x80, 36, 0), 2}};
    blocks.before[3] = [&] { node.actionIn (EnableMessage()); };
    blocks.input[3] = {{bytes (0x90, 36, 90), 1}};
    // The made note plays at sample 0 while the pad's note is held, and the pad's own note-off
    // still passes at sample 2.
    blocks.before[4] = [&] { node.actionIn (MakeNoteMessage (100, 0, 0)); };
    blocks.input[4] = {{bytes (0x80, 36, 0), 2}};
    // Disabled with nothing held: no note-off of its own; made notes still sound.
    blocks.before[5] = [&]
    {
        node.actionIn (DisableMessage());
        node.actionIn (MakeNoteMessage (80, 6, 0));
    };
    blocks.input[5] = {{bytes (0x80, 36, 0), 4}};

    const auto [in, out] = blocks.run (6);
    EXPECT_EQ (in, juce::StringArray ({"0@3 90 24 64", "1@0 80 24 00", "3@1 90 24 5a", "4@0 90 24 64", "4@0 80 24 00",
                                       "4@2 80 24 00", "5@6 90 24 50", "5@6 80 24 00"}));
    EXPECT_FALSE (node.isEnabled());
}

TEST (InputNode, StartsGatedWhenItsWidgetIsHidden)
{
    vq_test::TestSession session;
    InputNode node (session, 1, false, 36);
    NodeBlocks blocks (node);
    blocks.input[0] = {{bytes (0x90, 36, 100), 0}};
    // The note-on of block 0 was swallowed, so nothing is held and disabling must not add a
    // note-off. The second block is run to show that.
    blocks.before[1] = [&] { node.actionIn (DisableMessage()); };

    EXPECT_TRUE (blocks.run (2).first.isEmpty());
}
