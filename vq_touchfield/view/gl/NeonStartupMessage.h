#pragma once

#include "vq_networking/messages/OSCMessage.h"

namespace vq_touchfield::gl
{
/** "/neonStartup", no arguments: asks the room's renderers to play their
    start-up animation, sent when the dice lays out a new playground. */
class NeonStartupMessage : public vq_networking::OSCMessage
{
public:
    static constexpr const char* addressText = "/neonStartup";

    NeonStartupMessage()
        : OSCMessage (juce::OSCAddressPattern (addressText))
    {
    }
};
} // namespace vq_touchfield::gl
