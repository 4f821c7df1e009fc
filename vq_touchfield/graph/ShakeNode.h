#pragma once

#include "vq_touchfield/graph/PipelineNode.h"

namespace vq_touchfield
{
class Pipeline;

/** SHAKE_X, SHAKE_Y: turns a back-and-forth movement of the finger along one
    axis into hits. While the pad is held, every reversal of the axis by more
    than `threshold` steps plays the pad note through the UP sub-pipeline
    (turning upward) or the DOWN one (turning downward), after ending the
    previous hit through the sub-pipeline that played it. The node runs the
    sub-pipelines itself; reads `in` (left as it is) and adds to `out`.
    Audio thread, but for construction. */
class ShakeNode : public PipelineNode
{
public:
    /** `padNote` -1 keeps the node armed; `axisCc` -1 follows every controller. */
    ShakeNode (SystemicProcessor& session, const juce::ValueTree& element, int padNote, int axisCc);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** A node without a pad note arms itself in its first block. */
    bool isQuiet() const noexcept override { return padNote != -1 || armed; }

    /** Ends the last hit, through the sub-pipeline that played it. */
    void sendNoteOff (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead, int samplePosition);

    const int padNote;
    const int axisCc;
    int threshold = 0;

    /** The sub-pipelines as the session stores them; null where there is none. */
    Pipeline* up = nullptr;
    Pipeline* down = nullptr;

private:
    void hit (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead, int samplePosition,
              int newDirection);
    /** Runs `current` on the one event now in scratchIn and adds what it puts out. */
    void runCurrent (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead);

    Pipeline* current = nullptr;
    juce::MidiBuffer scratchIn, scratchOut;
    bool armed = false;
    int lastCc = -1;
    int direction = 0;
    juce::uint8 velocity = 0;
};
} // namespace vq_touchfield
