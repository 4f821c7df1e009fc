// The runtime session built from the map: the processing graph of this
// instance's own plug-in element, the widgets of every known plug-in element,
// the routing tables and the action connections of SEND elements.

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vq_touchfield
{
using vq_networking::Diagnostics;

namespace
{
    // Keeps a missing property apart from one set to 0, which is a valid note or controller
    // number.
    std::optional<int> optionalInt (const juce::ValueTree& element, const juce::Identifier& property)
    {
        if (!element.hasProperty (property))
            return std::nullopt;

        return (int)element.getProperty (property);
    }

    const char* const logPrefix = "SystemicProcessor::loadSessionState: ";
} // namespace

// Rebuilds the runtime session in a fixed order: check the map, clear the old graph and tables,
// build the groups, connect the SEND elements, hand over waiting work, restart the clock and
// finally order the graph. Later steps look up what earlier ones registered, so the order matters.
void SystemicProcessor::loadSessionState()
{
    ++sessionLoadCount;

    const auto problems = findMapValidityProblems (sessionMap);

    if (!problems.isEmpty())
    {
        if (Diagnostics::isEnabled())
            for (const auto& problem : problems)
                Diagnostics::log (logPrefix + problem);

        // Returns before anything is cleared, so an invalid map leaves the previous graph,
        // pipelines and widgets running.
        return;
    }

    // Both locks are held to the end of the rebuild, so no holder of either sees half-filled
    // tables. Code that needs both must take them in this same order, or two threads could block
    // each other for good.
    const std::unique_lock<std::shared_mutex> deliveries (deliveryLock);
    const juce::ScopedLock sl (graphLock);

    // A reload starts without a direct output; whoever needs one opens it anew.
    directMidiOutput.reset();

    // The graph points into the pipelines and merge nodes: it goes first.
    processingGraph.clear();
    // Must be the first node added to the emptied graph: the root is fetched below as the first
    // node.
    processingGraph.addNode (&rootProcessor);
    graphMayHoldWork = true;
    // Kept until the new pipelines are built: what waits in their nodes
    // carries on in the nodes that replace them.
    auto replacedPipelines = std::exchange (pipelines, {});
    stepOwners.clear();
    shakeOwners.clear();
    pipelineInputs.clear();
    groupNodes.clear();
    furtherGroupNodes.clear();
    padMergeNodes.clear();
    widgets.clear();
    pluginPeers.clear();
    noteToPipeline.clear();
    // A reload starts without a direct output; whoever needs one opens it anew.
    directMidiOutput.reset();
    controllerToPipeline.clear();
    widgetOfNote.clear();

    // DAEMON only means something while a bridge is in the room to record.
    const auto wantsDaemon = sessionMap.getProperty (IDs::connection).toString() == IDs::DAEMON.toString();
    // Groups as (wantsDaemon and a daemon is present) ? daemon : p2p, so a map that asks for
    // DAEMON in a room without one runs as p2p.
    connectionMode = wantsDaemon && !getDaemons().empty() ? daemon : p2p;

    const auto touchField = sessionMap.getChildWithName (IDs::TOUCHFIELD);
    const auto own = getUuid();
    const auto& known = getPeerDefinitions();
    auto* root = processingGraph.getNodes().getFirst();

    for (const auto& plugin : touchField)
    {
        if (!plugin.hasType (IDs::PLUGIN))
            continue;

        const auto peer = readPeerUuid (plugin.getProperty (IDs::peerUuid));
        const auto pluginId = (int)plugin.getProperty (IDs::pluginId, 0);

        // Only this instance and peers with a known definition are registered. loadGroup() gives
        // up on a pluginId that has no entry here, so this has to come before the call.
        if (!peer.isNull() && (peer == own || known.count (peer) > 0))
            pluginPeers[pluginId] = peer;

        // Only this instance's own element yields an output; the elements of others add widgets
        // and return null.
        if (auto* output = loadGroup (plugin, pluginId))
            processingGraph.addConnection (output, root, ProcessingGraph::midiConnection);
    }

    // A second pass, because a SEND may point at a pipeline that comes later in the map; every
    // pipeline has to exist before addresses are resolved.
    for (const auto& plugin : touchField)
        if (plugin.hasType (IDs::PLUGIN) && readPeerUuid (plugin.getProperty (IDs::peerUuid)) == own)
            addActionConnectionsForGroup (plugin, (int)plugin.getProperty (IDs::pluginId, 0));

    // Needs the old and the new nodes side by side. The replaced pipelines are destroyed at the
    // end of this method, before the locks declared above them are released.
    continueWaitingWork (replacedPipelines);
    replaceClock();

    if (!processingGraph.orderByConnections() && Diagnostics::isEnabled())
        Diagnostics::log (juce::String (logPrefix) + "cycle detected in processing graph, aborting rebuild");
}

// Pairs each new node with the old node it replaces and lets it continue from there. Only
// pipelines with the same id are compared; an old node that finds no partner is dropped along with
// its waiting work.
void SystemicProcessor::continueWaitingWork (std::map<int, Pipeline>& replaced)
{
    for (auto& [pipelineId, pipeline] : pipelines)
    {
        const auto before = replaced.find (pipelineId);

        if (before == replaced.end())
            continue;

        auto& old = before->second;
        // Lets each old node be claimed once. With two equal elements in a pipeline, the first new
        // node takes old node 0 and the second takes old node 1, instead of both continuing the
        // same work.
        std::vector<bool> taken ((size_t)old.nodes.size(), false);

        const auto findOld = [&] (const juce::ValueTree& element, bool sameObject)
        {
            // Bounded by both lists, so an element without a node at the same index is never
            // matched.
            for (size_t j = 0; j < old.nodeElements.size() && (int)j < old.nodes.size(); ++j)
            {
                const auto& candidate = old.nodeElements[j];

                // For a ValueTree, == asks whether both refer to the same underlying object, while
                // isEquivalentTo compares type, properties and children.
                if (!taken[j] && candidate.isValid() &&
                    (sameObject ? candidate == element : candidate.isEquivalentTo (element)))
                    return (int)j;
            }

            return -1;
        };

        for (size_t i = 0; i < pipeline.nodeElements.size() && (int)i < pipeline.nodes.size(); ++i)
        {
            const auto& element = pipeline.nodeElements[i];

            // The input node, the first of a gesture's pipeline, is built from
            // no element of its own: it follows the input node before it.
            if (!element.isValid())
            {
                if (i == 0 && !old.nodeElements.empty() && !old.nodeElements[0].isValid() && !old.nodes.isEmpty())
                {
                    taken[0] = true;
                    pipeline.nodes[0]->continueFrom (*old.nodes[0]);
                }

                continue;
            }

            // The very element (an edit elsewhere in the map), else an equal one
            // (the room sent the whole map anew).
            auto match = findOld (element, true);

            // The looser comparison comes second, so that an equal twin earlier in the list does
            // not take the place of the very element.
            if (match < 0)
                match = findOld (element, false);

            if (match < 0)
                continue;

            taken[(size_t)match] = true;
            pipeline.nodes[(int)i]->continueFrom (*old.nodes[match]);
        }
    }
}

// Builds one GROUP or PLUGIN element and, by recursion, the groups inside it. For this instance
// the signal runs from the gesture pipelines through a merge node per pad to the group's merge
// node, then through the group's own pipeline if it has one. Returns the last node of that chain
// for the caller to connect, or null if the plug-in's peer is unknown or is another instance.
ProcessingGraph::Node* SystemicProcessor::loadGroup (const juce::ValueTree& element, int pluginId)
{
    if (pluginPeers.count (pluginId) == 0)
        return nullptr;

    const auto addWidget = [this, pluginId] (const juce::ValueTree& widgetElement)
    {
        const auto key = std::make_pair (pluginId, (int)widgetElement.getProperty (IDs::widgetId));

        // The first element with a given plug-in and widget id gets the widget; later ones with
        // the same pair are ignored.
        if (widgets.count (key) == 0)
            widgets.emplace (key, std::make_unique<Widget> (*this, widgetElement, key.first, key.second));
    };

    if (pluginId != ourPluginId)
    {
        // Another instance plays these; here they are only widgets.
        for (const auto& child : element)
        {
            // The result is always null on this path; the call is made only to collect the nested
            // widgets.
            if (child.hasType (IDs::GROUP) && child.hasProperty (IDs::groupId))
                loadGroup (child, pluginId);
            else if (isWidgetType (child.getType()) && child.hasProperty (IDs::widgetId))
                addWidget (child);
        }

        return nullptr;
    }

    // The plug-in element has no groupId of its own, so its merge node is filed under the reserved
    // pluginGroupId.
    const auto groupId = element.hasType (IDs::GROUP) ? (int)element.getProperty (IDs::groupId) : pluginGroupId;
    auto merge = std::make_unique<GroupNode> (*this);
    std::vector<ProcessingGraph::Node*> inputs;

    const auto preparedGraphOf = [this] (Pipeline& pipeline)
    {
        // Nodes are prepared before they join the graph, with the format last stored by
        // setPlaybackFormat().
        for (auto* node : pipeline.nodes)
            node->prepareToPlay (sampleRate, blockSize);

        return pipeline.getProcessingGraph();
    };

    for (const auto& child : element)
    {
        const auto type = child.getType();

        if (type == IDs::GROUP && child.hasProperty (IDs::groupId))
        {
            if (auto* output = loadGroup (child, pluginId))
                inputs.push_back (output);
        }
        else if (type == IDs::PAD && child.hasProperty (IDs::widgetId))
        {
            addWidget (child);
            const auto widgetId = (int)child.getProperty (IDs::widgetId);
            const auto visible = (bool)child.getProperty (IDs::visible, padVisibleByDefault);
            std::vector<ProcessingGraph::Node*> outputs;

            for (const auto& gesture : child)
            {
                if (!isGestureType (gesture.getType()) || !gesture.hasProperty (IDs::pipelineId))
                    continue;

                const auto pipelineId = (int)gesture.getProperty (IDs::pipelineId);
                const auto note = optionalInt (gesture, IDs::note);
                const auto ccx = optionalInt (gesture, IDs::ccx);
                const auto ccy = optionalInt (gesture, IDs::ccy);

                if (note.has_value())
                {
                    // Recorded before the check for a repeated pipeline id, so the note of a
                    // skipped gesture still leads to the first pipeline with that id. If two
                    // gestures claim the same note, the later one wins.
                    noteToPipeline[*note] = pipelineId;
                    widgetOfNote[*note] = widgetId;
                }

                if (ccx.has_value())
                    controllerToPipeline[*ccx] = pipelineId;

                if (ccy.has_value())
                    controllerToPipeline[*ccy] = pipelineId;

                // A repeated id keeps the first pipeline: a second one would die
                // while the graph still ran its nodes.
                if (findPipeline (pipelineId) != nullptr)
                    continue;

                Pipeline pipeline (*this, gesture, note, ccx, ccy, visible, widgetId);
                auto graph = preparedGraphOf (pipeline);

                if (graph.getNodes().isEmpty())
                {
                    // A pipeline without nodes is still registered, so its id counts as taken, but
                    // it gets no input entry and adds nothing to the pad.
                    addPipeline (pipelineId, std::move (pipeline));
                    continue;
                }

                // The first node is where the pipeline's input enters and the last is where its
                // result leaves. Both are read here because the graph is moved from two lines
                // further down.
                pipelineInputs.try_emplace (pipelineId, graph.getNodes().getFirst());
                outputs.push_back (graph.getNodes().getLast());
                processingGraph.addProcessingGraph (std::move (graph));
                addPipeline (pipelineId, std::move (pipeline));
            }

            // Joins the pad's gestures into one node, so the group sees a single input per pad.
            // Three gestures give three connections into padNode and one from there to the group;
            // a pad without any output gets no merge node.
            if (!outputs.empty())
            {
                auto* padMerge = padMergeNodes.add (new GroupNode (*this));
                auto* padNode = processingGraph.addNode (padMerge);

                for (auto* output : outputs)
                    processingGraph.addConnection (output, padNode, ProcessingGraph::midiConnection);

                inputs.push_back (padNode);
            }
        }
        else if ((type == IDs::SVG_WIDGET || type == IDs::PROGRESS || type == IDs::TEXT_WIDGET) &&
                 child.hasProperty (IDs::widgetId))
        {
            addWidget (child);
        }
    }

    // Added even when there are no inputs, so an empty group can still be found by its address and
    // can still feed its own pipeline.
    auto* mergeNode = processingGraph.addNode (merge.get());

    for (auto* input : inputs)
        processingGraph.addConnection (input, mergeNode, ProcessingGraph::midiConnection);

    // The first group with an id is the one that findGroupNode() and getNode() return; a further
    // one only takes part in the graph.
    if (groupNodes.count (groupId) == 0)
        groupNodes.emplace (groupId, std::move (merge));
    else
        furtherGroupNodes.add (merge.release()); // still in the graph, so kept alive

    auto* output = mergeNode;
    const auto pipelineElement = element.getChildWithName (IDs::PIPELINE);

    // A missing PIPELINE child comes back as an invalid tree, which has no properties, so this one
    // test covers both cases.
    if (pipelineElement.hasProperty (IDs::pipelineId))
    {
        const auto pipelineId = (int)pipelineElement.getProperty (IDs::pipelineId);

        // If the id is already in use, the group goes without a pipeline of its own and its merge
        // node stays the output.
        if (findPipeline (pipelineId) == nullptr)
        {
            Pipeline pipeline (*this, pipelineElement, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt);
            auto graph = preparedGraphOf (pipeline);

            if (!graph.getNodes().isEmpty())
            {
                auto* first = graph.getNodes().getFirst();
                processingGraph.addProcessingGraph (std::move (graph));
                processingGraph.addConnection (mergeNode, first, ProcessingGraph::midiConnection);
                // Relies on addProcessingGraph() placing the new nodes at the end, so that the
                // last node of the whole graph is the last of this pipeline.
                output = processingGraph.getNodes().getLast();
            }

            // Registered even without nodes, as with gestures; output is then still the merge
            // node.
            addPipeline (pipelineId, std::move (pipeline));
        }
    }

    return output;
}

//==============================================================================
void SystemicProcessor::addActionConnectionsForGroup (const juce::ValueTree& element, int pluginId)
{
    // Walks the same nesting as loadGroup(): groups by recursion, the gestures of pads, and the
    // group's own pipeline.
    for (const auto& child : element)
    {
        if (child.hasType (IDs::GROUP))
        {
            addActionConnectionsForGroup (child, pluginId);
        }
        else if (child.hasType (IDs::PAD))
        {
            for (const auto& gesture : child)
                if (isGestureType (gesture.getType()))
                    addActionConnectionsForPipeline (gesture, pluginId);
        }
        else if (child.hasType (IDs::PIPELINE))
        {
            addActionConnectionsForPipeline (child, pluginId);
        }
    }
}

// Gives each child element that built a node its address and looks for SEND elements beneath it.
// Does nothing for an element without a pipelineId or whose pipeline was not registered.
void SystemicProcessor::addActionConnectionsForPipeline (const juce::ValueTree& pipelineElement, int pluginId)
{
    if (!pipelineElement.hasProperty (IDs::pipelineId))
        return;

    const auto pipelineId = (int)pipelineElement.getProperty (IDs::pipelineId);
    const auto* pipeline = findPipeline (pipelineId);

    if (pipeline == nullptr)
        return;

    // For plug-in 2 and pipeline 7, the node with index 0 gets the address plugin:2:pipeline:7:0,
    // which getNodeChecked() parses again.
    const auto prefix = "plugin:" + juce::String (pluginId) + ":pipeline:" + juce::String (pipelineId) + ":";

    // Numbered as the nodes were built, so a child that built no node shifts
    // nothing; one that is not the built pipeline's own has no index at all.
    for (const auto& child : pipelineElement)
        if (const auto index = pipeline->indexOfNodeBuiltFrom (child); index >= 0)
            addActionConnectionsForNode (child, prefix + juce::String (index));
}

// Connects the node at the given address to the destination of each SEND directly below the
// element. Action connections are kept apart from the MIDI connections by their type.
void SystemicProcessor::addActionConnectionsForNode (const juce::ValueTree& node, const juce::String& address)
{
    for (const auto& child : node)
    {
        if (child.hasType (IDs::SEND))
        {
            auto* source = getNodeChecked (address);
            auto* destination = getNodeChecked (child.getProperty (IDs::destination).toString());

            // A SEND whose source or destination cannot be resolved, such as one addressed to
            // another instance, is left out without stopping the rest.
            if (source != nullptr && destination != nullptr)
                processingGraph.addConnection (source, destination, ProcessingGraph::actionConnection);
        }
        else if (child.hasType (IDs::STEP))
        {
            // A step's nodes send on behalf of the steps node that runs them.
            for (const auto& stepNode : child)
                addActionConnectionsForNode (stepNode, address);
        }
    }
}

//==============================================================================
ProcessingGraph::Node* SystemicProcessor::getNodeChecked (const juce::String& address) const
{
    const auto parsed = NodeAddress::fromString (address);

    if (!parsed.has_value())
        return nullptr;

    const auto* processor = getNode (*parsed);

    if (processor == nullptr)
        return nullptr;

    // getNode() yields the processor, but connections need the graph node that wraps it, so it is
    // searched for by pointer. A processor that is not in the graph gives null.
    for (auto* node : processingGraph.getNodes())
        if (node->processor == processor)
            return node;

    return nullptr;
}

// Finds the processor that stands for an address in the main graph. A node in a pipeline that
// belongs to a step or shake node is replaced by its owner, repeated outwards until a pipeline has
// no owner. Null for another instance's address, an unknown pipeline or group, or an index out of
// range.
MidiProcessor* SystemicProcessor::getNode (const NodeAddress& address) const
{
    // An address may leave the plug-in open with -1, which then means this instance.
    const auto isOurs = [this] (int plugin) { return plugin == -1 || plugin == ourPluginId; };

    if (const auto* pipelineNode = std::get_if<PipelineNodeAddress> (&address))
    {
        if (!isOurs (pipelineNode->plugin))
            return nullptr;

        const auto found = pipelines.find (pipelineNode->pipeline);

        if (found == pipelines.end() || pipelineNode->node < 0 || pipelineNode->node >= found->second.nodes.size())
            return nullptr;

        auto pipelineId = pipelineNode->pipeline;
        PipelineNode* current = found->second.nodes[pipelineNode->node];
        // Each move uses one owner entry, so a chain can be no longer than the two tables
        // together: with two step owners and one shake owner, at most three moves. The limit also
        // ends the loop should owners ever refer to each other in a circle.
        const auto maxMoves = stepOwners.size() + shakeOwners.size();

        for (size_t moves = 0; moves < maxMoves; ++moves)
        {
            auto owner = stepOwners.find (pipelineId);

            if (owner == stepOwners.end())
                owner = shakeOwners.find (pipelineId);

            if (owner == shakeOwners.end())
                break;

            const auto ownerAddress = findPipelineNodeAddress (owner->second);

            // The owner is not a direct node of any registered pipeline, so the climb cannot go on
            // and the owner itself is the answer, or null if it is no MidiProcessor.
            if (!ownerAddress.has_value())
                return dynamic_cast<MidiProcessor*> (owner->second);

            // If pipeline 12 belongs to node 1 of pipeline 5, the search goes on with pipeline 5
            // and that node. at() cannot fail here, since the address was just found in the same
            // map.
            pipelineId = ownerAddress->first;
            current = pipelines.at (pipelineId).nodes[ownerAddress->second];
        }

        return current;
    }

    if (const auto* group = std::get_if<GroupNodeAddress> (&address))
    {
        if (!isOurs (group->plugin))
            return nullptr;

        const auto found = groupNodes.find (group->group);
        return found != groupNodes.end() ? found->second.get() : nullptr;
    }

    return nullptr;
}

// Searches all pipelines for the node and returns its pipeline id and index. Both sides are
// compared as Actionable pointers, because with several base classes the address of a base part
// can differ from that of the whole object.
std::optional<std::pair<int, int>> SystemicProcessor::findPipelineNodeAddress (const Actionable* node) const
{
    for (const auto& [pipelineId, pipeline] : pipelines)
        for (int i = 0; i < pipeline.nodes.size(); ++i)
            if (static_cast<const Actionable*> (pipeline.nodes[i]) == node)
                return std::make_pair (pipelineId, i);

    return std::nullopt;
}

//==============================================================================
Widget* SystemicProcessor::findWidget (int pluginId, int widgetId) const
{
    const auto found = widgets.find ({pluginId, widgetId});
    return found != widgets.end() ? found->second.get() : nullptr;
}

GroupNode* SystemicProcessor::findGroupNode (int groupId) const
{
    const auto found = groupNodes.find (groupId);
    return found != groupNodes.end() ? found->second.get() : nullptr;
}

// Only stores the format. Nodes that already exist are not prepared again here; the values are
// used when loadGroup() builds the next ones.
void SystemicProcessor::setPlaybackFormat (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}
} // namespace vq_touchfield
