#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_touchfield
{
/** "/window": the plug-in editor asks a bridge to show (0) or hide (1) its
    window. One int32; any other form is no request. */
class WindowMessage : public vq_networking::OSCMessage
{
public:
    static constexpr int show = 0;
    static constexpr int hide = 1;

    explicit WindowMessage (int valueToSend);

    static constexpr const char* addressText = "/window";

    /** Exactly this address, and a first argument that is the int32 0 or 1;
        further arguments are ignored. */
    static std::optional<WindowMessage> fromMessage (const vq_networking::OSCMessage& message);

    int value = show;
};
} // namespace vq_touchfield
