#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_touchfield::gl
{
/** A pair of shader sources for the room's peers: two strings, in the order
    the touch field gave them. */
class ShaderSourceMessage : public vq_networking::OSCMessage
{
public:
    static constexpr const char* addressText = "/shaderSource";

    ShaderSourceMessage (const juce::String& first, const juce::String& second);

    /** Exactly this address with two string arguments first; further arguments are ignored. */
    static std::optional<ShaderSourceMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::String first;
    juce::String second;
};
} // namespace vq_touchfield::gl
