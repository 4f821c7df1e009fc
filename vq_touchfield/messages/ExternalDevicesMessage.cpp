/*
 * Turns a list of devices into one flat run of OSC arguments and back. The constructor writes five
 * arguments per device in a fixed order, and fromMessage walks the same groups, checking the kinds
 * in each before it reads their values. A decoded message is built through that same constructor,
 * so its arguments and its devices field agree.
 */
#include "vq_touchfield/messages/ExternalDevicesMessage.h"

namespace vq_touchfield
{

namespace
{
    constexpr int argumentsPerDevice = 5;

    // Reads up to index first + 4 without looking at the size, so the caller must know that the
    // whole group is there.
    bool isGroupAt (const vq_networking::OSCMessage& message, int first)
    {
        return message[first].isString() && message[first + 1].isString() && message[first + 2].isString() &&
               message[first + 3].isInt32() && message[first + 4].isInt32();
    }

    // juce::Uuid reads any text, keeping what hex digits it finds; only a text
    // that is already the dashed form names a device.
    std::optional<juce::Uuid> uuidOf (const juce::String& text)
    {
        const juce::Uuid id (text);

        // Only the received text is lowered, as toDashedString gives lower case: an upper-case id
        // passes, one without dashes does not.
        if (id.toDashedString() != text.toLowerCase())
            return std::nullopt;

        return id;
    }
} // namespace

ExternalDevicesMessage::ExternalDevicesMessage (std::vector<Device> devicesToSend)
    : vq_networking::OSCMessage (juce::OSCAddressPattern (addressText))
    , devices (std::move (devicesToSend))
{
    for (const auto& device : devices)
    {
        addString (device.id.toDashedString());
        addString (device.name);
        addString (device.model);
        addInt32 ((juce::int32)device.width);
        addInt32 ((juce::int32)device.height);
    }
}

std::optional<ExternalDevicesMessage> ExternalDevicesMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (message.getAddressPattern().toString() != addressText)
        return std::nullopt;

    // Seven arguments leave a remainder of 2 and are refused; none at all leaves 0 and gives an
    // empty list.
    if (message.size() % argumentsPerDevice != 0)
        return std::nullopt;

    std::vector<Device> devices;
    devices.reserve ((size_t)(message.size() / argumentsPerDevice));

    for (int first = 0; first < message.size(); first += argumentsPerDevice)
    {
        if (!isGroupAt (message, first))
            return std::nullopt;

        const auto id = uuidOf (message[first].getString());

        if (!id.has_value())
            return std::nullopt;

        devices.push_back ({*id, message[first + 1].getString(), message[first + 2].getString(),
                            (int)message[first + 3].getInt32(), (int)message[first + 4].getInt32()});
    }

    return ExternalDevicesMessage (std::move (devices));
}

} // namespace vq_touchfield
