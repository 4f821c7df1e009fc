/*
 * Builds the chain of nodes for one pipeline element and lays it out as a linear processing graph.
 * An input node comes first when there is a note or a widget, followed by whatever nodes the child
 * elements yield, in document order. The node list and the element list grow together, so an index
 * found in one is valid in the other.
 */
#include "vq_touchfield/graph/Pipeline.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"

namespace vq_touchfield
{
Pipeline::Pipeline (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> noteToUse,
                    std::optional<int> ccxToUse, std::optional<int> ccyToUse, bool visible, std::optional<int> widgetId)
    : note (noteToUse)
    , ccx (ccxToUse)
    , ccy (ccyToUse)
{
    if (widgetId.has_value() || note.has_value())
    {
        nodes.add (new InputNode (session, widgetId, visible, note));
        // An invalid tree holds the input node's place, so that later elements line up with their
        // nodes.
        nodeElements.emplace_back();
    }

    for (const auto& child : element)
    {
        // A child may yield no node, and the count is the only sign of it; storing its element
        // anyway would shift every later index.
        const auto before = nodes.size();
        addNodeFor (session, child);

        if (nodes.size() > before)
            nodeElements.push_back (child);
    }
}

// ValueTree equality tests for the same shared node, so a separate copy with equal content is not
// found.
int Pipeline::indexOfNodeBuiltFrom (const juce::ValueTree& element) const
{
    for (size_t i = 0; i < nodeElements.size(); ++i)
        if (nodeElements[i] == element)
            return (int)i;

    return -1;
}

// A type whose note or controller is absent fails its condition, matches no later branch and adds
// nothing.
void Pipeline::addNodeFor (SystemicProcessor& session, const juce::ValueTree& child)
{
    const auto type = child.getType();

    if (type == IDs::NOTE)
        nodes.add (new NoteNode (session, child, note));
    else if (type == IDs::CCX && ccx.has_value())
        nodes.add (new CcNode (session, child, *ccx));
    else if (type == IDs::CCY && ccy.has_value())
        nodes.add (new CcNode (session, child, *ccy));
    else if (type == IDs::ACTION)
        nodes.add (new ActionNode (session, child, note, ccx, ccy));
    else if (type == IDs::STEPS)
        nodes.add (new StepsNode (session, child, note, ccx, ccy));
    else if (type == IDs::SLIDE_SCALE_X && note.has_value() && ccx.has_value())
        nodes.add (new SlideScaleNode (session, child, *note, *ccx));
    else if (type == IDs::SLIDE_SCALE_Y && note.has_value() && ccy.has_value())
        nodes.add (new SlideScaleNode (session, child, *note, *ccy));
    else if (type == IDs::QUANTIZER)
        nodes.add (new QuantizerNode (session, child));
    else if (type == IDs::MIDI_MONITOR)
        nodes.add (new MidiMonitorNode (session, child));
    else if (type == IDs::SHAKE_X && note.has_value() && ccx.has_value())
        nodes.add (new ShakeNode (session, child, *note, *ccx));
    else if (type == IDs::SHAKE_Y && note.has_value() && ccy.has_value())
        nodes.add (new ShakeNode (session, child, *note, *ccy));
    else if (type == IDs::SOUND_SOURCE && child.hasProperty (IDs::id))
        nodes.add (new SoundSourceNode (session, child));
}

ProcessingGraph Pipeline::getProcessingGraph() const
{
    ProcessingGraph graph;
    // Each node is linked to the one before it, so three nodes get two connections and a single
    // node gets none.
    ProcessingGraph::Node* previous = nullptr;

    for (auto* node : nodes)
    {
        auto* graphNode = graph.addNode (node);

        if (previous != nullptr)
            graph.addConnection (previous, graphNode, ProcessingGraph::midiConnection);

        previous = graphNode;
    }

    return graph;
}
} // namespace vq_touchfield
