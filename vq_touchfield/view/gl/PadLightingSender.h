#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <functional>

namespace vq_touchfield::gl
{
/** Keeps the connected peers (the phone apps) on the editor's look: every
    100 ms it writes the current look as text and sends "/padLighting" when the
    text changed since the last send, or when 19 ticks in a row went by without
    one (so every 2 s while nothing changes). Message thread. */
class PadLightingSender : private juce::Timer
{
public:
    using LookSource = std::function<PadLightingSettings()>;
    using Send = std::function<void (const juce::String& lookText)>;

    static constexpr int intervalMs = 100;
    static constexpr int unchangedTicksBeforeResend = 19;

    /** Sends through `send`, which `start` leaves untouched until the first tick. */
    PadLightingSender (LookSource currentLook, Send send);

    /** Sends to every connected peer of `peer` by TCP. */
    PadLightingSender (LookSource currentLook, vq_networking::Peer& peer);

    ~PadLightingSender() override;

    void start();
    void stop();

    /** One timer tick; returns whether it sent. */
    bool tick();

    /** A message to every peer this one knows with a TCP address, itself excluded. */
    static void sendToConnectedPeers (vq_networking::Peer& peer, const juce::String& lookText);

private:
    void timerCallback() override { tick(); }

    LookSource currentLook;
    Send send;
    juce::String lastSent;
    int ticksWithoutSend = 0;
    bool sentOnce = false;
};
} // namespace vq_touchfield::gl

#endif
