#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <limits>

namespace vq_touchfield
{
namespace
{
    juce::MidiMessage midiFromBlob (const juce::OSCArgument& argument)
    {
        // juce::MidiMessage copies exactly the bytes given; with none it would
        // still peek at the first byte in debug builds, so never hand it null.
        static const juce::uint8 none = 0;

        if (!argument.isBlob() || argument.getBlob().isEmpty() ||
            argument.getBlob().getSize() > (size_t)std::numeric_limits<int>::max())
            return juce::MidiMessage (&none, 0);

        const auto& bytes = argument.getBlob();
        return juce::MidiMessage (bytes.getData(), (int)bytes.getSize());
    }

    bool isNoteEvent (int statusByte) noexcept { return statusByte >= 0x80 && statusByte <= 0x9f; }
} // namespace

//==============================================================================
MidiNodeMessage::MidiNodeMessage (const juce::OSCAddressPattern& address, const juce::MidiMessage& midiToSend,
                                  int samplePositionToSend)
    : vq_networking::MidiMessage (address, midiToSend, juce::Time (0))
    , samplePosition (samplePositionToSend)
{
    addInt32 (samplePosition);
}

int MidiNodeMessage::midiByte (int index) const noexcept
{
    return index < midi.getRawDataSize() ? (int)midi.getRawData()[index] : 0;
}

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

MidiNodeMessage::NoteFields MidiNodeMessage::readNoteFields (const vq_networking::OSCMessage& message,
                                                             const juce::MidiMessage& fallback)
{
    if (message.size() != 3)
        return {fallback, 0};

    return {midiFromBlob (message[0]), message[2].isInt32() ? (int)message[2].getInt32() : 0};
}

//==============================================================================
NoteOnMessage::NoteOnMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : MidiNodeMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

const vq_networking::FixedAddress& NoteOnMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/note-on");
    return address;
}

std::optional<NoteOnMessage> NoteOnMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!fixedAddress().isMatchedBy (message))
        return std::nullopt;

    const auto fields = readNoteFields (message, juce::MidiMessage (0x90, 0x2a, 0x7f));
    return NoteOnMessage (fields.midi, fields.samplePosition);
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

    const auto fields = readNoteFields (message, juce::MidiMessage (0x80, 0x2a, 0x00));
    return NoteOffMessage (fields.midi, fields.samplePosition);
}

juce::Expression NoteOffMessage::getSymbolValue (const juce::String& symbol) const { return noteSymbolValue (symbol); }

//==============================================================================
ControllerMessage::ControllerMessage (const juce::MidiMessage& midiToSend, int samplePositionToSend)
    : ControllerMessage (fixedAddress().getPattern(), midiToSend, samplePositionToSend)
{
}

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

juce::Expression CcyMessage::getSymbolValue (const juce::String& symbol) const
{
    return controllerSymbolValue (symbol);
}
} // namespace vq_touchfield
