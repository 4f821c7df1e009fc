// Blocks in which nothing reaches the processing graph and no node holds
// anything of its own pass the graph over; what the routine puts out, and what
// its nodes keep, must be the same as the full walk's, block by block.

#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/graph/Nodes.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <functional>

namespace quiet_graph_test
{
using namespace vq_touchfield;
using vq_test::nodeElement;
using vq_test::Properties;
using vq_test::subPipelinePlaying;

constexpr double quietRate = 48000.0;
constexpr int quietPluginId = 0;

/** A host transport at a steady tempo that can stop, start and lose its position. */
struct QuietPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    void advance (int numSamples)
    {
        if (playing)
            ppq += numSamples / quietRate * bpm / 60.0;
    }

    double bpm = 120.0;
    double ppq = 0.3;
    bool playing = true;
    bool hasPosition = true;
};

juce::ValueTree quietPad (int widgetId, int pipelineId, const Properties& gesture,
                          std::initializer_list<juce::ValueTree> nodes)
{
    auto touch = nodeElement (IDs::TOUCH, gesture, nodes);
    touch.setProperty (IDs::pipelineId, pipelineId, nullptr);
    return nodeElement (IDs::PAD, {{IDs::widgetId, widgetId}}, {touch});
}

/** The instance's own element: a pad through a quantizer, one of steps, one
    that slides and shakes, and one that only reports and watches. */
juce::ValueTree quietPlugin()
{
    return nodeElement (
        IDs::PLUGIN, {{IDs::pluginId, quietPluginId}},
        {quietPad (1, 10, {{IDs::note, 36}},
                   {nodeElement (IDs::NOTE), nodeElement (IDs::QUANTIZER, {{IDs::grid, 16}})}),
         quietPad (2, 11, {{IDs::note, 38}},
                   {nodeElement (IDs::STEPS, {{IDs::loop, true}, {IDs::loopEnd, 1}},
                                 {subPipelinePlaying (IDs::STEP, 30, 60), subPipelinePlaying (IDs::STEP, 31, 62)})}),
         quietPad (3, 12, {{IDs::note, 40}, {IDs::ccx, 1}, {IDs::ccy, 2}},
                   {nodeElement (IDs::SLIDE_SCALE_X, {{IDs::scaleUp, "60 62 64 65"}, {IDs::scaleDown, "72 71"}}),
                    nodeElement (IDs::SHAKE_Y, {{IDs::threshold, 3}},
                                 {subPipelinePlaying (IDs::UP, 32, 70), subPipelinePlaying (IDs::DOWN, 33, 50)})}),
         quietPad (4, 13, {{IDs::note, 42}, {IDs::ccx, 3}},
                   {nodeElement (IDs::ACTION, {{IDs::passthru, false}}), nodeElement (IDs::MIDI_MONITOR),
                    nodeElement (IDs::CCX, {{IDs::ccNumber, 74}})})});
}

struct QuietSide
{
    QuietSide (bool skipping, int blockSize)
    {
        session.quietGraphsSkipped = skipping;
        session.setSampleRate (quietRate);
        session.prepareToPlay (quietRate, blockSize);

        const SystemicProcessor::ScopedSessionEdit edit (session);
        auto& map = session.getSessionMap();
        map.appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
        session.addPluginToSession (quietPlugin());
    }

    /** One block; its output as "block@position bytes". */
    juce::StringArray run (int block, juce::MidiBuffer midi, int numSamples)
    {
        session.processBlock (midi, numSamples, &head);
        head.advance (numSamples);

        juce::StringArray out;

        for (const auto metadata : midi)
            out.add (juce::String (block) + "@" + juce::String (metadata.samplePosition) + " " +
                     juce::String::toHexString (metadata.data, metadata.numBytes));

        return out;
    }

    template <typename Node>
    Node* node (int pipelineId, int index)
    {
        return dynamic_cast<Node*> (session.getPipelines().at (pipelineId).nodes[index]);
    }

    /** What the nodes keep that shows outside: pending work and own settings. */
    juce::StringArray nodeState()
    {
        juce::StringArray state;

        for (const auto& [id, pipeline] : session.getPipelines())
        {
            for (auto* n : pipeline.nodes)
            {
                juce::String line (id);
                line << (n->isQuiet() ? " quiet" : " busy");

                if (auto* steps = dynamic_cast<StepsNode*> (n))
                    line << " step " << steps->getCurrentStep();

                if (auto* input = dynamic_cast<InputNode*> (n))
                    line << (input->isEnabled() ? " open" : " closed");

                if (auto* note = dynamic_cast<NoteNode*> (n))
                    line << " note " << note->note.load() << " " << note->velocity.load();

                state.add (line);
            }
        }

        return state;
    }

    vq_test::TestSession session;
    QuietPlayHead head;
};

const juce::Uuid quietSender = vq_test::uuidOfBytes (0x42);

/** What both sides are given before a block: the same on each. */
using QuietScriptStep = std::function<void (QuietSide&, juce::MidiBuffer&, int block)>;

struct QuietCase
{
    const char* name;
    QuietScriptStep step;
    bool allQuiet = false;
};

void nothingHappens (QuietSide&, juce::MidiBuffer&, int) {}

void padNotesThroughTheTransport (QuietSide& side, juce::MidiBuffer& midi, int block)
{
    // Quantized notes wait inside the node for later blocks, while the
    // transport runs, stops, starts and loses its position.
    if (block % 20 == 3 && block < 100)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 5);

    if (block % 20 == 6 && block < 100)
        midi.addEvent (juce::MidiMessage::noteOff (1, 36), 1);

    if (block == 21)
        side.head.playing = false;

    if (block == 41)
        side.head.playing = true;

    if (block == 62)
        side.head.hasPosition = false;

    if (block == 84)
        side.head.hasPosition = true;
}

void madeAndQueuedNotes (QuietSide& side, juce::MidiBuffer& midi, int block)
{
    // What the room hands a node between blocks is played with no MIDI in the block.
    if (block == 4)
        side.node<InputNode> (10, 0)->actionIn (MakeNoteMessage (100, 7, 20));

    if (block == 9)
        side.node<NoteNode> (10, 1)->actionIn (MakeNoteMessage (90, 3, 35));

    if (block == 14)
        side.node<NoteNode> (10, 1)->actionIn (NoteOnMessage (juce::MidiMessage::noteOn (1, 36, (juce::uint8)80), 2));

    if (block == 16)
        side.node<NoteNode> (10, 1)->actionIn (NoteOffMessage (juce::MidiMessage::noteOff (1, 36), 0));

    // A gate closed on a held note releases it in the next block.
    if (block == 30)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 0);

    if (block == 33)
        side.node<InputNode> (10, 0)->actionIn (DisableMessage());

    if (block == 50)
        side.node<InputNode> (10, 0)->actionIn (EnableMessage());

    if (block == 60)
        side.node<NoteNode> (10, 1)->actionIn (SetAttributeMessage ("velocity", "64"));
}

void stepsSlidesAndShakes (QuietSide& side, juce::MidiBuffer& midi, int block)
{
    if (block == 2 || block == 6 || block == 10)
        midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8)90), 4);

    if (block == 4 || block == 8 || block == 12)
        midi.addEvent (juce::MidiMessage::noteOff (1, 38), 4);

    if (block == 20)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8)110), 0);

    if (block > 20 && block < 30)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 12 % 128), 2);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, block % 2 == 0 ? 20 : 90), 3);
    }

    // A new scale while the slide holds its note: the next block plays it.
    if (block == 33)
        side.node<SlideScaleNode> (12, 1)->actionIn (SetAttributeMessage ("scaleUp", "48 50 52 53"));

    if (block == 40)
        midi.addEvent (juce::MidiMessage::noteOff (1, 40), 0);

    if (block == 45)
        side.node<StepsNode> (11, 1)->actionIn (GotoStepMessage (1));

    if (block == 50)
        midi.addEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8)70), 0);

    if (block == 51)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 33), 0);

    if (block == 52)
        midi.addEvent (juce::MidiMessage::noteOff (1, 42), 0);

    // Host MIDI that reaches no pipeline.
    if (block == 60)
        midi.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8)70), 0);
}

void peerNotesHeldAndReleased (QuietSide& side, juce::MidiBuffer&, int block)
{
    // A peer's notes wait for their jitter delay; its departure releases the held one.
    const auto senderMs = (juce::int64)block * 10 + 1'000'000;

    if (block == 3 || block == 12)
        side.session.handlePeerMidi (
            vq_networking::MidiMessage (juce::MidiMessage::noteOn (2, 36, (juce::uint8)100), juce::Time (senderMs)),
            quietSender);

    if (block == 5)
        side.session.handlePeerMidi (
            vq_networking::MidiMessage (juce::MidiMessage::noteOff (2, 36), juce::Time (senderMs)), quietSender);

    if (block == 40)
        side.session.enqueuePeerToRelease (quietSender, true);
}
} // namespace quiet_graph_test

using namespace quiet_graph_test;

TEST (QuietGraphs, PassedOverWithTheSameOutputAndNodeStateAsTheWalk)
{
    const QuietCase cases[]{
        {"nothing happens", nothingHappens, true},
        {"pad notes through a quantizer, transport stopped and started", padNotesThroughTheTransport},
        {"made and queued notes, a gate closed on a held note", madeAndQueuedNotes},
        {"steps, slides and shakes", stepsSlidesAndShakes},
        {"peer notes held and released", peerNotesHeldAndReleased},
    };

    for (const auto& c : cases)
    {
        for (const int blockSize : {512, 100, 47, 1024})
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            QuietSide walked (false, blockSize);
            QuietSide skipped (true, blockSize);
            ASSERT_EQ (walked.nodeState(), skipped.nodeState());

            // Everything the scripts start has ended well before the last blocks.
            const int blocks = juce::jmax (160, (int)(4.0 * quietRate) / blockSize);
            juce::int64 skippedNearTheEnd = 0;
            int eventsOut = 0;

            for (int block = 0; block < blocks; ++block)
            {
                if (block == blocks - 30)
                    skippedNearTheEnd = skipped.session.skippedQuietGraphs;

                juce::MidiBuffer midiWalked, midiSkipped;
                c.step (walked, midiWalked, block);
                c.step (skipped, midiSkipped, block);

                const auto a = walked.run (block, midiWalked, blockSize);
                const auto b = skipped.run (block, midiSkipped, blockSize);
                ASSERT_EQ (a.joinIntoString (", ").toStdString(), b.joinIntoString (", ").toStdString())
                    << "block " << block;
                ASSERT_EQ (walked.nodeState().joinIntoString (", ").toStdString(),
                           skipped.nodeState().joinIntoString (", ").toStdString())
                    << "block " << block;
                eventsOut += a.size();
            }

            EXPECT_EQ (walked.session.skippedQuietGraphs, 0);
            EXPECT_EQ (skipped.session.skippedQuietGraphs - skippedNearTheEnd, 30);

            if (c.allQuiet)
            {
                // Only the first block after the graph was built walks it.
                EXPECT_EQ (skipped.session.skippedQuietGraphs, blocks - 1);
            }
            else
            {
                EXPECT_LT (skipped.session.skippedQuietGraphs, blocks);
                EXPECT_GT (eventsOut, 0);
            }
        }
    }
}
