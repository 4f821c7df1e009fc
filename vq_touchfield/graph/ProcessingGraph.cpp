#include "vq_touchfield/graph/ProcessingGraph.h"

namespace vq_touchfield
{
ProcessingGraph::Node* ProcessingGraph::addNode (MidiProcessor* processor) { return nodes.add (new Node (processor)); }

void ProcessingGraph::addConnection (Node* source, Node* destination, int kind)
{
    connections.push_back ({source, destination, kind});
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

void ProcessingGraph::clear()
{
    connections.clear();
    nodes.clear();
}
} // namespace vq_touchfield
