/*
 * Wraps a look's text as the single string argument of an OSC message, and recovers it from a
 * received one.
 */
#include "vq_touchfield/view/gl/PadLightingMessage.h"

namespace vq_touchfield::gl
{
PadLightingMessage::PadLightingMessage (const juce::String& lookText)
    : OSCMessage (juce::OSCAddressPattern (addressText), lookText)
    , text (lookText)
{
}

PadLightingMessage::PadLightingMessage (const PadLightingSettings& look)
    : PadLightingMessage (look.toString())
{
}
std::optional<PadLightingMessage> PadLightingMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The empty test must precede the access to the first argument. The text itself is not parsed
    // here, so any string is accepted.
    if (message.getAddressPattern().toString() != addressText || message.isEmpty() || !message[0].isString())
        return std::nullopt;

    return PadLightingMessage (message[0].getString());
}
} // namespace vq_touchfield::gl
