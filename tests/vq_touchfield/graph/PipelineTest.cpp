/*
 * Builds pipelines from elements written in the test and checks the nodes that result, what they
 * read from their properties and how they connect. Elements go into a Pipeline with the gesture's
 * note, axes and widget; the nodes are then recognised by their dynamic type. Sub-pipelines of
 * steps and shakes are looked up in the session, which also records the node that owns each. The
 * later tests follow events from a sound source to a recording engine, and the graph of a pipeline
 * through a merge into a larger one.
 */
#include "vq_touchfield/graph/RecordingEngine.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <gtest/gtest.h>

using vq_test::TestSession;
using namespace vq_touchfield;

namespace
{
// A node type that is not tested for here, or a null pointer, gives "?", so a new kind of node has
// to be added before the expected lists can name it.
juce::String kindOf (const PipelineNode* node)
{
    if (dynamic_cast<const InputNode*> (node) != nullptr)
        return "input";
    if (dynamic_cast<const NoteNode*> (node) != nullptr)
        return "note";
    if (dynamic_cast<const CcNode*> (node) != nullptr)
        return "cc";
    if (dynamic_cast<const ActionNode*> (node) != nullptr)
        return "action";
    if (dynamic_cast<const StepsNode*> (node) != nullptr)
        return "steps";
    if (dynamic_cast<const SlideScaleNode*> (node) != nullptr)
        return "slide-scale";
    if (dynamic_cast<const QuantizerNode*> (node) != nullptr)
        return "quantizer";
    if (dynamic_cast<const MidiMonitorNode*> (node) != nullptr)
        return "monitor";
    if (dynamic_cast<const ShakeNode*> (node) != nullptr)
        return "shake";
    if (dynamic_cast<const SoundSourceNode*> (node) != nullptr)
        return "sound-source";
    return "?";
}

juce::StringArray kindsOf (const Pipeline& pipeline)
{
    juce::StringArray kinds;

    for (const auto* node : pipeline.nodes)
        kinds.add (kindOf (node));

    return kinds;
}

// Children come before properties in the argument list, so an element with properties alone needs
// an empty {} first.
juce::ValueTree element (const juce::Identifier& type, std::initializer_list<juce::ValueTree> children = {},
                         std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

juce::ValueTree withId (const juce::Identifier& type, int pipelineId,
                        std::initializer_list<juce::ValueTree> children = {})
{
    return element (type, children, {{IDs::pipelineId, pipelineId}});
}
} // namespace

TEST (Pipeline, EachChildBecomesItsNodeWhenItsGestureAllows)
{
    struct Case
    {
        const char* name;
        juce::ValueTree element;
        std::optional<int> note, ccx, ccy, widgetId;
        juce::StringArray expected;
    };

    // Holds each kind of child, some of which give no node: the SOUND_SOURCE without an id, the
    // SEND and the unknown type. Copies of a ValueTree share their data, so the cases that use it
    // read the same tree.
    const auto everything = element (
        IDs::TOUCH,
        {element (IDs::CCX), element (IDs::CCY), element (IDs::SLIDE_SCALE_X), element (IDs::SLIDE_SCALE_Y),
         element (IDs::SHAKE_X), element (IDs::SHAKE_Y), element (IDs::NOTE), element (IDs::ACTION),
         element (IDs::MIDI_MONITOR), element (IDs::QUANTIZER), element (IDs::STEPS), element (IDs::SOUND_SOURCE),
         element (IDs::SOUND_SOURCE, {}, {{IDs::id, "kick"}}), element (IDs::SEND), element ("UNKNOWN")});

    // CCX and CCY need their own axis; slide-scale and shake need their axis and a note as well.
    // That is why the case with both axes but no note keeps its two "cc" and loses the others.
    // Nodes follow the order of the children, behind the input node. With a widget the input node
    // is there even when there is no note.
    const std::vector<Case> cases{
        {"a PIPELINE element needs no input node and has no note or axis",
         element (IDs::PIPELINE, {element (IDs::NOTE), element (IDs::CCX), element (IDs::SHAKE_X)}),
         {},
         {},
         {},
         {},
         {"note"}},
        {"a gesture with a note and an x axis",
         everything,
         60,
         1,
         {},
         7,
         {"input", "cc", "slide-scale", "shake", "note", "action", "monitor", "quantizer", "steps", "sound-source"}},
        {"a gesture with both axes",
         everything,
         60,
         1,
         2,
         7,
         {"input", "cc", "cc", "slide-scale", "slide-scale", "shake", "shake", "note", "action", "monitor", "quantizer",
          "steps", "sound-source"}},
        {"axes without a note",
         everything,
         {},
         1,
         2,
         7,
         {"input", "cc", "cc", "note", "action", "monitor", "quantizer", "steps", "sound-source"}},
        {"a widget alone still gets its input node", element (IDs::TOUCH), {}, {}, {}, 3, {"input"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSession session;
        const Pipeline pipeline (session, c.element, c.note, c.ccx, c.ccy, true, c.widgetId);
        EXPECT_EQ (kindsOf (pipeline), c.expected);
        EXPECT_EQ (pipeline.note, c.note);
        EXPECT_EQ (pipeline.ccx, c.ccx);
    }
}

TEST (Pipeline, NodesReadTheirElementsAndDeclareTheirActions)
{
    TestSession session;

    // An unset note or velocity reads as -1, which cannot be mistaken for a real value such as
    // velocity 0. The channel has a real default, 1.
    const NoteNode bare (session, element (IDs::NOTE), std::nullopt);
    EXPECT_EQ (bare.note, -1);
    EXPECT_EQ (bare.velocity, -1);
    EXPECT_EQ (bare.channel, 1);

    // The element's own 64 wins over the pad's 60, and a velocity stored as text is read as a
    // number.
    const NoteNode set (session, element (IDs::NOTE, {}, {{IDs::note, 64}, {IDs::velocity, "90"}, {IDs::channel, 3}}),
                        60);
    EXPECT_EQ (set.note, 64);
    EXPECT_EQ (set.velocity, 90);
    EXPECT_EQ (set.channel, 3);

    for (const auto* address : {"/note-on", "/note-off", "/make-note", "/set-attribute"})
        EXPECT_TRUE (bare.handles (address)) << address;

    // What a node emits is declared apart from what it handles: a note node offers note events to
    // its SENDs but no axis.
    EXPECT_TRUE (bare.emits ("/note-on"));
    EXPECT_FALSE (bare.emits ("/ccx"));

    const InputNode input (session, 4, false, 60);
    for (const auto* address : {"/enable", "/disable", "/make-note"})
        EXPECT_TRUE (input.handles (address)) << address;

    // It is given both axes, 1 and 2, and offers /ccx and /ccy besides the notes.
    const ActionNode action (session, element (IDs::ACTION, {}, {{IDs::passthru, false}}), 60, 1, 2);
    EXPECT_FALSE (action.passthru);
    for (const auto* address : {"/note-on", "/note-off", "/ccx", "/ccy"})
        EXPECT_TRUE (action.emits (address)) << address;

    // Only one of the two switches is set, which shows that quantizeCc does not turn on
    // quantizeNoteOff and that the latter is off by default.
    const QuantizerNode quantizer (session, element (IDs::QUANTIZER, {}, {{IDs::grid, 8}, {IDs::quantizeCc, true}}));
    EXPECT_EQ (quantizer.grid, 8);
    EXPECT_TRUE (quantizer.quantizeCc);
    EXPECT_FALSE (quantizer.quantizeNoteOff);
    EXPECT_TRUE (quantizer.handles ("/set-attribute"));

    // Blanks separate entries; each entry is read like atoi, so "2,4" is 2 and "x" is 0.
    const SlideScaleNode slide (session, element (IDs::SLIDE_SCALE_X, {}, {{IDs::scaleUp, "0 2,4 x 7"}}), 60, 1);
    EXPECT_EQ (slide.getScaleUp(), (std::vector<int>{0, 2, 0, 7}));
    EXPECT_TRUE (slide.getScaleDown().empty());

    EXPECT_EQ (MidiMonitorNode (session, element (IDs::MIDI_MONITOR, {}, {{IDs::prefix, "pad 1"}})).prefix, "pad 1");
}

TEST (Pipeline, StepsBuildTheirSubPipelinesAndOwnThem)
{
    // Runs once with a note and once without, because the parent's note decides whether the
    // sub-pipelines get an input node.
    for (const auto note : {std::optional<int> (60), std::optional<int>()})
    {
        TestSession session;
        // The STEP in the middle has no pipelineId and is left out, so the three elements give two
        // steps, 11 and 12.
        const auto steps = element (IDs::STEPS, {withId (IDs::STEP, 11, {element (IDs::NOTE)}), element (IDs::STEP),
                                                 withId (IDs::STEP, 12, {element (IDs::NOTE)})});
        const Pipeline pipeline (session, withId (IDs::PIPELINE, 1, {steps}), note, std::nullopt, std::nullopt, true,
                                 std::nullopt);

        // With a note there is an input node in front of the steps node, although no widget is
        // given. The steps node is the last one either way.
        ASSERT_EQ (pipeline.nodes.size(), note ? 2 : 1);
        const auto* stepsNode = dynamic_cast<const StepsNode*> (pipeline.nodes.getLast());
        ASSERT_NE (stepsNode, nullptr);
        // Has to stop the test on failure, since the lines below index both steps.
        ASSERT_EQ (stepsNode->steps.size(), 2u);
        // The steps node points to the very pipelines the session holds, not to copies, so both
        // sides see the same nodes.
        EXPECT_EQ (stepsNode->steps[0], session.findPipeline (11));
        EXPECT_EQ (stepsNode->steps[1], session.findPipeline (12));
        // at() throws when the id has no entry, so a step that was not recorded fails the test
        // here.
        EXPECT_EQ (session.ownersOfSteps().at (11), stepsNode);
        EXPECT_EQ (session.ownersOfSteps().at (12), stepsNode);
        EXPECT_TRUE (stepsNode->handles ("/steps-goto"));
        EXPECT_TRUE (stepsNode->handles ("/steps-incr"));

        // A step's pipeline has an input node exactly when its parent has a note.
        EXPECT_EQ (kindsOf (*session.findPipeline (11)),
                   note ? juce::StringArray ({"input", "note"}) : juce::StringArray ({"note"}));
    }
}

TEST (Pipeline, ShakeNodesUseTheirFirstUpAndDown)
{
    TestSession session;
    // There are two UPs, 21 and 22, and a DOWN without a pipelineId. The first UP also holds a CCX
    // and a SHAKE_X, to show that the axis does not reach into a sub-pipeline.
    const auto shake =
        element (IDs::SHAKE_X,
                 {withId (IDs::UP, 21, {element (IDs::NOTE), element (IDs::CCX), element (IDs::SHAKE_X)}),
                  withId (IDs::UP, 22), element (IDs::DOWN)},
                 {{IDs::threshold, 30}});
    const Pipeline pipeline (session, element (IDs::TOUCH, {shake}), 60, 1, std::nullopt, true, 5);

    ASSERT_EQ (kindsOf (pipeline), juce::StringArray ({"input", "shake"}));
    const auto* shakeNode = dynamic_cast<const ShakeNode*> (pipeline.nodes[1]);
    EXPECT_EQ (shakeNode->threshold, 30);
    EXPECT_EQ (shakeNode->up, session.findPipeline (21));
    // The DOWN without an id counts as absent, so the pointer is null and code that uses it has to
    // allow for that.
    EXPECT_EQ (shakeNode->down, nullptr);
    // The second UP is not even built: the session knows neither a pipeline 22 nor an owner for
    // it.
    EXPECT_EQ (session.findPipeline (22), nullptr);
    EXPECT_EQ (session.ownersOfShakes().at (21), shakeNode);
    EXPECT_EQ (session.ownersOfShakes().count (22), 0u);

    // Inside: the pad's note, no axes.
    EXPECT_EQ (kindsOf (*session.findPipeline (21)), juce::StringArray ({"input", "note"}));
    // The 60 is handed down from the outer pipeline; the UP element itself has no note.
    EXPECT_EQ (session.findPipeline (21)->note, 60);
}

TEST (Pipeline, SoundSourcesForwardEverythingToTheirEngine)
{
    TestSession session;
    // Registered under the same id that the SOUND_SOURCE carries, since the node reaches its
    // engine by that name.
    vq_test::RecordingEngine kick (session);
    session.registerEndpoint ("kick", &kick);

    // A SEND of the node's own, aimed at another engine. It must not count: with it, /note-on
    // would have two senders below instead of one.
    juce::ValueTree ownSend (IDs::SEND);
    ownSend.setProperty (IDs::on, "note-on", nullptr);
    ownSend.setProperty (IDs::destination, "sound-source:other", nullptr);
    ownSend.setProperty (IDs::message, "choke", nullptr);

    SoundSourceNode node (session, element (IDs::SOUND_SOURCE, {ownSend}, {{IDs::id, "kick"}}));
    EXPECT_EQ (node.id, "kick");

    for (const auto* address : {"/note-on", "/note-off", "/controller"})
        EXPECT_EQ (node.getNumSendersFor (address), 1) << address;

    // Channel 2 gives the status byte 0x91, and the sample position travels with the message to
    // the engine.
    node.actionOut (NoteOnMessage (juce::MidiMessage::noteOn (2, 40, (juce::uint8)80), 5));
    node.actionOut (NoteOffMessage (juce::MidiMessage::noteOff (2, 40), 9));
    node.actionOut (ControllerMessage (juce::MidiMessage::controllerEvent (2, 7, 1), 0));

    const auto received = kick.received();
    // Three actions went out and two arrive: the node has a sender for /controller too, but the
    // recording engine does not take that message.
    ASSERT_EQ (received.size(), 2u); // the engine takes no controllers
    EXPECT_EQ (received[0].address, "/note-on");
    EXPECT_EQ (received[0].midi, (std::vector<juce::uint8>{0x91, 40, 80}));
    EXPECT_EQ (received[0].samplePosition, 5);
    EXPECT_EQ (received[1].address, "/note-off");
    EXPECT_EQ (received[1].samplePosition, 9);
}

// A block's notes reach the engine alike whether it takes them directly (as
// the sampler engine does, allocation-free) or only by message; controllers
// and the rest stay as before.
TEST (Pipeline, ASoundSourceHandsTheNotesOfItsBlockToItsEngine)
{
    for (const bool takesNotesDirectly : {false, true})
    {
        SCOPED_TRACE (takesNotesDirectly ? "direct" : "by message");
        TestSession session;
        // The flag chooses the path by which the engine gets its notes. The checks below are the
        // same for both, except for `direct`, which records the path taken.
        vq_test::RecordingEngine kick (session, takesNotesDirectly);
        session.registerEndpoint ("kick", &kick);
        SoundSourceNode node (session, element (IDs::SOUND_SOURCE, {}, {{IDs::id, "kick"}}));

        // `in` stays empty because the node takes its events from `out`, where the nodes before it
        // leave what they play.
        juce::MidiBuffer in, out;
        out.addEvent (juce::MidiMessage::controllerEvent (2, 7, 1), 0);
        out.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8)80), 5);
        // The release velocity 3 is there to be found again in the received bytes 81 28 03; a
        // note-off rebuilt without it would end in 00.
        out.addEvent (juce::MidiMessage::noteOff (2, 40, (juce::uint8)3), 9);
        out.addEvent (juce::MidiMessage::pitchWheel (2, 100), 11);
        node.processBlock (in, out, 64, nullptr);

        const auto received = kick.received();
        // The controller at sample 0 does not show up here, yet it is gone from the stream as
        // well, as the last checks show.
        ASSERT_EQ (received.size(), 2u);
        EXPECT_EQ (received[0].address, "/note-on");
        EXPECT_EQ (received[0].midi, (std::vector<juce::uint8>{0x91, 40, 80}));
        EXPECT_EQ (received[0].samplePosition, 5);
        EXPECT_EQ (received[0].direct, takesNotesDirectly);
        EXPECT_EQ (received[1].address, "/note-off");
        EXPECT_EQ (received[1].midi, (std::vector<juce::uint8>{0x81, 40, 3}));
        EXPECT_EQ (received[1].samplePosition, 9);
        EXPECT_EQ (received[1].direct, takesNotesDirectly);

        // Only what is neither note nor controller stays in the stream.
        ASSERT_EQ (out.getNumEvents(), 1);
        EXPECT_TRUE ((*out.begin()).getMessage().isPitchWheel());
    }
}

TEST (Pipeline, ItsGraphIsAChainAndGraphsAppend)
{
    TestSession session;
    const Pipeline four (session,
                         element (IDs::PIPELINE, {element (IDs::NOTE), element (IDs::ACTION), element (IDs::QUANTIZER),
                                                  element (IDs::MIDI_MONITOR)}),
                         std::nullopt, std::nullopt, std::nullopt, true, std::nullopt);
    // Not const, because it is moved into a larger graph further down.
    auto graph = four.getProcessingGraph();

    ASSERT_EQ (graph.getNodes().size(), 4);
    // A chain of n nodes has n - 1 connections: here 0 to 1, 1 to 2 and 2 to 3, each carrying
    // MIDI.
    ASSERT_EQ (graph.getConnections().size(), 3u);

    // The graph refers to the pipeline's own nodes by address, so the pipeline has to outlive the
    // graph.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (graph.getNodes()[i]->processor, static_cast<MidiProcessor*> (four.nodes[i]));

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (graph.getConnections()[(size_t)i].source, graph.getNodes()[i]);
        EXPECT_EQ (graph.getConnections()[(size_t)i].destination, graph.getNodes()[i + 1]);
        EXPECT_EQ (graph.getConnections()[(size_t)i].kind, ProcessingGraph::midiConnection);
    }

    // A pipeline without children must give an empty graph, with no lone node or connection that a
    // merge would have to handle.
    const Pipeline empty (session, element (IDs::PIPELINE), std::nullopt, std::nullopt, std::nullopt, true,
                          std::nullopt);
    EXPECT_TRUE (empty.getProcessingGraph().getNodes().isEmpty());

    ProcessingGraph whole;
    MidiProcessor root;
    // The root goes in first and takes index 0, so the chain that is appended next lands on 1 to
    // 4.
    auto* rootNode = whole.addNode (&root);
    // Fetched before the move, since `graph` has no nodes afterwards. The merge hands over the
    // node objects themselves, so the pointer stays valid and is found again at index 1.
    auto* firstOfChain = graph.getNodes()[0];
    whole.addProcessingGraph (std::move (graph));
    // getLast() is the end of the chain only because nothing was added after the merge. This
    // fourth connection joins the three that came along.
    whole.addConnection (whole.getNodes().getLast(), rootNode, ProcessingGraph::midiConnection);

    EXPECT_EQ (whole.getNodes().size(), 5);
    EXPECT_EQ (whole.getNodes()[1], firstOfChain);
    EXPECT_EQ (whole.getConnections().size(), 4u);
    EXPECT_TRUE (graph.getNodes().isEmpty());
    EXPECT_TRUE (graph.getConnections().empty());

    // Each node knows where its MIDI goes, through the merge too; action
    // connections only order the nodes.
    using Destinations = std::vector<ProcessingGraph::Node*>;
    // The first node still leads to the second, which now stands at index 2, and the last one
    // leads to the root.
    EXPECT_EQ (firstOfChain->midiDestinations, Destinations ({whole.getNodes()[2]}));
    EXPECT_EQ (whole.getNodes()[4]->midiDestinations, Destinations ({rootNode}));
    // This closes a circle from the root back to the chain, but as an action connection it adds no
    // MIDI destination.
    whole.addConnection (rootNode, firstOfChain, ProcessingGraph::actionConnection);
    EXPECT_TRUE (rootNode->midiDestinations.empty());
}

TEST (Pipeline, AddPipelineKeepsTheFirst)
{
    TestSession session;
    session.putPipeline (5, Pipeline (session, element (IDs::PIPELINE, {element (IDs::NOTE)}), std::nullopt,
                                      std::nullopt, std::nullopt, true, std::nullopt));
    // Remembered before the second put, so the check can tell the first pipeline's node from a new
    // one.
    const auto* first = session.findPipeline (5)->nodes[0];

    // Has two nodes where the first has one, so that a replacement would show in the size. The id
    // 5 is taken and the call changes nothing.
    session.putPipeline (5, Pipeline (session, element (IDs::PIPELINE, {element (IDs::NOTE), element (IDs::NOTE)}),
                                      std::nullopt, std::nullopt, std::nullopt, true, std::nullopt));
    EXPECT_EQ (session.findPipeline (5)->nodes.size(), 1);
    EXPECT_EQ (session.findPipeline (5)->nodes[0], first);
    EXPECT_EQ (session.getPipelines().size(), 1u);
}
