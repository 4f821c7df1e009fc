/*
 * Sorts what the three sockets receive. Announces go to receiveAnnounce, greetings and room
 * previews to their own handlers, and other unicast and TCP messages to the listeners through
 * dispatch. Discovery and preview work is handed to callOnTimer with copies of what it needs.
 * Traffic times recorded here are what updatePaths later uses to judge each path.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/messages/AddressPatternMatcher.h"
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/AnnounceMessageV1.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/RoomPreviewMessage.h"
#include "vq_networking/messages/RoomPreviewRequestMessage.h"

namespace vq_networking
{

namespace
{
    const juce::OSCAddress& announceAddress()
    {
        static const juce::OSCAddress address ("/announce");
        return address;
    }
} // namespace

void Peer::receiveBroadcast (juce::MemoryBlock&& bytes, const Address& from)
{
    broadcastReceiveErrors = 0;

    // Announces repeat byte for byte, so a remembered one skips parsing; only the sender's host is
    // taken fresh.
    if (const auto* known = broadcastAnnounces.find (bytes))
    {
        receiveAnnounce (*known, from.host, false);
        return;
    }

    const auto message = OSCMessage::fromMemoryBlock (bytes);

    if (const auto announce = AnnounceMessage::fromMessage (message))
    {
        broadcastAnnounces.remember (bytes, *announce);
        receiveAnnounce (*announce, from.host, false);
        return;
    }

    if (addressPatternMatches (message.getAddressPattern(), announceAddress()) && message.size() == 2)
    {
        const auto older = AnnounceMessageV1::fromMessage (message);

        if (!older.has_value())
            return;

        // Taken now, because the callback may run later and would otherwise date the announce too
        // late.
        const auto arrival = nowMs();
        callOnTimer ([this, sender = older->uuid, host = from.host, udpPort = older->udpPort, arrival]
                     { handleOlderAnnounce (sender, host, udpPort, arrival); });
    }

    // Anything else on the announce port is not ours to hear.
}

void Peer::receiveUnicast (juce::MemoryBlock&& bytes, const Address& from)
{
    unicastReceiveErrors = 0;

    if (const auto* known = unicastAnnounces.find (bytes))
    {
        receiveAnnounce (*known, from.host, true);
        return;
    }

    const auto message = OSCMessage::fromMemoryBlock (bytes);

    if (const auto announce = AnnounceMessage::fromMessage (message))
    {
        unicastAnnounces.remember (bytes, *announce);
        receiveAnnounce (*announce, from.host, true);
        return;
    }

    // Reached only by messages that aren't announces. Announces must not count as traffic, or a
    // host that merely announces itself could become the carrier in updatePaths.
    noteTrafficFrom (from);
    dispatch (message, from, Protocol::UDP);
}

void Peer::receiveTcp (juce::MemoryBlock&& bytes, const Address& from)
{
    const auto message = OSCMessage::fromMemoryBlock (bytes);
    // Here greetings and preview messages count as traffic too, unlike announces over UDP.
    noteTrafficFrom (from);

    if (const auto hello = PathHelloMessage::fromMessage (message))
    {
        // A greeting without an identity, or with our own, must not create a path.
        if (!hello->uuid.isNull() && hello->uuid != uuid)
            notePathHello (*hello, from);

        if (getPeerUuidFromAddress (from, Protocol::TCP).isNull())
            noteUnknownTcp (from.host, hello->uuid);

        return;
    }

    if (const auto request = RoomPreviewRequestMessage::fromMessage (message))
    {
        // The answer goes to the port named in the request, as the sender's own port need not be
        // the one it listens on.
        callOnTimer ([this, replyTo = Address{from.host, request->tcpPort}, knownDigest = request->knownDigest]
                     { answerRoomPreviewRequest (replyTo, knownDigest); });
        return;
    }

    if (const auto preview = RoomPreviewMessage::fromMessage (message))
    {
        callOnTimer ([this, reply = *preview] { receiveRoomPreview (reply); });
        return;
    }

    // An ordinary message names no sender, so an unknown one is noted with a null id, where a
    // greeting passes on the id it claims.
    if (getPeerUuidFromAddress (from, Protocol::TCP).isNull())
        noteUnknownTcp (from.host, juce::Uuid::null());

    dispatch (message, from, Protocol::TCP);
}

void Peer::dispatch (const OSCMessage& message, const Address& from, Protocol protocol)
{
    oscMessageListeners.call ([&] (OSCMessageListener& listener) { listener.handleMessage (message, from, protocol); });
}

void Peer::noteTrafficFrom (const Address& from)
{
    const auto now = nowMs();
    const std::lock_guard<std::mutex> sl (trafficLock);
    auto& heard = trafficHeard[from];
    // Keeps the newest time even if the wall clock steps back or two threads record out of order.
    heard = std::max (heard, now);
}

void Peer::noteUnknownTcp (const juce::String& host, const juce::Uuid& claimedUuid)
{
    // Only our own injected messages come without a host (before our own announce
    // came back); they are no stranger reaching us.
    if (host.isEmpty())
        return;

    const auto arrival = nowMs();
    callOnTimer ([this, host, claimedUuid, arrival] { discoveryLog.noteTcpSender (host, claimedUuid, arrival); });
}

} // namespace vq_networking
