#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

/** "/choke": fades out every voice of the sound source that receives it. */
class ChokeMessage : public vq_networking::OSCMessage
{
public:
    ChokeMessage();

    /** Accepts exactly the address "/choke"; arguments are not looked at. */
    static std::optional<ChokeMessage> fromMessage (const vq_networking::OSCMessage& message);
};

/** "/set-sampler-macro": int32 macro number (the engine acts on 1..8), then
    float32 value. */
class SetSamplerMacroMessage : public vq_networking::OSCMessage
{
public:
    SetSamplerMacroMessage (int macroIndex, float value);

    /** Accepts an address that begins with "/set-sampler-macro" and at least
        two leading arguments that are each an int32 or a float32. The macro
        number is the first rounded to the nearest integer (halves to even),
        the value the second as a float. */
    static std::optional<SetSamplerMacroMessage> fromMessage (const vq_networking::OSCMessage& message);

    int macroIndex = 0;
    float value = 0.0f;
};
