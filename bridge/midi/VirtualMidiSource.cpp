/*
 * Asks the ports for the source and puts the outcome in one object: either an output with the
 * status open, or no output, with the failed status and the reason.
 */
#include "bridge/midi/VirtualMidiSource.h"

#include "vq_networking/diagnostics/Diagnostics.h"

VirtualMidiSource VirtualMidiSource::create (MidiPorts& ports, const juce::String& name)
{
    VirtualMidiSource source;
    source.output = ports.createVirtualOutput (name);

    if (source.output != nullptr)
    {
        source.status = open;
        return source;
    }

    source.status = couldNotBeCreated;
    // Kept whether or not the log is on, so the caller can still show it.
    source.failure = ports.whyNoVirtualOutput();

    if (vq_networking::Diagnostics::isEnabled())
        vq_networking::Diagnostics::log ("MainComponent: failed to create virtual MIDI device '" + name + "'" +
                                         (source.failure.isNotEmpty() ? ": " + source.failure : juce::String()));

    return source;
}
