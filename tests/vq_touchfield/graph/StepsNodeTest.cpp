/*
 * Plays touches of a pad through a StepsNode whose steps each emit their own note, and compares
 * the steps heard with the expected run. touches() scripts the input, threeSteps() builds the
 * element, and stepsPlayed() reduces the harness output to text such as "on0 off0". The table
 * covers how the position moves on notes, controllers and step messages, with and without a loop.
 * The other tests cover an element without playable steps and moves made from two threads at once.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/StepsNode.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <thread>

using vq_test::bytes;
using vq_test::nodeElement;
using vq_test::subPipelinePlaying;
using namespace vq_touchfield;

namespace
{
/** Step n plays note 60 + n; what came out, as "on<step>" and "off<step>". */
juce::String stepsPlayed (const juce::StringArray& out)
{
    juce::StringArray played;

    for (const auto& line : out)
    {
        // Cutting at the first blank drops the block and sample position: 0@10 90 3c 64 leaves 90
        // 3c 64, and 3c is 60, so the line becomes on0.
        const auto hex = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (" ", false, false), " ", "");
        // The mask removes the channel, so a step reads the same on whichever channel it plays.
        const auto status = hex[0].getHexValue32() & 0xf0;
        const auto velocity = hex[2].getHexValue32();
        // A note-on with velocity 0 counts as a release. Other messages also show as "off", so a
        // stray controller 16 would appear as off-44 and fail the comparison instead of going
        // unnoticed.
        played.add ((status == 0x90 && velocity > 0 ? "on" : "off") + juce::String (hex[1].getHexValue32() - 60));
    }

    return played.joinIntoString (" ");
}

/** Touches of the pad (note 36), a note-on and its note-off each, one block each. */
std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> touches (int count)
{
    std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;

    for (int block = 0; block < count; ++block)
        input[block] = {{bytes (0x90, 36, 100), 10}, {bytes (0x80, 36, 0), 20}};

    return input;
}

// Step n must play note 60 + n, because stepsPlayed() subtracts 60 to get the step number back.
juce::ValueTree threeSteps (const vq_test::Properties& properties)
{
    auto element = nodeElement (IDs::STEPS, properties);

    for (int step = 0; step < 3; ++step)
        element.appendChild (subPipelinePlaying (IDs::STEP, 11 + step, 60 + step), nullptr);

    return element;
}
} // namespace

TEST (StepsNode, PlaysTheStepsInTurn)
{
    struct Case
    {
        const char* name;
        vq_test::Properties properties;
        std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;
        // Calls made on the node ahead of the block with that number.
        std::map<int, std::function<void (StepsNode&)>> before;
        juce::String expected;
    };

    // The inner lambda holds its number by value, because it is called after the outer one has
    // returned.
    const auto incr = [] (int amount) { return [amount] (StepsNode& n) { n.actionIn (IncrStepMessage (amount)); }; };
    const auto go = [] (int index) { return [index] (StepsNode& n) { n.actionIn (GotoStepMessage (index)); }; };

    // Without a loop the position is held within 0 to 2; with one it wraps, also backwards. A held
    // note stays tied to its step: in the note-off case the touch plays step 0 and moves the
    // position to 1, incr moves it to 2, yet the release gives off0 and only the next touch plays
    // step 2. The controller case depends on the same rule, as controller 16 moves the position
    // while the note is held.
    const std::vector<Case> cases{
        {"defaults: the step stops at the last one",
         {},
         touches (5),
         {},
         "on0 off0 on1 off1 on2 off2 on2 off2 on2 off2"},
        {"loop 0 to 1", {{IDs::loop, true}, {IDs::loopEnd, 1}}, touches (4), {}, "on0 off0 on1 off1 on0 off0 on1 off1"},
        {"a jump beyond the loop plays once, then the loop catches the step",
         {{IDs::loop, true}, {IDs::loopEnd, 1}},
         touches (3),
         {{1, go (2)}},
         "on0 off0 on2 off2 on1 off1"},
        {"a loop start above its end is no loop",
         {{IDs::loop, true}, {IDs::loopStart, 3}, {IDs::loopEnd, 1}},
         touches (4),
         {},
         "on0 off0 on1 off1 on2 off2 on2 off2"},
        {"a loop end beyond the last step ends at the last step",
         {{IDs::loop, true}, {IDs::loopStart, 1}, {IDs::loopEnd, 9}},
         touches (5),
         {},
         "on0 off0 on1 off1 on2 off2 on1 off1 on2 off2"},
        {"back one step from 0 inside a loop 0 to 2 wraps to 2",
         {{IDs::loop, true}, {IDs::loopEnd, 2}, {IDs::advanceOnNoteOn, 0}},
         touches (1),
         {{0, incr (-1)}},
         "on2 off2"},
        {"back one step from 0 without loop stays at 0",
         {{IDs::advanceOnNoteOn, 0}},
         touches (1),
         {{0, incr (-1)}},
         "on0 off0"},
        {"huge steps stay within the steps",
         {{IDs::advanceOnNoteOn, 0}},
         touches (3),
         {{0, incr (std::numeric_limits<int>::max())}, {1, incr (std::numeric_limits<int>::min())}, {2, incr (1)}},
         "on2 off2 on0 off0 on1 off1"},
        {"a jump to 10 goes to the last step, below 0 to the first",
         {{IDs::advanceOnNoteOn, 0}},
         touches (2),
         {{0, go (10)}, {1, go (-4)}},
         "on2 off2 on0 off0"},
        {"a note-off goes through the step of its note-on",
         {},
         {{0, {{bytes (0x90, 36, 100), 10}}}, {1, {{bytes (0x90, 36, 0), 10}}}, {2, touches (1)[0]}},
         {{1, incr (1)}},
         "on0 off0 on2 off2"},
        {"advancing on release: the next touch plays the next step",
         {{IDs::advanceOnNoteOn, 0}, {IDs::advanceOnNoteOff, 1}},
         touches (3),
         {},
         "on0 off0 on1 off1 on2 off2"},
        {"advancing on controllers, which the steps pass through",
         {{IDs::advanceOnNoteOn, 0}, {IDs::advanceOnControlChange, 1}},
         {{0, {{bytes (0x90, 36, 100), 10}, {bytes (0xb0, 16, 5), 11}, {bytes (0x80, 36, 0), 20}}},
          {1, {{bytes (0x90, 36, 100), 10}, {bytes (0x80, 36, 0), 20}}}},
         {},
         "on0 off0 on1 off1"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        StepsNode node (session, threeSteps (c.properties), 36, 16, 17);
        vq_test::NodeBlocks blocks (node);
        blocks.input = c.input;

        // The init-capture copies the function under its own name, since a structured binding
        // cannot be captured directly before C++20.
        for (const auto& [block, action] : c.before)
            blocks.before[block] = [&node, action = action] { action (node); };

        // The number of entries serves as the number of blocks, so the keys of input must run from
        // 0 without gaps.
        const auto [in, out] = blocks.run ((int)c.input.size());
        EXPECT_EQ (stepsPlayed (out), c.expected);
    }
}

// The STEP child here holds no pipeline, unlike those of threeSteps(), and does not count as a
// step. The moves must then leave the position at 0, although there is no last step to hold it to.
TEST (StepsNode, WithoutStepsItPlaysNothing)
{
    vq_test::TestSession session;
    StepsNode node (session, nodeElement (IDs::STEPS, {}, {nodeElement (IDs::STEP)}), 36, std::nullopt, std::nullopt);
    vq_test::NodeBlocks blocks (node);
    blocks.input = touches (1);
    node.actionIn (IncrStepMessage (3));
    node.actionIn (GotoStepMessage (2));

    EXPECT_TRUE (blocks.run (1).second.isEmpty());
    EXPECT_EQ (node.getCurrentStep(), 0);
}

TEST (StepsNode, StepsMovedFromAnotherThreadAreNeitherLostNorOutOfRange)
{
    vq_test::TestSession session;
    StepsNode node (
        session,
        threeSteps (
            {{IDs::loop, true}, {IDs::loopEnd, 2}, {IDs::advanceOnNoteOn, 0}, {IDs::advanceOnControlChange, 1}}),
        36, 16, 17);
    node.prepareToPlay (48000.0, 512);

    // 3000 moves by the handler and 3000 by the audio thread: 6000 steps round a
    // loop of three end where they began.
    std::thread handler (
        [&]
        {
            for (int i = 0; i < 3000; ++i)
                node.actionIn (IncrStepMessage (1));
        });

    for (int block = 0; block < 300; ++block)
    {
        juce::MidiBuffer in, out;

        // Each controller message advances one step: 10 in each of 300 blocks make the 3000 moves
        // of this thread.
        for (int i = 0; i < 10; ++i)
            in.addEvent (bytes (0xb0, 16, i), i);

        node.processBlock (in, out, 512, nullptr);
        // Read while the handler may be moving the step, so a position stored before it was
        // wrapped could show up here as 3.
        EXPECT_GE (node.getCurrentStep(), 0);
        EXPECT_LE (node.getCurrentStep(), 2);
    }

    handler.join();
    // One lost move would make 5999, and 5999 modulo 3 is 2, not 0. The join has to come first, as
    // moves still under way would change the result.
    EXPECT_EQ (node.getCurrentStep(), 0);
}
