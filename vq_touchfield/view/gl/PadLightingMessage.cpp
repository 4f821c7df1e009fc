#include "vq_touchfield/view/gl/PadLightingMessage.h"

namespace vq_touchfield::gl
{
PadLightingMessage::PadLightingMessage (const juce::String& lookText)
    : OSCMessage (juce::OSCAddressPattern (addressText), lookText)
{
}

PadLightingMessage::PadLightingMessage (const PadLightingParams& look)
    : PadLightingMessage (look.toString())
{
}
} // namespace vq_touchfield::gl
