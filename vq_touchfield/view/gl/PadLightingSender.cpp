/*
 * Polls a look source on a timer and passes its text on when it differs from the last one or a
 * resend is due. Construction starts nothing; start() does, and each tick may also be called
 * directly.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/PadLightingSender.h"

#include "vq_touchfield/view/gl/PadLightingMessage.h"

namespace vq_touchfield::gl
{
PadLightingSender::PadLightingSender (LookSource lookSource, Send sendFunction)
    : currentLook (std::move (lookSource))
    , send (std::move (sendFunction))
{
}

// The peer is captured by reference, so it must outlive this sender.
PadLightingSender::PadLightingSender (LookSource lookSource, vq_networking::Peer& peer)
    : PadLightingSender (std::move (lookSource),
                         [&peer] (const juce::String& text) { sendToConnectedPeers (peer, text); })
{
}

PadLightingSender::~PadLightingSender() { stopTimer(); }

void PadLightingSender::start() { startTimer (intervalMs); }

void PadLightingSender::stop() { stopTimer(); }

bool PadLightingSender::tick()
{
    const auto text = currentLook != nullptr ? currentLook().toString() : PadLightingSettings{}.toString();

    // Nineteen unchanged ticks are skipped and the twentieth sends, so a peer that joins later
    // gets the look within about 2 s.
    if (sentOnce && text == lastSent && ticksWithoutSend < unchangedTicksBeforeResend)
    {
        ++ticksWithoutSend;
        return false;
    }

    if (send != nullptr)
        send (text);

    lastSent = text;
    sentOnce = true;
    ticksWithoutSend = 0;
    return true;
}

void PadLightingSender::sendToConnectedPeers (vq_networking::Peer& peer, const juce::String& lookText)
{
    const PadLightingMessage message (lookText);

    for (const auto& [uuid, address] : peer.getPeerAddresses())
    {
        // Skips this peer itself, null ids and peers without a usable TCP port.
        if (uuid == peer.getUuid() || uuid.isNull() || address.tcpPort <= 0)
            continue;

        peer.sendTcp (PadLightingMessage (message), uuid);
    }
}
} // namespace vq_touchfield::gl

#endif
