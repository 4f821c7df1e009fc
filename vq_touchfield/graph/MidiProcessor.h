#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vq_touchfield
{
/** One step of the processing graph that the session's MIDI routine runs every
    audio block. `in` flows from step to step and may be changed in place;
    `out` collects what the chain as a whole puts out. Doing nothing is a
    valid step: the graph's root and the merge nodes are such steps. */
class MidiProcessor
{
public:
    virtual ~MidiProcessor() = default;

    virtual void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                               juce::AudioPlayHead* playHead)
    {
    }

    virtual void prepareToPlay (double sampleRate, int blockSize) {}

    /** True when processBlock, given two empty buffers, would leave both
        empty and change nothing of the step's own: nothing waits in it and
        nothing was handed to it from another thread. The routine asks after
        each walk; when every step was quiet, it passes the whole graph over
        until MIDI reaches the graph or an action reaches a node. So whatever
        another thread hands a step must come through an action (actionIn).
        False unless a step says otherwise, so that one that does not answer
        is always run. Audio thread. */
    virtual bool isQuiet() const noexcept { return false; }
};

/** A step that does nothing, always quiet: where MIDI only meets, as the
    graph's root does. */
class PassingStep : public MidiProcessor
{
public:
    bool isQuiet() const noexcept override { return true; }
};
} // namespace vq_touchfield
