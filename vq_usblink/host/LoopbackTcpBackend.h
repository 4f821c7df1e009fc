#pragma once

#include "vq_usblink/host/Backend.h"

namespace vq_usblink
{

/** Keeps one link to a phone app listening on this machine's loopback
    address at the app's port, and connects again about a second after that
    link closed: how a phone app run on the computer itself, or behind a port
    forward, is reached. */
class LoopbackTcpBackend : public Backend
{
public:
    explicit LoopbackTcpBackend (BackendContext context);
    ~LoopbackTcpBackend() override;

    void run() override;

    /** The transport word of its links. */
    static inline const juce::String transport{"tcp"};
};

} // namespace vq_usblink
