#pragma once

#include "vq_networking/diagnostics/DiscoveryLog.h"
#include "vq_networking/messages/Address.h"
#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/PeerContext.h"
#include "vq_networking/messages/PeerDefinition.h"
#include "vq_networking/messages/RecentAnnounces.h"
#include "vq_networking/peer/LockedListenerList.h"
#include "vq_networking/peer/PeerAddress.h"
#include "vq_networking/peer/PeerPath.h"
#include "vq_networking/peer/RoomDirectory.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_networking/peer/UuidOrder.h"
#include "vq_networking/transport/LocalInterface.h"
#include "vq_networking/transport/TcpSocketError.h"
#include "vq_networking/transport/UdpSocketError.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace vq_networking
{

class AnnounceMessage;
class DefinitionMessage;
class DiagnosticReport;
class GetDefinitionMessage;
class PathHelloMessage;
class PeerContextMessage;
class PingMessage;
class QuitMessage;
class RoomPreviewMessage;
class TcpSocket;
class UdpSocket;

/** The one network node of a process: finds the other peers of its room, keeps
    their tables, and sends and receives typed messages over its three sockets
    (the broadcast UDP socket on the announce port, its own unicast UDP socket and
    its TCP socket).

    Threads: construction, connect(), disconnect(), the timers and everything posted
    with callOnTimer run on the message thread, which alone writes peerDefinitions,
    peerContexts, lastAnnounceHeard, lastDirectAnnounce, the room tables and the
    discovery log. peerAddresses, routes, trafficHeard and the interface cache have
    locks of their own because the socket threads read them. Received messages are
    dispatched on the socket thread that received them.

    A derived class must call disconnect() at the start of its destructor, so that
    no socket thread calls its overrides once it is being torn down. */
class Peer : public TimerCallbackCaller
{
public:
    enum class Protocol : int
    {
        TCP = 0,
        UDP = 1
    };

    using SocketError = std::variant<UdpSocketError, TcpSocketError>;

    struct PeerRoutes
    {
        int udpPort = -1;
        int tcpPort = -1;
        std::vector<PeerPath> paths; // at most one per host, in the order first heard
        juce::String carrierHost;
        int64_t carrierHeardMs = 0;
        bool carrierSilenceReported = false;
    };

    struct HelloRecord
    {
        juce::Uuid peer = juce::Uuid::null();
        juce::String host;
        int port = -1;
        bool usb = false;
        bool viaUsb = false;
        int64_t heardMs = 0;
    };

    struct RoomPreview
    {
        int room = 0;
        uint64_t digest = 0;
        juce::Uuid from = juce::Uuid::null();
        juce::ValueTree tree;
    };

    struct RoomWatch
    {
        juce::Uuid lastAsked = juce::Uuid::null(); // the occupant that got this room's last request
        bool hasAsked = false;
    };

    //==============================================================================
    /** Offered every received message with the address it came from and its transport. */
    class OSCMessageListener
    {
    public:
        using Callback = std::function<void (const OSCMessage&, const Address&, Protocol)>;

        explicit OSCMessageListener (Callback callbackToUse = {});
        virtual ~OSCMessageListener() = default;

        void setMessageCallback (Callback newCallback);
        void handleMessage (const OSCMessage& message, const Address& from, Protocol protocol);

    private:
        std::recursive_mutex callbackLock; // setMessageCallback may race a network thread's call
        Callback callback;

        JUCE_DECLARE_NON_COPYABLE (OSCMessageListener)
    };

    /** Calls its callback for each received message that decodes as Msg, with the
        sender's UUID (null when the sender cannot be placed). */
    template <typename Msg>
    class OSCMessageListenerT : public OSCMessageListener
    {
    public:
        using TypedCallback = std::function<void (const Msg&, const juce::Uuid&)>;

        OSCMessageListenerT (const Peer& peerToUse, TypedCallback typedCallbackToUse = {})
            : peer (peerToUse)
            , typedCallback (std::move (typedCallbackToUse))
        {
            setMessageCallback ([this] (const OSCMessage& message, const Address& from, Protocol protocol)
                                { handleTyped (message, from, protocol); });
        }

        void setCallback (TypedCallback newCallback)
        {
            const std::lock_guard<std::recursive_mutex> sl (typedLock);
            typedCallback = std::move (newCallback);
        }

    private:
        void handleTyped (const OSCMessage& message, const Address& from, Protocol protocol)
        {
            auto decoded = Msg::fromMessage (message);

            if (!decoded.has_value())
                return;

            const auto sender = peer.getPeerUuidFromAddress (from, protocol);

            const std::lock_guard<std::recursive_mutex> sl (typedLock);

            if (typedCallback)
                typedCallback (*decoded, sender);
        }

        const Peer& peer;
        std::recursive_mutex typedLock;
        TypedCallback typedCallback;
    };

    class PeerConnectedListener
    {
    public:
        virtual ~PeerConnectedListener() = default;
        virtual void onPeerConnected (const juce::Uuid& peer, const PeerDefinition& definition) = 0;
    };

    class PeerDisconnectedListener
    {
    public:
        virtual ~PeerDisconnectedListener() = default;
        virtual void onPeerDisconnected (const juce::Uuid& peer) = 0;
    };

    class PeerPathChangedListener
    {
    public:
        virtual ~PeerPathChangedListener() = default;
        virtual void onPeerPathChanged (const juce::Uuid&, const PeerPath&) {}
        virtual void onPeerMessagesMayBeLost (const juce::Uuid& peer) = 0;
    };

    class RoomsListener
    {
    public:
        virtual ~RoomsListener() = default;
        virtual void onRoomsChanged() = 0;
    };

    /** Where the peer reads the time: wall-clock milliseconds since 1970 for every
        heard-at time, and the framework's monotonic millisecond counter for the
        interface cache and the rebind waits. Tests replace it to step through
        the timings without waiting for them. Both are read from any thread. */
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual int64_t wallMs() const = 0;
        virtual juce::uint32 counterMs() const = 0;
    };

    //==============================================================================
    /** Builds the node offline: a new UUID, room 1, sockets created but not bound,
        maintenance timers stopped. */
    Peer();
    virtual ~Peer();

protected:
    /** The same under a UUID of the caller's choosing: tests that rank peers by
        their UUIDs need their own to lie between the ones they make up. */
    explicit Peer (const juce::Uuid& ownUuid);

public:
    virtual PeerDefinition getPeerDefinition() const = 0;
    virtual PeerContext getPeerContext() const = 0;
    virtual void onRoomChanged (int oldRoom, int newRoom);
    virtual juce::ValueTree makeRoomPreviewContent() const;
    virtual void onMulticastError();

    /** Adds "network/peers.txt" and "network/tcp-stats.txt"; overrides add their own
        entries and call this one. Message thread. */
    virtual void addDiagnostics (DiagnosticReport& report);

    /** The UDP port on which every peer announces itself and listens for others. */
    static int getBroadcastPort();

    /** How long the broadcast socket's thread rests after reading a batch of
        announces: below the 33 ms tick that handles them, and short enough
        that the announces of a full network (16 rooms of 16) fit in the
        socket's buffer meanwhile. */
    static constexpr int broadcastReceiveRestMs = 30;

    /** Takes the node online: binds the sockets and starts the maintenance timers.
        A connected peer is disconnected first. Message thread. */
    void connect();

    /** Leaves the network: says "/quit" to every known peer and closes the sockets.
        Does nothing while offline. Message thread. */
    void disconnect();

    bool isConnected() const noexcept { return connected; }

    /** Replaces the clock (nullptr restores the system's). Only while offline:
        socket threads read the clock without a lock once connected. Message thread. */
    void setClock (std::shared_ptr<const Clock> newClock);

    const juce::Uuid& getUuid() const noexcept { return uuid; }
    int getRoom() const noexcept { return room.load(); }

    /** Moves to another room (clamped to 1 to 16). Message thread. */
    void setRoom (int newRoom);

    /** True only while a room change forgets the old room's peers, so disconnect
        listeners can tell a move from a departure. Message thread. */
    bool isChangingRoom() const noexcept { return changingRoom; }

    /** Drops every peer this one knows. Message thread. */
    void forgetEveryone();

    /** The ports this peer announces; -1 while not bound. */
    int getUdpPort() const;
    int getTcpPort() const;

    //==============================================================================
    /** Sends one message to one peer by TCP (to itself through its own receive path).
        A null, unknown or TCP-less destination drops the message. Any thread. */
    void sendTcp (OSCMessage&& message, const juce::Uuid& to);

    /** Queues encoded bytes as one TCP frame; maxWaitMs > 0 is how long the message
        may wait for its connection before it is not worth sending. Any thread. */
    void sendTcpBytes (juce::MemoryBlock&& bytes, const Address& to, double maxWaitMs);

    /** Delivers a message to this peer's own listeners as if it had come from `as`
        over TCP. Any thread. */
    void sendToSelf (OSCMessage&& message, const Address& as);

    /** Sends one message to every peer with an address, this one included. Any thread. */
    void sendTcpToAll (OSCMessage&& message);

    /** How long a message may wait for its connection: a note-on that cannot leave
        soon is stale, anything else waits as long as it takes (0). */
    static double getMaxWaitMs (const OSCMessage& message);

    /** Announces this peer to everyone now. Message thread. */
    void sendAnnounce();

    /** The peer reached at that address by that transport, or the null UUID. Any thread. */
    juce::Uuid getPeerUuidFromAddress (const Address& from, Protocol protocol) const;

    //==============================================================================
    std::map<juce::Uuid, PeerAddress, UuidLess> getPeerAddresses() const;

    /** The known peers of this room (placeholders included). Message thread. */
    const std::map<juce::Uuid, PeerDefinition, UuidLess>& getPeerDefinitions() const noexcept
    {
        return peerDefinitions;
    }

    /** The stored context, or an empty one. Message thread. */
    PeerContext getPeerContextForUuid (const juce::Uuid& peer) const;

    /** The host of the path the peer is reached by now, empty when none; read
        under the address lock. Any thread. */
    juce::String getActivePathName (const juce::Uuid& peer) const;

    /** A copy of the peer's known paths, taken under the path lock. Any thread. */
    std::vector<PeerPath> getKnownPaths (const juce::Uuid& peer) const;

    /** The latest of the peer's last announce and the traffic from its addresses; -1 when its
        announce was never heard. Message thread. */
    int64_t getLastSeen (const juce::Uuid& peer) const;

    /** When a unicast UDP or TCP message last came from that address. */
    std::optional<int64_t> getLastTrafficFrom (const Address& from) const;

    /** Message thread. */
    const DiscoveryLog& getDiscoveryLog() const noexcept { return discoveryLog; }

    /** True once this peer has heard its own announce come back. */
    bool hasHeardOwnAnnounce() const noexcept { return heardOwnAnnounce.load(); }

    //==============================================================================
    void addOSCMessageListener (OSCMessageListener* listener) { oscMessageListeners.add (listener); }
    void removeOSCMessageListener (OSCMessageListener* listener) { oscMessageListeners.remove (listener); }
    void addPeerConnectedListener (PeerConnectedListener* listener) { peerConnectedListeners.add (listener); }
    void removePeerConnectedListener (PeerConnectedListener* listener) { peerConnectedListeners.remove (listener); }
    void addPeerDisconnectedListener (PeerDisconnectedListener* listener) { peerDisconnectedListeners.add (listener); }
    void removePeerDisconnectedListener (PeerDisconnectedListener* listener)
    {
        peerDisconnectedListeners.remove (listener);
    }
    void addPeerPathChangedListener (PeerPathChangedListener* listener) { pathChangedListeners.add (listener); }
    void removePeerPathChangedListener (PeerPathChangedListener* listener) { pathChangedListeners.remove (listener); }
    void addRoomsListener (RoomsListener* listener) { roomsListeners.add (listener); }
    void removeRoomsListener (RoomsListener* listener) { roomsListeners.remove (listener); }

    //==============================================================================
    /** Who is in a room as this peer sees it. Message thread. */
    std::vector<juce::Uuid> getRoomOccupants (int roomToList) const;

    /** Tells the rooms listeners when the occupancy of rooms 1 to 16 changed. Message thread. */
    void checkRoomsChanged();
    void notifyRoomsListeners();

    /** This peer's own room preview: its room, the peers of its room and its content. Message thread. */
    juce::ValueTree makeRoomPreview() const;

    /** The latest preview received from each other room. Message thread. */
    const std::map<int, RoomPreview>& getRoomPreviews() const noexcept { return roomPreviews; }

    /** While on, asks one occupant of every other room for its preview every 2000 ms. Message thread. */
    void setWatchingRooms (bool shouldWatch);
    void askRoomsForPreviews();

    /** True when the remote host lies on a local USB tethering or link-local network. Any thread. */
    bool isUsbPathTo (const juce::String& host);

    /** Called with every socket error, on the thread that reports it; must stay callable. */
    std::function<void (const SocketError&)> onSocketError = [] (const SocketError&) {};

protected:
    //==============================================================================
    // Receive paths, called by the sockets' threads with each payload and its sender.
    void receiveBroadcast (juce::MemoryBlock&& bytes, const Address& from);
    void receiveUnicast (juce::MemoryBlock&& bytes, const Address& from);
    void receiveTcp (juce::MemoryBlock&& bytes, const Address& from);

    void noteTrafficFrom (const Address& from);
    void noteUnknownTcp (const juce::String& host, const juce::Uuid& claimedUuid);

    /** The bytes that open every outgoing TCP connection: our "/path-hello". */
    juce::MemoryBlock makeGreeting (const Address& to);

    void handleSocketError (const SocketError& error, std::atomic<int>* receiveFailures);

    //==============================================================================
    // Discovery (message thread unless said otherwise).
    void receiveAnnounce (const AnnounceMessage& announce, const juce::String& host, bool direct);
    void handleAnnounce (const juce::Uuid& from, const juce::String& host, int udpPort, int tcpPort, int announcedRoom,
                         bool direct, int64_t nowMs);
    void handleOlderAnnounce (const juce::Uuid& from, const juce::String& host, int udpPort, int64_t nowMs);

    // Announces heard and not handled yet, by what they say, with the time the
    // latest of them was heard: every peer announces every 300 ms on each path,
    // so while the message thread is busy the same announce heard again only
    // moves the waiting one's time on (and counts in the discovery log when
    // it is handled). Under waitingAnnouncesLock.
    struct HeardAnnounce
    {
        juce::Uuid from;
        juce::String host;
        int udpPort = 0, tcpPort = 0, room = 0;
        bool direct = false;

        bool operator<(const HeardAnnounce& other) const
        {
            if (from != other.from)
                return UuidLess() (from, other.from);

            return std::tie (host, udpPort, tcpPort, room, direct) <
                   std::tie (other.host, other.udpPort, other.tcpPort, other.room, other.direct);
        }
    };

    struct WaitingAnnounce
    {
        int64_t heardAt = 0; // the latest
        int repeats = 0;     // heard again while it waited
    };

    std::mutex waitingAnnouncesLock;
    std::map<HeardAnnounce, WaitingAnnounce> waitingAnnounces;
    void noteAnnounceHeard (const juce::Uuid& from, const juce::String& host, int announcedRoom, bool noRoom,
                            int64_t nowMs, bool direct);
    void requestDefinition (const juce::Uuid& from);

    // The announce a peer met for the first time gets at once; one for all
    // the peers met in the same tick. Message thread.
    void announceToPeersMet();
    bool announceToPeersMetQueued = false;

    /** Drops every other known peer whose routes hold that host with one of those
        ports: the announcer has taken its place. Message thread. */
    void dropPeersReplacedBy (const juce::Uuid& from, const juce::String& host, int udpPort, int tcpPort);

    /** Sends a request by TCP and waits for one reply from that peer or the time-out,
        whichever comes first; exactly one of onReply (on the receiving thread) and
        onTimeout (on the message thread) runs. Message thread. */
    template <typename Request, typename Reply>
    void sendOSCRequest (Request&& request, const juce::Uuid& to,
                         std::function<void (const Reply&, const juce::Uuid&)> onReply, int timeoutMs,
                         std::function<void()> onTimeout)
    {
        auto pending = std::make_shared<std::atomic<bool>> (true);
        auto listener = std::make_shared<OSCMessageListener>();
        auto* rawListener = listener.get();

        listener->setMessageCallback (
            [this, to, pending, rawListener, onReply] (const OSCMessage& message, const Address& from,
                                                       Protocol protocol)
            {
                const auto reply = Reply::fromMessage (message);

                if (!reply.has_value() || getPeerUuidFromAddress (from, protocol) != to)
                    return;

                if (!pending->exchange (false))
                    return;

                oscMessageListeners.remove (rawListener);

                if (onReply)
                    onReply (*reply, to);
            });

        startOneShotTimer (timeoutMs,
                           [this, pending, listener, onTimeout]
                           {
                               // Also waits for a reply being handled right now, so the
                               // listener is never freed while it runs.
                               oscMessageListeners.remove (listener.get());

                               if (pending->exchange (false) && onTimeout)
                                   onTimeout();
                           });

        oscMessageListeners.add (rawListener);
        sendTcp (std::forward<Request> (request), to);
    }
    void handleDefinitionReply (const DefinitionMessage& reply, const juce::Uuid& from);
    void dropQueuedMessagesFor (const juce::Uuid& peer);
    void dropPeer (const juce::Uuid& peer);
    void forgetPeer (const juce::Uuid& peer);
    bool areSocketsUsable() const;
    juce::MemoryBlock makeOwnAnnounce() const;

    //==============================================================================
    // Paths.
    void notePathHello (const PathHelloMessage& hello, const Address& from);
    void notePathFromAnnounce (const juce::Uuid& from, const juce::String& host, int64_t nowMs);
    void updatePaths (const juce::Uuid& peer, int64_t nowMs);
    void chooseActivePath (const juce::Uuid& peer, PeerRoutes& peerRoutes, int64_t nowMs);
    // Once the carrier is up to date: reports a carrier path gone quiet.
    void checkCarrierSilence (const juce::Uuid& peer, PeerRoutes& peerRoutes, int64_t nowMs);
    void forgetPaths (const juce::Uuid& peer);

    //==============================================================================
    // Sockets and upkeep.
    void bindSockets (int preferredUdpPort, int preferredTcpPort);
    static void releasePortClaim (int& claim);
    void runCleanupTick();
    void runPathCheckTick();
    void runWatchdogTick();
    void runMulticastTest();

    /** Stops the five maintenance timers while staying connected, so that a test can
        call their ticks itself, at the times its clock says. Message thread. */
    void stopMaintenanceTimers();
    std::optional<std::pair<juce::String, bool>> findRebindReason() const;
    void removePeerAfterSilence (const juce::Uuid& peer);

    void startOneShotTimer (int intervalMs, std::function<void()> callback);
    void cancelOneShotTimers();

    // Rooms and previews.
    void answerRoomPreviewRequest (const Address& replyTo, uint64_t knownDigest);
    void receiveRoomPreview (const RoomPreviewMessage& preview);

    int64_t nowMs() const;
    juce::uint32 counterMs() const;

    /** The most peers this one keeps at a time: strangers beyond it are not met, so
        forged announces cannot grow the tables without end. */
    static constexpr size_t maxKnownPeers = 256;

private:
    class AnnounceSendTimer;
    class MulticastTestTimer;
    class DisconnectedPeersCleanupTimer;
    class PathCheckTimer;
    class NetworkWatchdogTimer;
    class RoomPreviewTimer;
    class OneShotTimer;

    void handleQuit (const juce::Uuid& sender);
    void receiveDefinitionRequest (const Address& from, Protocol protocol);
    void answerDefinitionRequestsNowPlaced (int64_t now);
    void handleGetDefinition (const juce::Uuid& sender);
    void handlePeerContext (const PeerContext& context, const juce::Uuid& sender);
    void handlePing (const juce::Uuid& sender);
    void dispatch (const OSCMessage& message, const Address& from, Protocol protocol);
    void sayQuitToKnownPeers();

    static constexpr int quitDeliveryWaitMs = 1000;

    //==============================================================================
    std::atomic<bool> heardOwnAnnounce{false};
    bool connected = false;
    std::atomic<int> room{1};
    bool changingRoom = false;

    RoomDirectory roomDirectory;
    DiscoveryLog discoveryLog;
    std::map<int, RoomPreview> roomPreviews;
    std::map<int, RoomWatch> roomWatches;
    uint64_t ownPreviewDigest = 0;
    std::map<int, std::vector<juce::Uuid>> roomOccupancy;
    std::map<juce::Uuid, PeerDefinition, UuidLess> peerDefinitions;
    std::map<juce::Uuid, PeerContext, UuidLess> peerContexts;
    std::map<juce::Uuid, int64_t, UuidLess> lastAnnounceHeard;
    std::map<juce::Uuid, int64_t, UuidLess> lastDirectAnnounce;
    LockedListenerList<RoomsListener> roomsListeners;
    std::unique_ptr<RoomPreviewTimer> roomPreviewTimer;

    const juce::Uuid uuid;
    std::shared_ptr<const Clock> clock;

    mutable std::mutex peerAddressesLock;
    std::map<juce::Uuid, PeerAddress, UuidLess> peerAddresses;
    mutable std::mutex pathsLock;
    std::map<juce::Uuid, PeerRoutes, UuidLess> routes;
    std::vector<HelloRecord> helloRecords;
    std::mutex interfacesLock;
    std::vector<LocalInterface> interfaceCache;
    juce::uint32 interfaceCacheTime = 0;
    mutable std::mutex trafficLock;
    std::map<Address, int64_t> trafficHeard;

    std::atomic<int> broadcastReceiveErrors{0};
    std::atomic<int> unicastReceiveErrors{0};

    // Each touched only by its socket's thread.
    RecentAnnounces broadcastAnnounces;
    RecentAnnounces unicastAnnounces;
    std::atomic<int> consecutiveAnnounceFailures{0};
    std::atomic<bool> socketKeepsFailing{false};
    juce::uint32 lastBindTime = 0;
    int rebindBackoffMs = 1000;
    juce::StringArray lastCandidateInterfaces;

    std::unique_ptr<UdpSocket> broadcastSocket;
    std::unique_ptr<UdpSocket> unicastSocket;
    // This peer's claims on its unicast UDP and its TCP port among the peers of
    // its network namespace (descriptors, -1 when none is held); message thread.
    int udpPortClaim = -1;
    int tcpPortClaim = -1;
    std::unique_ptr<TcpSocket> tcpSocket;

    LockedListenerList<PeerConnectedListener> peerConnectedListeners;
    LockedListenerList<PeerDisconnectedListener> peerDisconnectedListeners;
    LockedListenerList<PeerPathChangedListener> pathChangedListeners;
    LockedListenerList<OSCMessageListener> oscMessageListeners;

    std::unique_ptr<OSCMessageListenerT<QuitMessage>> quitListener;
    std::unique_ptr<OSCMessageListenerT<GetDefinitionMessage>> getDefinitionListener;
    std::unique_ptr<OSCMessageListenerT<PeerContextMessage>> peerContextListener;
    std::unique_ptr<OSCMessageListenerT<PingMessage>> pingListener;

    std::unique_ptr<AnnounceSendTimer> announceSendTimer;
    std::unique_ptr<MulticastTestTimer> multicastTestTimer;
    std::unique_ptr<DisconnectedPeersCleanupTimer> cleanupTimer;
    std::unique_ptr<PathCheckTimer> pathCheckTimer;
    std::unique_ptr<NetworkWatchdogTimer> networkWatchdogTimer;
    std::vector<std::unique_ptr<OneShotTimer>> oneShotTimers; // message thread

    // Definition requests from addresses no announce has placed yet (message thread).
    struct UnplacedRequest
    {
        Address from;
        Protocol protocol;
        int64_t receivedMs;
    };

    std::vector<UnplacedRequest> unplacedDefinitionRequests;
    static constexpr size_t maxUnplacedDefinitionRequests = 64;
    static constexpr int definitionRequestTimeoutMs = 2000;

    JUCE_DECLARE_NON_COPYABLE (Peer)
};

} // namespace vq_networking
