#pragma once

#include "bridge/MidiSink.h"
#include "bridge/midi/MidiPorts.h"

/** The jitter buffer's way out to the DAW: straight to the open output, with no
    scheduling of its own, since all timing is the jitter buffer's. */
class JuceMidiSink : public MidiSink
{
public:
    explicit JuceMidiSink (MidiOutputPort& outputToUse)
        : output (outputToUse)
    {
    }

    void send (const juce::MidiMessage& message) override { output.sendMessageNow (message); }

private:
    MidiOutputPort& output;
};
