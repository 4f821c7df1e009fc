#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** A node message that is only its address. Derived classes name the address
    with a static `fixedAddress()`; any arguments a sender adds are ignored, so
    newer peers may add some without older ones refusing the message. */
template <typename Derived>
class ArgumentlessMessage : public OSCMessage
{
public:
    ArgumentlessMessage()
        : OSCMessage (Derived::fixedAddress().getPattern())
    {
    }

    static std::optional<Derived> fromMessage (const OSCMessage& message)
    {
        if (!Derived::fixedAddress().isMatchedBy (message))
            return std::nullopt;

        return Derived();
    }
};

/** "/getDefinition": asks a peer met for the first time who it is and where it runs; it answers with "/definition" and
 * "/peerContext". */
class GetDefinitionMessage : public ArgumentlessMessage<GetDefinitionMessage>
{
public:
    static const FixedAddress& fixedAddress()
    {
        static const FixedAddress address ("/getDefinition");
        return address;
    }
};

/** "/ping": asks a peer for a "/pong", so that others (phone apps) can tell whether it is alive. */
class PingMessage : public ArgumentlessMessage<PingMessage>
{
public:
    static const FixedAddress& fixedAddress()
    {
        static const FixedAddress address ("/ping");
        return address;
    }
};

/** "/pong": the answer to "/ping". */
class PongMessage : public ArgumentlessMessage<PongMessage>
{
public:
    static const FixedAddress& fixedAddress()
    {
        static const FixedAddress address ("/pong");
        return address;
    }
};

/** "/quit": sent to known peers when this peer leaves the network or changes room, so they drop it at once instead of
 * waiting for its announces to stop. */
class QuitMessage : public ArgumentlessMessage<QuitMessage>
{
public:
    static const FixedAddress& fixedAddress()
    {
        static const FixedAddress address ("/quit");
        return address;
    }
};

} // namespace vq_networking
