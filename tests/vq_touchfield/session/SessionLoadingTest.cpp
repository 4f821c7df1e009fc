/*
 * Builds session maps from small hand-made trees and checks what a load makes of them: pipelines,
 * lookup tables, graph nodes, edges and log lines. The helpers at the top turn literals into
 * trees, and our own plug-in goes in through addPluginToSession(), while those of other peers are
 * appended to the touch field directly. Results are then compared by the address of the
 * processors, so a test can tell a kept node from a rebuilt one. Where a load is expected to give
 * up, the log is read as well, because the session itself keeps working with what it has.
 */
#include "vq_touchfield/session/TestSession.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"
#include "vq_touchfield/map/MapSchema.h"

#include <gtest/gtest.h>

using vq_networking::Diagnostics;
using vq_test::TestSession;
using vq_test::uuidOfBytes;
using namespace vq_touchfield;

namespace
{
// Sets the properties first and appends the children after them, without an undo manager. A
// juce::ValueTree can have one parent only, so the children passed in should be fresh trees that
// belong to no other.
juce::ValueTree make (const juce::Identifier& type,
                      std::initializer_list<std::pair<juce::Identifier, juce::var>> properties,
                      std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

// The destination is text: "group:5" aims at a group, "pipeline:20:0" at node 0 of pipeline 20.
juce::ValueTree send (const juce::String& on, const juce::String& destination)
{
    return make (IDs::SEND, {{IDs::on, on}, {IDs::message, "make-note"}, {IDs::destination, destination}});
}

/** A pad with one TOUCH gesture: note 36, a NOTE and a SOUND_SOURCE. */
juce::ValueTree pad (int widgetId, int pipelineId, int note)
{
    // The gesture listens to the note passed in, while the NOTE step inside it has a fixed 60. One
    // pad makes a pipeline of three nodes: the gesture, the NOTE and the SOUND_SOURCE.
    return make (IDs::PAD, {{IDs::widgetId, widgetId}},
                 {make (IDs::TOUCH, {{IDs::pipelineId, pipelineId}, {IDs::note, note}},
                        {make (IDs::NOTE, {{IDs::note, 60}}), make (IDs::SOUND_SOURCE, {{IDs::id, "kick"}})})});
}

// Returns a handle to the child inside the map, made on first use, so whatever a caller appends to
// it lands in the session.
juce::ValueTree touchFieldOf (TestSession& session)
{
    auto& map = session.getSessionMap();

    if (!map.getChildWithName (IDs::TOUCHFIELD).isValid())
        map.appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);

    return map.getChildWithName (IDs::TOUCHFIELD);
}

struct LogFolder
{
    // Switches logging on, so a test creates this before the session whose load it wants to read
    // about.
    LogFolder()
    {
        Diagnostics::initialise ("KLOM", folder.folder);
        Diagnostics::setEnabled (true);
    }

    juce::StringArray lines() const
    {
        juce::StringArray all;

        for (const auto& file : Diagnostics::getLogFiles())
            all.addLines (file.loadFileAsString());

        return all;
    }

    // Looks at the end of the line alone, so anything the log writes in front of the message does
    // not matter.
    bool hasLineEndingWith (const juce::String& text) const
    {
        for (const auto& line : lines())
            if (line.endsWith (text))
                return true;

        return false;
    }

    vq_test::TemporaryFolder folder;
};

// The position tells the order of nodes in the graph; -1 means that the graph has no node for this
// processor.
int indexOfProcessor (const ProcessingGraph& graph, const MidiProcessor* processor)
{
    for (int i = 0; i < graph.getNodes().size(); ++i)
        if (graph.getNodes()[i]->processor == processor)
            return i;

    return -1;
}

// Leaves out connections of other kinds, such as those that carry MIDI from node to node, so what
// remains are the edges made by SEND.
std::vector<std::pair<const MidiProcessor*, const MidiProcessor*>> actionEdges (const ProcessingGraph& graph)
{
    std::vector<std::pair<const MidiProcessor*, const MidiProcessor*>> edges;

    for (const auto& connection : graph.getConnections())
        if (connection.kind == ProcessingGraph::actionConnection)
            edges.emplace_back (connection.source->processor, connection.destination->processor);

    return edges;
}
} // namespace

TEST (SessionLoading, BuildsOurPadsAndTheWidgetsOfKnownPeersOnly)
{
    TestSession session;
    const auto known = uuidOfBytes (0x44);
    ASSERT_TRUE (session.meet (known, vq_test::pluginDefinition()));

    {
        const SystemicProcessor::ScopedSessionEdit edit (session);
        auto touchField = touchFieldOf (session);
        // Two foreign plug-ins with the same pad, one of a peer the session has met and one of a
        // stranger. The difference in the result can come from that alone.
        touchField.appendChild (
            make (IDs::PLUGIN, {{IDs::pluginId, 1}, {IDs::peerUuid, peerUuidText (known)}}, {pad (1, 1, 40)}), nullptr);
        touchField.appendChild (make (IDs::PLUGIN,
                                      {{IDs::pluginId, 2}, {IDs::peerUuid, peerUuidText (uuidOfBytes (0x55))}},
                                      {pad (1, 1, 40)}),
                                nullptr);
        session.addPluginToSession (make (IDs::PLUGIN, {{IDs::pluginId, 0}}, {pad (1, 10, 36), pad (2, 11, 38)}));
    }

    EXPECT_EQ (session.getOurPluginId(), 0);
    // The pad of the known peer becomes a widget but no pipeline: its note 40 is missing from the
    // note table, and the two pipelines are those of our pads, 10 and 11.
    EXPECT_EQ (session.getPipelines().size(), 2u);
    EXPECT_EQ (session.getNoteToPipeline(), (std::map<int, int>{{36, 10}, {38, 11}}));
    EXPECT_EQ (session.getPluginPeers(), (std::map<int, juce::Uuid>{{0, session.getUuid()}, {1, known}}));
    EXPECT_NE (session.findWidget (0, 2), nullptr);
    EXPECT_NE (session.findWidget (1, 1), nullptr);
    EXPECT_EQ (session.findWidget (2, 1), nullptr);
    ASSERT_NE (session.findGroupNode (pluginGroupId), nullptr);

    // Root, then per pad three nodes and its merge node, then the plug-in's merge node.
    const auto& graph = session.getProcessingGraph();
    EXPECT_EQ (graph.getNodes().size(), 1 + 2 * 4 + 1);
    EXPECT_GT (indexOfProcessor (graph, session.findGroupNode (pluginGroupId)),
               indexOfProcessor (graph, session.getPipelines().at (10).nodes.getLast()));
}

TEST (SessionLoading, ARepeatedPluginIdKeepsThePreviousSession)
{
    LogFolder log;
    TestSession session;
    session.addPluginToSession (make (IDs::PLUGIN, {{IDs::pluginId, 3}}, {pad (1, 10, 36)}));
    ASSERT_EQ (session.getPipelines().size(), 1u);
    // Remembered as an address: finding the same object after the failed load shows that the
    // pipeline was not torn down and built anew.
    const auto* before = session.getPipelines().at (10).nodes[0];

    // Nothing calls for a load here. The change to the map has to bring it about, as the log line
    // is expected straight after. The "#1" in it counts from zero: this is the second PLUGIN.
    touchFieldOf (session).appendChild (
        make (IDs::PLUGIN, {{IDs::pluginId, 3}, {IDs::peerUuid, peerUuidText (uuidOfBytes (0x66))}}), nullptr);

    EXPECT_TRUE (
        log.hasLineEndingWith ("SystemicProcessor::loadSessionState: PLUGIN pluginId=3 (#1) repeats a pluginId "
                               "already used -- the two share one widget namespace and one MIDI channel"));
    ASSERT_EQ (session.getPipelines().size(), 1u);
    EXPECT_EQ (session.getPipelines().at (10).nodes[0], before);
}

TEST (SessionLoading, TwoSendsAtEachOtherMakeACycle)
{
    LogFolder log;
    TestSession session;
    // The ring: pipeline 20 sends to group 5, the group holds pipeline 21, and pipeline 21 sends
    // back to node 0 of pipeline 20.
    const auto a = make (IDs::PIPELINE, {{IDs::pipelineId, 20}}, {make (IDs::NOTE, {}, {send ("note-on", "group:5")})});
    const auto b =
        make (IDs::PIPELINE, {{IDs::pipelineId, 21}}, {make (IDs::NOTE, {}, {send ("note-on", "pipeline:20:0")})});
    session.addPluginToSession (
        make (IDs::PLUGIN, {{IDs::pluginId, 0}}, {a, make (IDs::GROUP, {{IDs::groupId, 5}}, {b})}));

    EXPECT_TRUE (log.hasLineEndingWith (
        "SystemicProcessor::loadSessionState: cycle detected in processing graph, aborting rebuild"));

    // Registration order stays: the root, the group's merge node and its
    // pipeline, the plug-in's merge node and its pipeline.
    const auto& graph = session.getProcessingGraph();
    // Both edges of the ring are in the graph although no order could be found for it.
    EXPECT_EQ (actionEdges (graph).size(), 2u);
    EXPECT_EQ (graph.getNodes().size(), 5);
    EXPECT_EQ (indexOfProcessor (graph, session.findGroupNode (5)), 1);
    EXPECT_EQ (indexOfProcessor (graph, session.getPipelines().at (21).nodes[0]), 2);
    EXPECT_EQ (indexOfProcessor (graph, session.findGroupNode (pluginGroupId)), 3);
    EXPECT_EQ (indexOfProcessor (graph, session.getPipelines().at (20).nodes[0]), 4);
}

TEST (SessionLoading, ASkippedChildShiftsNoEdge)
{
    TestSession session;
    // CCX builds no node without a ccx on its gesture: the NOTE is node 1 and
    // the MIDI_MONITOR node 2, as the destination numbers them.
    const auto touch = make (IDs::TOUCH, {{IDs::pipelineId, 30}, {IDs::note, 36}},
                             {make (IDs::CCX, {}, {send ("cc", "pipeline:31:0")}),
                              make (IDs::NOTE, {}, {send ("note-on", "pipeline:30:2")}), make (IDs::MIDI_MONITOR, {})});
    // Pipeline 32 belongs to a step and sits inside node 0 of pipeline 31, so its SEND leaves from
    // that steps node.
    const auto steps =
        make (IDs::STEPS, {},
              {make (IDs::STEP, {{IDs::pipelineId, 32}}, {make (IDs::NOTE, {}, {send ("note-on", "pipeline:30:1")})})});
    const auto other = make (IDs::PIPELINE, {{IDs::pipelineId, 31}}, {steps});
    session.addPluginToSession (
        make (IDs::PLUGIN, {{IDs::pluginId, 0}},
              {make (IDs::PAD, {{IDs::widgetId, 1}}, {touch}), make (IDs::GROUP, {{IDs::groupId, 2}}, {other})}));

    const auto& pipeline = session.getPipelines().at (30);
    ASSERT_EQ (pipeline.nodes.size(), 3);
    const auto* stepsNode = session.getPipelines().at (31).nodes[0];

    auto edges = actionEdges (session.getProcessingGraph());
    // Sorted on both sides because the order in which the edges were added is not what is tested.
    // There are two, not three: the skipped CCX takes its SEND with it.
    std::sort (edges.begin(), edges.end());
    std::vector<std::pair<const MidiProcessor*, const MidiProcessor*>> expected{{pipeline.nodes[1], pipeline.nodes[2]},
                                                                                {stepsNode, pipeline.nodes[1]}};
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (edges, expected);

    // An address inside a step's pipeline stands for its steps node.
    EXPECT_EQ (session.getNode (PipelineNodeAddress{-1, 32, 0}), static_cast<const MidiProcessor*> (stepsNode));
    // Our plug-in has the id 0, so an address that starts with 1 finds nothing, and neither does
    // node 3 of a pipeline whose nodes are 0 to 2.
    EXPECT_EQ (session.getNode (PipelineNodeAddress{1, 30, 0}), nullptr);
    EXPECT_EQ (session.getNode (PipelineNodeAddress{0, 30, 3}), nullptr);
}

TEST (SessionLoading, DaemonModeNeedsABridge)
{
    TestSession session;
    session.getSessionMap().setProperty (IDs::connection, "DAEMON", nullptr);
    // The property alone does not switch the mode. It stays in the map, and the same setting takes
    // effect once a bridge has been met.
    EXPECT_EQ (session.getConnectionMode(), SystemicProcessor::p2p);

    ASSERT_TRUE (session.meet (uuidOfBytes (0x77), vq_test::bridgeDefinition()));
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.getConnectionMode(), SystemicProcessor::daemon);
}
