/*
 * Defines two messages with fixed addresses, one without arguments and one with an index and a
 * value. Each fromMessage checks a received message and builds a new one from what it read, so
 * surplus arguments are not carried over.
 */
#include "vq_touchfield/messages/EngineMessages.h"

#include <cmath>
#include <limits>

namespace vq_touchfield
{
namespace
{
    bool isNumber (const juce::OSCArgument& argument) { return argument.isInt32() || argument.isFloat32(); }

    float floatOf (const juce::OSCArgument& argument)
    {
        return argument.isInt32() ? (float)argument.getInt32() : argument.getFloat32();
    }

    /** Nearest integer, halves to the even neighbour; a value beyond the int
        range (or not a number) must not reach a plain conversion, whose result
        would be undefined. */
    int roundedIndex (float value)
    {
        // Must come first: comparisons with NaN are false, so it would slip past both limits to
        // the cast.
        if (std::isnan (value))
            return 0;

        // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The limits are compared as
        // double, which holds them exactly; a float cannot represent 2147483647.
        const auto rounded = std::nearbyint ((double)value);

        if (rounded >= (double)std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();

        if (rounded <= (double)std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();

        return (int)rounded;
    }
} // namespace

ChokeMessage::ChokeMessage()
    : vq_networking::OSCMessage (fixedAddress().getPattern())
{
}

const vq_networking::FixedAddress& ChokeMessage::fixedAddress()
{
    // Built at the first call and shared by later ones.
    static const vq_networking::FixedAddress address ("/choke");
    return address;
}

std::optional<ChokeMessage> ChokeMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (message.getAddressPattern().toString() != "/choke")
        return std::nullopt;

    return ChokeMessage();
}

//==============================================================================
SetSamplerMacroMessage::SetSamplerMacroMessage (int macroIndexToSet, float valueToSet)
    : vq_networking::OSCMessage (fixedAddress().getPattern(), (juce::int32)macroIndexToSet, valueToSet)
    , macroIndex (macroIndexToSet)
    , value (valueToSet)
{
}

const vq_networking::FixedAddress& SetSamplerMacroMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/set-sampler-macro");
    return address;
}

std::optional<SetSamplerMacroMessage> SetSamplerMacroMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The size is tested before the arguments are indexed below.
    if (!message.getAddressPattern().toString().startsWith ("/set-sampler-macro") || message.size() < 2)
        return std::nullopt;

    if (!isNumber (message[0]) || !isNumber (message[1]))
        return std::nullopt;

    // Either argument may be an int or a float: 2.0 and 1 give macro 2 with value 1.0. Only the
    // index is rounded; the value gets no range check here.
    return SetSamplerMacroMessage (roundedIndex (floatOf (message[0])), floatOf (message[1]));
}
} // namespace vq_touchfield
