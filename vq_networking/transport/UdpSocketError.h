#pragma once

#include "vq_networking/messages/Address.h"

#include <juce_core/juce_core.h>

namespace vq_networking
{

/** What a UDP socket tells its owner about a failure; a value of kind none
    (with every other field empty) stands for success. */
struct UdpSocketError
{
    enum Kind : int
    {
        none = 0,
        bindError = 1,
        receiveError = 2,
        sendError = 3,
        socketClosed = 4
    };

    int kind = none;
    juce::String message;
    juce::Time time;
    int osError = 0;

    /** Kept beside the TCP error's field of the same name; a UDP socket leaves it empty. */
    Address address;
};

} // namespace vq_networking
