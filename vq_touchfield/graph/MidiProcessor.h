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
};
} // namespace vq_touchfield
