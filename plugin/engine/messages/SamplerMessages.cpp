/*
 * Builds and recognises two sampler control messages. The constructors put an address and
 * arguments into an OSC message, and the fromMessage functions turn a received generic message
 * back into the typed one, or give nothing when address or arguments do not fit.
 */
#include "plugin/engine/messages/SamplerMessages.h"

#include <cmath>
#include <limits>

namespace
{
const juce::String chokeAddress{"/choke"};
const juce::String setSamplerMacroAddress{"/set-sampler-macro"};

std::optional<float> numberArgument (const juce::OSCArgument& argument)
{
    if (argument.isFloat32())
        return argument.getFloat32();

    if (argument.isInt32())
        return (float)argument.getInt32();

    return std::nullopt;
}

int roundedToEven (float value)
{
    // nearbyint rounds halves to the even neighbour in the default rounding mode;
    // values beyond the int range (or not numbers) must not reach a conversion.
    const auto rounded = std::nearbyint ((double)value);

    // The negated comparison also catches NaN, which fails every ordered comparison; NaN then
    // becomes 0 and large negative values the lowest int.
    if (!(rounded >= (double)std::numeric_limits<int>::min()))
        return std::isnan (rounded) ? 0 : std::numeric_limits<int>::min();

    if (rounded > (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int)rounded;
}
} // namespace

ChokeMessage::ChokeMessage()
    : OSCMessage (juce::OSCAddressPattern (chokeAddress))
{
}

std::optional<ChokeMessage> ChokeMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (message.getAddressPattern().toString() != chokeAddress)
        return std::nullopt;

    return ChokeMessage();
}

SetSamplerMacroMessage::SetSamplerMacroMessage (int macroIndexToUse, float valueToUse)
    : OSCMessage (juce::OSCAddressPattern (setSamplerMacroAddress), (juce::int32)macroIndexToUse, valueToUse)
    , macroIndex (macroIndexToUse)
    , value (valueToUse)
{
}

std::optional<SetSamplerMacroMessage> SetSamplerMacroMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The size test must come before message[0] and message[1] are read. Further arguments are
    // ignored.
    if (!message.getAddressPattern().toString().startsWith (setSamplerMacroAddress) || message.size() < 2)
        return std::nullopt;

    const auto index = numberArgument (message[0]);
    const auto value = numberArgument (message[1]);

    if (!index || !value)
        return std::nullopt;

    // A float index of 2.5 becomes 2 and 3.5 becomes 4, while an int32 index passes through float
    // first.
    return SetSamplerMacroMessage (roundedToEven (*index), *value);
}
