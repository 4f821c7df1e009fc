#pragma once

#include "vq_touchfield/graph/PipelineNode.h"

namespace vq_touchfield
{
/** CCX, CCY: a touch axis as a controller of its own number and channel, so
    that a pad axis can drive any controller of the instrument or the DAW.
    Reads `in` (left as it is) and adds to `out`. */
class CcNode : public PipelineNode
{
public:
    /** `axisCc` is the pipeline's X controller for CCX, its Y controller for CCY. */
    CcNode (SystemicProcessor& session, const juce::ValueTree& element, int axisCc);

    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** It only reacts to events. */
    bool isQuiet() const noexcept override { return true; }

    const int axisCc;

    /** The controller number emitted; negative keeps the axis's own. */
    const int ccNumber;

    /** 1 to 16: a property outside that range takes the nearest channel. */
    const int channel;
};
} // namespace vq_touchfield
