/*
 * Builds and decodes MIDI events that travel as OSC messages, and answers the symbols a SEND
 * expression asks of them. Received note messages pass through readNoteFields, which validates the
 * raw bytes before a juce::MidiMessage is made from them, and are then rebuilt by the same
 * constructors that senders use. The address classes share the base for storage and symbol lookup,
 * and differ in their fixed address and in which symbol set they expose.
 */
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <limits>
#include <optional>

namespace vq_touchfield
{
namespace
{
    // The length of a MIDI message by its status byte; 0 for a byte that
    // starts none (a data byte, or the end of a system exclusive message).
    size_t lengthOfMessageStartingWith (juce::uint8 status) noexcept
    {
        if (status < 0x80 || status == 0xf7)
            return 0;

        // Three bytes: the channel messages 0x80 to 0xbf, pitch bend 0xe0 to 0xef, and the song
        // position 0xf2.
        if (status < 0xc0 || (status >= 0xe0 && status < 0xf0) || status == 0xf2)
            return 3;

        // The test above has already taken everything from 0x80 to 0xbf, so the first condition
        // here means 0xc0 to 0xdf, program change and channel pressure.
        if (status < 0xe0 || status == 0xf1 || status == 0xf3)
            return 2;

        // This would also answer 1 for 0xf0, whose length is not fixed; isOneMidiMessage handles
        // that byte before it asks.
        return 1;
    }

    /** Whether the bytes are exactly one MIDI message: a status byte, then as
        many data bytes as it takes (a system exclusive message ends in 0xf7). */
    bool isOneMidiMessage (const juce::uint8* bytes, size_t size) noexcept
    {
        if (size == 0)
            return false;

        // One past the last byte that has to be a data byte. A system exclusive message moves it
        // back by one, since its closing 0xf7 would fail the test for data bytes.
        size_t dataEnd = size;

        if (bytes[0] == 0xf0)
        {
            // The shortest message accepted here is f0 f7, with no data between.
            if (size < 2 || bytes[size - 1] != 0xf7)
                return false;

            dataEnd = size - 1;
        }
        else if (lengthOfMessageStartingWith (bytes[0]) != size)
        {
            // A first byte that starts no message has length 0, which can't equal size here. For
            // 90 3c 64 the lengths agree at 3 and the two data bytes are checked next; 90 3c alone
            // is refused.
            return false;
        }

        for (size_t i = 1; i < dataEnd; ++i)
            if (bytes[i] >= 0x80)
                return false;

        return true;
    }

    /** The MIDI message a peer sent as a blob, checked before the framework
        takes it (it asks for at least one byte and trusts the rest). */
    std::optional<juce::MidiMessage> midiFromBlob (const juce::OSCArgument& argument)
    {
        // The kind is tested before getBlob is called, and the size is bounded because it is cast
        // to int below.
        if (!argument.isBlob() || argument.getBlob().getSize() > (size_t)std::numeric_limits<int>::max())
            return std::nullopt;

        const auto& bytes = argument.getBlob();

        if (!isOneMidiMessage (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize()))
            return std::nullopt;

        return juce::MidiMessage (bytes.getData(), (int)bytes.getSize());
    }

    // Covers note-off (0x80 to 0x8f) and note-on (0x90 to 0x9f) on all sixteen channels.
    bool isNoteEvent (int statusByte) noexcept { return statusByte >= 0x80 && statusByte <= 0x9f; }
} // namespace

//==============================================================================
MidiNodeMessage::MidiNodeMessage (const juce::OSCAddressPattern& address, const juce::MidiMessage& midiToSend,
                                  int samplePositionToSend)
    : vq_networking::MidiMessage (address, midiToSend, juce::Time (0))
    , samplePosition (samplePositionToSend)
{
    // Appended after the base class has added its own arguments, so the position comes last, where
    // readNoteFields expects it.
    addInt32 (samplePosition);
}

// Guards only the upper end: index must not be negative.
int MidiNodeMessage::midiByte (int index) const noexcept
{
    return index < midi.getRawDataSize() ? (int)midi.getRawData()[index] : 0;
}

// Takes the values from the raw bytes: 90 3c 64 gives note 60 and velocity 100. Only "velocity"
// looks at the kind of event and is 0 for anything but a note; "note" is byte 1 whatever the event
// is.
juce::Expression MidiNodeMessage::noteSymbolValue (const juce::String& symbol) const
{
    if (symbol == "note")
        return juce::Expression ((double)midiByte (1));

    // Note-on and note-off (release) velocity as the MIDI byte, 0 to 127.
    if (symbol == "velocity")
        return juce::Expression (isNoteEvent (midiByte (0)) ? (double)midiByte (2) : 0.0);

    if (symbol == "samplePosition")
        return juce::Expression ((double)samplePosition);

    return vq_networking::MidiMessage::getSymbolValue (symbol);
}

// Bytes 1 and 2 are returned without a check of the event's kind. For b0 4a 40, "ccNumber" is 74
// and "ccValue" is 64.
juce::Expression MidiNodeMessage::controllerSymbolValue (const juce::String& symbol) const
{
    if (symbol == "ccNumber")
        return juce::Expression ((double)midiByte (1));

    if (symbol == "ccValue")
        return juce::Expression ((double)midiByte (2));

    if (symbol == "samplePosition")
        return juce::Expression ((double)samplePosition);

    return vq_networking::MidiMessage::getSymbolValue (symbol);
}

std::optional<MidiNodeMessage::NoteFields> MidiNodeMessage::readNoteFields (const vq_networking::OSCMessage& message,
                                                                            const juce::MidiMessage& fallback)
{
    // A wrong count is forgiven and a bad blob is not, so callers must handle both a default event
    // and no result.
    if (message.size() != 3)
        return NoteFields{fallback, 0};

    auto midi = midiFromBlob (message[0]);

    if (!midi.has_value())
        return std::nullopt;

    // The time in message[1] is never read, and a position that is no int32 becomes 0 without
    // refusing the event.
    return NoteFields{std::move (*midi), message[2].isInt32() ? (int)message[2].getInt32() : 0};
}

//==============================================================================
NoteOnMessage::NoteOnMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : MidiNodeMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

const vq_networking::FixedAddress& NoteOnMessage::fixedAddress()
{
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid and constructors can use it at any point of start-up.
    static const vq_networking::FixedAddress address ("/note-on");
    return address;
}

// The kind of the event isn't compared with the address: a valid controller event sent to
// "/note-on" is accepted, and its "velocity" then reads 0.
std::optional<NoteOnMessage> NoteOnMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!fixedAddress().isMatchedBy (message))
        return std::nullopt;

    // The default is note 42 on channel 1 at full velocity, 127.
    const auto fields = readNoteFields (message, juce::MidiMessage (0x90, 0x2a, 0x7f));

    if (!fields.has_value())
        return std::nullopt;

    return NoteOnMessage (fields->midi, fields->samplePosition);
}

juce::Expression NoteOnMessage::getSymbolValue (const juce::String& symbol) const { return noteSymbolValue (symbol); }

//==============================================================================
NoteOffMessage::NoteOffMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : MidiNodeMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

const vq_networking::FixedAddress& NoteOffMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/note-off");
    return address;
}

std::optional<NoteOffMessage> NoteOffMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!fixedAddress().isMatchedBy (message))
        return std::nullopt;

    // The default releases note 42 on channel 1, the same note that the note-on default starts,
    // with release velocity 0.
    const auto fields = readNoteFields (message, juce::MidiMessage (0x80, 0x2a, 0x00));

    if (!fields.has_value())
        return std::nullopt;

    return NoteOffMessage (fields->midi, fields->samplePosition);
}

juce::Expression NoteOffMessage::getSymbolValue (const juce::String& symbol) const { return noteSymbolValue (symbol); }

//==============================================================================
ControllerMessage::ControllerMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : ControllerMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

// Lets a derived class put its own address on the message while it keeps the rest of the
// construction.
ControllerMessage::ControllerMessage (const juce::OSCAddressPattern& address, const juce::MidiMessage& midiToSend,
                                      int samplePositionToSend)
    : MidiNodeMessage (address, midiToSend, samplePositionToSend)
{
}

const vq_networking::FixedAddress& ControllerMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/controller");
    return address;
}

//==============================================================================
CcxMessage::CcxMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : ControllerMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

// Hides the base class's function of the same name. The unqualified call in the constructor above
// therefore picks "/ccx" and not "/controller"; without this function it would still compile, with
// the wrong address.
const vq_networking::FixedAddress& CcxMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/ccx");
    return address;
}

juce::Expression CcxMessage::getSymbolValue (const juce::String& symbol) const
{
    return controllerSymbolValue (symbol);
}

//==============================================================================
CcyMessage::CcyMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : ControllerMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

const vq_networking::FixedAddress& CcyMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/ccy");
    return address;
}

// Answers exactly as CcxMessage does, so an expression can tell the axis only by the address that
// triggered it.
juce::Expression CcyMessage::getSymbolValue (const juce::String& symbol) const
{
    return controllerSymbolValue (symbol);
}
} // namespace vq_touchfield
