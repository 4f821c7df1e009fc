#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>
#include <vector>

namespace vq_touchfield
{

/** "/external-devices": the touch surfaces a bridge has attached, sent to the
    room's plug-ins so they can frame each one on the map. Five arguments per
    device: id (dashed lower-case UUID text), name, port name, width, height
    (0 while the surface has not told its size). No device, no argument. */
class ExternalDevicesMessage : public vq_networking::OSCMessage
{
public:
    struct Device
    {
        juce::Uuid id;
        juce::String name;
        juce::String model;
        int width = 0;
        int height = 0;

        bool operator== (const Device& other) const
        {
            return id == other.id && name == other.name && model == other.model && width == other.width &&
                   height == other.height;
        }
    };

    explicit ExternalDevicesMessage (std::vector<Device> devices);

    static constexpr const char* addressText = "/external-devices";

    /** Takes the message only under exactly this address, with whole groups of
        text, text, text, int, int, each led by a well-formed UUID; one bad
        group drops the whole message. */
    static std::optional<ExternalDevicesMessage> fromMessage (const vq_networking::OSCMessage& message);

    std::vector<Device> devices;
};

} // namespace vq_touchfield
