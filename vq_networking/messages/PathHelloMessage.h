#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/path-hello": the greeting that opens every TCP connection, naming the
    dialling peer and whether it comes through a USB relay. */
class PathHelloMessage : public OSCMessage
{
public:
    PathHelloMessage (const juce::Uuid& uuid, bool viaUsb);
    PathHelloMessage (const PathHelloMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    PathHelloMessage (PathHelloMessage&&) = default;
    PathHelloMessage& operator= (const PathHelloMessage&) = default;
    PathHelloMessage& operator= (PathHelloMessage&&) = default;
    ~PathHelloMessage() override = default;

    /** Needs a 16-byte blob and an int32 (whose lowest bit is viaUsb). */
    static std::optional<PathHelloMessage> fromMessage (const OSCMessage& message);

    juce::Uuid uuid;
    bool viaUsb = false;
};

} // namespace vq_networking
