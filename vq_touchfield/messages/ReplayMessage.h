#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/OSCMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vq_touchfield
{
/** "/replay": one MIDI message that a plug-in played, so that every touch field
    of the room can show it on the widgets that declare it. One blob with the
    raw bytes, status first; the MIDI timestamp does not travel. */
class ReplayMessage : public vq_networking::OSCMessage
{
public:
    explicit ReplayMessage (juce::MidiMessage&& midiToSend);

    static const vq_networking::FixedAddress& fixedAddress();

    /** Takes only a blob that holds exactly one complete MIDI message: its
        status byte first, then as many data bytes as that status has, or one
        whole system-exclusive message (F0 ... F7). Anything else is no replay:
        the bytes come from any peer of the room, and a short channel message
        would make the widgets read past its end. */
    static std::optional<ReplayMessage> fromMessage (const vq_networking::OSCMessage& message);

    /** The length of the one complete MIDI message these bytes hold, or 0. */
    static int completeMessageLength (const juce::uint8* bytes, size_t size) noexcept;

    juce::MidiMessage midi;
};
} // namespace vq_touchfield
