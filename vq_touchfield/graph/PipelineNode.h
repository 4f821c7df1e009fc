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
};
} // namespace vq_touchfield
