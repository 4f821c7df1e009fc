/*
 * Builds the pad graph's plain action messages and decodes them from received OSC. Each
 * constructor stores its values twice, as OSC arguments for sending and as typed fields for
 * reading. Each fromMessage tests the address text, reads its arguments through the tolerant
 * helpers int32At and stringAt where it needs any, and builds a fresh message. Once the address
 * fits, decoding can't fail: bad arguments turn into defaults.
 */
#include "vq_touchfield/messages/NodeMessages.h"

namespace vq_touchfield
{
namespace
{
    // Gives the pattern as text, so the tests below compare characters and do no wildcard
    // matching: "/make-*" does not select "/make-note" here.
    juce::String addressTextOf (const vq_networking::OSCMessage& message)
    {
        return message.getAddressPattern().toString();
    }

    // The count is tested first, so that a short message never gets indexed past its end. A caller
    // can't tell a missing argument from a real 0.
    int int32At (const vq_networking::OSCMessage& message, int index)
    {
        return index < message.size() && message[index].isInt32() ? (int)message[index].getInt32() : 0;
    }

    // Works like int32At for text: a number sent where text belongs is not converted but reads as
    // empty.
    juce::String stringAt (const vq_networking::OSCMessage& message, int index)
    {
        return index < message.size() && message[index].isString() ? message[index].getString() : juce::String();
    }
} // namespace

//==============================================================================
MakeNoteMessage::MakeNoteMessage (int velocityToSend, int samplePositionToSend, int durationMsToSend)
    : vq_networking::OSCMessage (fixedAddress().getPattern(), (juce::int32)velocityToSend,
                                 (juce::int32)samplePositionToSend, (juce::int32)durationMsToSend)
    , velocity (velocityToSend)
    , samplePosition (samplePositionToSend)
    , durationMs (durationMsToSend)
{
}

const vq_networking::FixedAddress& MakeNoteMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/make-note");
    return address;
}

std::optional<MakeNoteMessage> MakeNoteMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // Both "/make-note/3" and "/make-notes" pass. The result is built with the plain fixed
    // address, so whatever followed the prefix is lost.
    if (!addressTextOf (message).startsWith ("/make-note"))
        return std::nullopt;

    // With the arguments 100 and 0 only, the velocity is 100, the position 0 and the missing
    // duration 0. No value is limited to a range, so a receiver may see a negative one or a
    // velocity above 127.
    return MakeNoteMessage (int32At (message, 0), int32At (message, 1), int32At (message, 2));
}

juce::Expression MakeNoteMessage::getSymbolValue (const juce::String& symbol) const
{
    if (symbol == "velocity")
        return juce::Expression ((double)velocity);

    if (symbol == "samplePosition")
        return juce::Expression ((double)samplePosition);

    if (symbol == "durationMs")
        return juce::Expression ((double)durationMs);

    // Names not handled above go to the base class, so a new symbol has to be tested before this
    // line.
    return vq_networking::OSCMessage::getSymbolValue (symbol);
}

//==============================================================================
SetAttributeMessage::SetAttributeMessage (const juce::String& attributeToSet, const juce::String& valueToSet)
    : vq_networking::OSCMessage (fixedAddress().getPattern(), attributeToSet, valueToSet)
    , attribute (attributeToSet)
    , value (valueToSet)
{
}

const vq_networking::FixedAddress& SetAttributeMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/set-attribute");
    return address;
}

std::optional<SetAttributeMessage> SetAttributeMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!addressTextOf (message).startsWith ("/set-attribute"))
        return std::nullopt;

    // A message without arguments still decodes, to an empty attribute name with an empty value;
    // receivers must be ready for that.
    return SetAttributeMessage (stringAt (message, 0), stringAt (message, 1));
}

//==============================================================================
IncrStepMessage::IncrStepMessage (int amountToMove)
    : vq_networking::OSCMessage (fixedAddress().getPattern(), (juce::int32)amountToMove)
    , amount (amountToMove)
{
}

const vq_networking::FixedAddress& IncrStepMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/steps-incr");
    return address;
}

std::optional<IncrStepMessage> IncrStepMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The whole text has to be equal here, unlike the prefix tests of other messages:
    // "/steps-incr/1" is refused.
    if (addressTextOf (message) != "/steps-incr")
        return std::nullopt;

    // A missing amount gives 0, and a negative one is passed on unchanged.
    return IncrStepMessage (int32At (message, 0));
}

//==============================================================================
GotoStepMessage::GotoStepMessage (int stepIndex)
    : vq_networking::OSCMessage (fixedAddress().getPattern(), (juce::int32)stepIndex)
    , index (stepIndex)
{
}

const vq_networking::FixedAddress& GotoStepMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/steps-goto");
    return address;
}

std::optional<GotoStepMessage> GotoStepMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (addressTextOf (message) != "/steps-goto")
        return std::nullopt;

    // The index isn't checked against a number of steps, as none is known here. A missing index or
    // a float gives 0, the same as a request for step 0.
    return GotoStepMessage (int32At (message, 0));
}

//==============================================================================
EnableMessage::EnableMessage()
    : vq_networking::OSCMessage (fixedAddress().getPattern())
{
}

const vq_networking::FixedAddress& EnableMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/enable");
    return address;
}

std::optional<EnableMessage> EnableMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!addressTextOf (message).startsWith ("/enable"))
        return std::nullopt;

    // Received arguments are dropped: the new message has none.
    return EnableMessage();
}

//==============================================================================
DisableMessage::DisableMessage()
    : vq_networking::OSCMessage (fixedAddress().getPattern())
{
}

const vq_networking::FixedAddress& DisableMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/disable");
    return address;
}

std::optional<DisableMessage> DisableMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // No text can begin with both "/enable" and "/disable", so the order in which a receiver tries
    // the two does not matter.
    if (!addressTextOf (message).startsWith ("/disable"))
        return std::nullopt;

    return DisableMessage();
}
} // namespace vq_touchfield
