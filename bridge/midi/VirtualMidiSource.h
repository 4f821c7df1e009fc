#pragma once

#include "bridge/midi/MidiPorts.h"

/** The bridge's own MIDI source that the DAW records, with the state that the
    diagnostic report shows. A bridge whose source could not be created logs
    it and runs on without forwarding MIDI. */
class VirtualMidiSource
{
public:
    static constexpr const char* notOpenYet = "not open yet";
    static constexpr const char* open = "open";
    static constexpr const char* couldNotBeCreated = "couldn't be created";

    /** Creates the source through the ports and logs a failure; the status
        tells which. */
    static VirtualMidiSource create (MidiPorts& ports, const juce::String& name);

    std::unique_ptr<MidiOutputPort> output;
    juce::String status{notOpenYet};
    /** Why it could not be created, as the ports tell it; empty otherwise. */
    juce::String failure;
};
