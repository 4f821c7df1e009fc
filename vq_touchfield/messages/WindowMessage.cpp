/*
 * Builds a window request and reads one back from a received message, letting through just the two
 * known values, so a parsed request carries no other number.
 */
#include "vq_touchfield/messages/WindowMessage.h"

namespace vq_touchfield
{
WindowMessage::WindowMessage (int valueToSend)
    : OSCMessage (juce::OSCAddressPattern (addressText), (juce::int32)valueToSend)
    , value (valueToSend)
{
}

std::optional<WindowMessage> WindowMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The emptiness test must come before message[0], since a message without arguments has no
    // first element to inspect.
    if (message.getAddressPattern().toString() != addressText || message.isEmpty() || !message[0].isInt32())
        return std::nullopt;

    const auto value = (int)message[0].getInt32();

    if (value != show && value != hide)
        return std::nullopt;

    return WindowMessage (value);
}
} // namespace vq_touchfield
