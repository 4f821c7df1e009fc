#pragma once

#include "vq_networking/messages/Address.h"

#include <cstdint>

namespace vq_networking
{

/** What went wrong with one TCP operation. A default-made value is what a
    successful send reports. */
struct TcpSocketError
{
    enum class Kind : std::int32_t
    {
        none = 0,
        listenFailed = 1,
        connectFailed = 2,
        writeFailed = 3,
        readFailed = 4,
        connectionLost = 5,
        dropped = 6,
        tooManyConnections = 7,
        expired = 8
    };

    Kind kind = Kind::none;
    juce::String message;
    juce::Time time;
    int osError = 0;
    Address address;

    TcpSocketError() = default;

    /** Stamped with the current wall-clock time. */
    TcpSocketError (Kind k, juce::String text, int errorNumber, Address where)
        : kind (k)
        , message (std::move (text))
        , time (juce::Time::getCurrentTime())
        , osError (errorNumber)
        , address (std::move (where))
    {
    }
};

} // namespace vq_networking
