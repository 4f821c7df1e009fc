#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_touchfield
{
/** The action messages only a sampler engine takes, besides "/note-on" and
    "/note-off". */

/** "/choke": silence whatever the engine plays. Accepted only under exactly
    that address; arguments are not looked at. */
class ChokeMessage : public vq_networking::OSCMessage
{
public:
    ChokeMessage();

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<ChokeMessage> fromMessage (const vq_networking::OSCMessage& message);
};

/** "/set-sampler-macro": set one of the engine's macros. SEND elements compute
    the arguments, so either may arrive as an int32 or a float32: the index is
    rounded to the nearest integer (halves to the even one), the value taken as
    a float. Accepted under any address that begins with the word. */
class SetSamplerMacroMessage : public vq_networking::OSCMessage
{
public:
    SetSamplerMacroMessage (int macroIndex, float value);

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<SetSamplerMacroMessage> fromMessage (const vq_networking::OSCMessage& message);

    int macroIndex = 0;
    float value = 0.0f;
};
} // namespace vq_touchfield
