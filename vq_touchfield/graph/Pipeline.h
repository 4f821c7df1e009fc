#pragma once

#include "vq_touchfield/graph/PipelineNode.h"
#include "vq_touchfield/graph/ProcessingGraph.h"

#include <optional>
#include <vector>

namespace vq_touchfield
{
/** The chain of nodes that one gesture of a pad, one PIPELINE element or one
    sub-pipeline (STEP, UP, DOWN) becomes. A pipeline reached by a note (a
    pad's gesture) or belonging to a widget starts with an input node; then
    each child element that makes a node, in order. Children of other types,
    or whose gesture lacks the note or controller they need, are passed over.

    Moved, never copied: the nodes move with it. */
class Pipeline
{
public:
    Pipeline (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> note,
              std::optional<int> ccx, std::optional<int> ccy, bool visible, std::optional<int> widgetId);

    Pipeline (Pipeline&&) = default;
    Pipeline& operator= (Pipeline&&) = default;

    /** One graph node per pipeline node, in order, each connected to the next. */
    ProcessingGraph getProcessingGraph() const;

    std::optional<int> note;
    std::optional<int> ccx;
    std::optional<int> ccy;
    juce::OwnedArray<PipelineNode> nodes;

    /** The element each node was built from, by node; invalid for the input
        node. SEND elements find the node that owns them through it. */
    std::vector<juce::ValueTree> nodeElements;

    /** The index of the node built from that element, or -1 when it built none. */
    int indexOfNodeBuiltFrom (const juce::ValueTree& element) const;

private:
    void addNodeFor (SystemicProcessor& session, const juce::ValueTree& child);

    JUCE_DECLARE_NON_COPYABLE (Pipeline)
};
} // namespace vq_touchfield
