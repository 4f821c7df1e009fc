#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Where the jitter buffer's MIDI leaves the bridge: the virtual MIDI source in
    the program, a recording in tests. */
class MidiSink
{
public:
    virtual ~MidiSink() = default;

    /** Sends this message now. Called from the jitter buffer's timer thread only. */
    virtual void send (const juce::MidiMessage& message) = 0;
};
