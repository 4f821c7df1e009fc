#pragma once

#include "vq_networking/messages/OSCMessage.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <optional>

namespace vq_touchfield::gl
{
/** "/padLighting": the editor's current look in its text form, one string, so
    that the phone apps draw their pads with the same look. */
class PadLightingMessage : public vq_networking::OSCMessage
{
public:
    static constexpr const char* addressText = "/padLighting";

    explicit PadLightingMessage (const juce::String& lookText);
    explicit PadLightingMessage (const PadLightingSettings& look);

    /** Exactly this address with a string first argument; further arguments are ignored. */
    static std::optional<PadLightingMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::String text;
};
} // namespace vq_touchfield::gl
