/*
 * Collects MIDI processors as nodes, links them and sorts them so that each node comes after the
 * sources of its connections. Nodes and connections are added singly or taken over from another
 * graph; orderByConnections() then rearranges the list that getNodes() shows. Connections hold raw
 * node pointers, so merging and sorting must keep every record at its address.
 */
#include "vq_touchfield/graph/ProcessingGraph.h"

namespace vq_touchfield
{
ProcessingGraph::Node* ProcessingGraph::addNode (MidiProcessor* processor) { return nodes.add (new Node (processor)); }

void ProcessingGraph::addConnection (Node* source, Node* destination, int kind)
{
    connections.push_back ({source, destination, kind});

    if (source != nullptr && destination != nullptr && kind == midiConnection)
        source->midiDestinations.push_back (destination);
}

void ProcessingGraph::addProcessingGraph (ProcessingGraph&& other)
{
    // The records move as they are, so the other graph's connections still
    // point at them.
    while (!other.nodes.isEmpty())
        nodes.add (other.nodes.removeAndReturn (0));

    connections.insert (connections.end(), other.connections.begin(), other.connections.end());
    other.connections.clear();
}

bool ProcessingGraph::orderByConnections()
{
    const auto count = (size_t)nodes.size();
    std::unordered_map<const Node*, size_t> indexOf;
    indexOf.reserve (count);

    for (size_t i = 0; i < count; ++i)
        indexOf.emplace (nodes[(int)i], i);

    std::vector<int> inDegree (count, 0);
    std::vector<std::vector<size_t>> leaving (count);

    for (const auto& connection : connections)
    {
        const auto from = indexOf.find (connection.source);
        const auto to = indexOf.find (connection.destination);

        // A null end, or a node that is not in this graph, puts no constraint on the order.
        if (from == indexOf.end() || to == indexOf.end())
            continue;

        ++inDegree[to->second];
        leaving[from->second].push_back (to->second);
    }

    std::vector<size_t> order;
    order.reserve (count);

    for (size_t i = 0; i < count; ++i)
        if (inDegree[i] == 0)
            order.push_back (i);

    // `order` is also the queue and grows while it is walked. With connections A to C and B to C,
    // C starts at 2 and joins once both are visited. A connection added twice counts twice on both
    // sides, so it evens out.
    for (size_t next = 0; next < order.size(); ++next)
        for (const auto to : leaving[order[next]])
            if (--inDegree[to] == 0)
                order.push_back (to);

    if (order.size() != count)
        return false;

    juce::Array<Node*> sorted;
    sorted.ensureStorageAllocated ((int)count);

    for (const auto index : order)
        sorted.add (nodes[(int)index]);

    // The records stay where they are; only the list's order changes.
    nodes.clearQuick (false);

    for (auto* node : sorted)
        nodes.add (node);

    return true;
}

void ProcessingGraph::clear()
{
    connections.clear();
    nodes.clear();
}
} // namespace vq_touchfield
