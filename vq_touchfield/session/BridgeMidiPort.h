#pragma once

#include "vq_networking/messages/PeerContext.h"

/** How a bridge tells its room about the MIDI port it gives the DAW: the
    track name of its context (a bridge sits on no DAW track) holds the
    port's name while the port exists, and stays empty when the bridge could
    not make it. Instances read it to say when DAW REC has no port to reach. */
namespace vq_touchfield::bridge_midi_port
{
inline void report (vq_networking::PeerContext& context, const juce::String& portName) { context.trackName = portName; }

inline bool reports (const vq_networking::PeerContext& context, const juce::String& portName)
{
    return portName.isNotEmpty() && context.trackName == portName;
}
} // namespace vq_touchfield::bridge_midi_port
