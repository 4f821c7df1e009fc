#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/MidiMessage.h"

#include <optional>

namespace vq_touchfield
{
/** The MIDI events that pipeline nodes pass to each other, to sound sources
    and to SEND elements: "/note-on", "/note-off", "/controller", "/ccx" and
    "/ccy".

    Each keeps the two blobs of the peer's "/midi" message (MIDI bytes, then a
    time that is always 0 here) and appends the sample position inside the
    current audio block at which the sending node saw the event, so that the
    receiver can play it at the same place. The constructors do not check the
    kind of the event: the sending node picks the class from it.
*/
class MidiNodeMessage : public vq_networking::MidiMessage
{
public:
    int samplePosition = 0;

protected:
    MidiNodeMessage (const juce::OSCAddressPattern& address, const juce::MidiMessage& midi, int samplePosition);

    /** MIDI byte `index`, or 0 when the event is shorter: a decoded event may
        hold any number of bytes. */
    int midiByte (int index) const noexcept;

    /** The symbols of a note event, then those of a controller event; any
        other symbol is unknown, as for every message. */
    juce::Expression noteSymbolValue (const juce::String& symbol) const;
    juce::Expression controllerSymbolValue (const juce::String& symbol) const;

    /** The fields of a received note message, which carries three arguments
        (MIDI bytes, time, sample position). Any other count gives the default
        event at position 0; MIDI bytes that are no blob, or not exactly one
        MIDI message, give nothing: such a message is refused. */
    struct NoteFields
    {
        juce::MidiMessage midi;
        int samplePosition = 0;
    };

    static std::optional<NoteFields> readNoteFields (const vq_networking::OSCMessage& message,
                                                     const juce::MidiMessage& fallback);
};

/** "/note-on". In a SEND expression: "note", "velocity" (0 to 127) and
    "samplePosition". */
class NoteOnMessage : public MidiNodeMessage
{
public:
    NoteOnMessage (const juce::MidiMessage& midi, int samplePosition);

    static const vq_networking::FixedAddress& fixedAddress();

    /** Accepts any message whose address pattern selects "/note-on". */
    static std::optional<NoteOnMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::Expression getSymbolValue (const juce::String& symbol) const override;
};

/** "/note-off". In a SEND expression: "note", "velocity" (the release
    velocity) and "samplePosition". */
class NoteOffMessage : public MidiNodeMessage
{
public:
    NoteOffMessage (const juce::MidiMessage& midi, int samplePosition);

    static const vq_networking::FixedAddress& fixedAddress();

    /** Accepts any message whose address pattern selects "/note-off". */
    static std::optional<NoteOffMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::Expression getSymbolValue (const juce::String& symbol) const override;
};

/** "/controller": a controller event forwarded to a sound source, which
    ignores it. A SEND expression triggered by it knows no symbols. */
class ControllerMessage : public MidiNodeMessage
{
public:
    ControllerMessage (const juce::MidiMessage& midi, int samplePosition);

    static const vq_networking::FixedAddress& fixedAddress();

protected:
    ControllerMessage (const juce::OSCAddressPattern& address, const juce::MidiMessage& midi, int samplePosition);
};

/** "/ccx" and "/ccy": a touch moving along one axis of a pad, as a controller
    event. Only SEND elements listen; in their expressions: "ccNumber",
    "ccValue" and "samplePosition". */
class CcxMessage : public ControllerMessage
{
public:
    CcxMessage (const juce::MidiMessage& midi, int samplePosition);

    static const vq_networking::FixedAddress& fixedAddress();

    juce::Expression getSymbolValue (const juce::String& symbol) const override;
};

class CcyMessage : public ControllerMessage
{
public:
    CcyMessage (const juce::MidiMessage& midi, int samplePosition);

    static const vq_networking::FixedAddress& fixedAddress();

    juce::Expression getSymbolValue (const juce::String& symbol) const override;
};
} // namespace vq_touchfield
