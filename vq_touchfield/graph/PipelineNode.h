#pragma once

#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/graph/MidiProcessor.h"

namespace vq_touchfield
{
/** A node of a pipeline: an endpoint of the room and a step of the graph. */
class PipelineNode : public Actionable, public MidiProcessor
{
public:
    using Actionable::Actionable;

    /** What a view may show of the node's state; nothing by default. */
    virtual juce::var getUiState() { return {}; }

    /** A load of the map built this node from the element that `replaced`
        was built from (or from an equal one), in the pipeline of the same
        id: what waits in `replaced` for a later block goes on waiting here,
        so that an edit of the map never loses a note in flight. Nothing by
        default. Message thread, under the graph lock, before `replaced` goes. */
    virtual void continueFrom (PipelineNode& replaced) { juce::ignoreUnused (replaced); }
};
} // namespace vq_touchfield
