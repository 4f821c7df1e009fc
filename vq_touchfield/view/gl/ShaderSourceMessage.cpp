/*
 * Carries two shader sources as one OSC message: the constructor hands both strings to the base as
 * arguments and keeps them as fields, and fromMessage turns a received message back into such a
 * pair.
 */
#include "vq_touchfield/view/gl/ShaderSourceMessage.h"

namespace vq_touchfield::gl
{
ShaderSourceMessage::ShaderSourceMessage (const juce::String& firstSource, const juce::String& secondSource)
    : OSCMessage (juce::OSCAddressPattern (addressText), firstSource, secondSource)
    , first (firstSource)
    , second (secondSource)
{
}

std::optional<ShaderSourceMessage> ShaderSourceMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The size test stands before the indexing, so a message with fewer than two arguments gives
    // nullopt without argument 0 or 1 being read.
    if (message.getAddressPattern().toString() != addressText || message.size() < 2 || !message[0].isString() ||
        !message[1].isString())
        return std::nullopt;

    return ShaderSourceMessage (message[0].getString(), message[1].getString());
}
} // namespace vq_touchfield::gl
