/*
 * Runs one participant of a room: it announces itself on a timer, exchanges definitions and
 * contexts with the peers it meets, and drops them when they quit or fall silent. Messages come in
 * on socket threads and pass through listeners; changes to the peer tables are handed on with
 * callOnTimer, while addresses, paths and traffic times have locks of their own. connect binds the
 * sockets before starting the timers, and disconnect stops the timers before closing the sockets.
 * A watchdog binds again after a network change or lasting failures.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/messages/DefinitionMessage.h"
#include "vq_networking/messages/GetDefinitionMessage.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/PeerContextMessage.h"
#include "vq_networking/messages/PingMessage.h"
#include "vq_networking/messages/PongMessage.h"
#include "vq_networking/messages/QuitMessage.h"
#include "vq_networking/timing/SharedTimer.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/JuceUdpSocket.h"
#include "vq_networking/transport/TcpSocket.h"
#include "vq_networking/transport/UdpSocket.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vq_networking
{

namespace
{
    // Wall time serves the last-heard stamps, and the counter serves the wait between rebinds.
    class SystemClock final : public Peer::Clock
    {
    public:
        int64_t wallMs() const override { return juce::Time::currentTimeMillis(); }
        juce::uint32 counterMs() const override { return juce::Time::getMillisecondCounter(); }
    };

    // One clock without state serves the peers that were given none of their own; it is built on
    // first use.
    std::shared_ptr<const Peer::Clock> systemClock()
    {
        static const auto shared = std::make_shared<const SystemClock>();
        return shared;
    }
} // namespace

//==============================================================================
class Peer::AnnounceSendTimer : public vq_networking::SharedTimer
{
public:
    explicit AnnounceSendTimer (Peer& p)
        : peer (p)
    {
    }
    void timerCallback() override { peer.sendAnnounce(); }

private:
    Peer& peer;
};

class Peer::MulticastTestTimer : public vq_networking::SharedTimer
{
public:
    explicit MulticastTestTimer (Peer& p)
        : peer (p)
    {
    }

    void timerCallback() override
    {
        // Stopped before the test, so each start gives one test; connect and the watchdog start it
        // anew.
        stopTimer();
        peer.runMulticastTest();
    }

private:
    Peer& peer;
};

class Peer::DisconnectedPeersCleanupTimer : public vq_networking::SharedTimer
{
public:
    explicit DisconnectedPeersCleanupTimer (Peer& p)
        : peer (p)
    {
    }
    void timerCallback() override { peer.runCleanupTick(); }

    // Wall time of the previous tick, 0 until the first one after connect; runCleanupTick measures
    // freezes by it.
    int64_t lastTickMs = 0;

private:
    Peer& peer;
};

class Peer::PathCheckTimer : public vq_networking::SharedTimer
{
public:
    explicit PathCheckTimer (Peer& p)
        : peer (p)
    {
    }

    void timerCallback() override { peer.runPathCheckTick(); }

private:
    Peer& peer;
};

class Peer::NetworkWatchdogTimer : public vq_networking::SharedTimer
{
public:
    explicit NetworkWatchdogTimer (Peer& p)
        : peer (p)
    {
    }
    void timerCallback() override { peer.runWatchdogTick(); }

private:
    Peer& peer;
};

class Peer::RoomPreviewTimer : public vq_networking::SharedTimer
{
public:
    explicit RoomPreviewTimer (Peer& p)
        : peer (p)
    {
    }
    void timerCallback() override { peer.askRoomsForPreviews(); }

private:
    Peer& peer;
};

/** Runs one deferred function exactly once: at its first tick, or when it is
    destroyed before that. */
class Peer::OneShotTimer : public vq_networking::SharedTimer
{
public:
    // The owner is held by reference and timerCallback searches it, so the list must outlive its
    // timers.
    OneShotTimer (std::vector<std::unique_ptr<OneShotTimer>>& ownerList, std::function<void()> callbackToRun)
        : owner (ownerList)
        , callback (std::move (callbackToRun))
    {
    }

    ~OneShotTimer() override
    {
        stopTimer();

        // timerCallback empties the callback before running it, so the function runs here only if
        // no tick came.
        if (auto pending = std::move (callback); pending)
            pending();
    }

    void timerCallback() override
    {
        stopTimer();
        auto pending = std::move (callback);
        // A moved-from std::function is in an unspecified state. The destructor tests this member,
        // so it has to be null for the function not to run twice.
        callback = nullptr;

        // Takes the ownership out of the list before the callback runs. Erasing the entry without
        // this would destroy the timer in the middle of its own method.
        std::unique_ptr<OneShotTimer> self;

        for (auto it = owner.begin(); it != owner.end(); ++it)
        {
            if (it->get() == this)
            {
                self = std::move (*it);
                owner.erase (it);
                break;
            }
        }

        if (pending)
            pending();

        // self goes here, after the callback, which may have added timers of its own.
    }

private:
    std::vector<std::unique_ptr<OneShotTimer>>& owner;
    std::function<void()> callback;
};

//==============================================================================
Peer::OSCMessageListener::OSCMessageListener (Callback callbackToUse)
    : callback (std::move (callbackToUse))
{
}

void Peer::OSCMessageListener::setMessageCallback (Callback newCallback)
{
    // handleMessage holds the same lock throughout the callback, so replacing it from another
    // thread waits until a running call has returned.
    const std::lock_guard<std::recursive_mutex> sl (callbackLock);
    callback = std::move (newCallback);
}

void Peer::OSCMessageListener::handleMessage (const OSCMessage& message, const Address& from, Protocol protocol)
{
    const std::lock_guard<std::recursive_mutex> sl (callbackLock);

    if (callback)
        callback (message, from, protocol);
}

//==============================================================================
Peer::Peer()
    : Peer (juce::Uuid())
{
}

// Only builds the parts and wires them together; connect binds the ports and starts the
// maintenance timers. The handlers capture this, so the sockets must end before the members they
// use.
Peer::Peer (const juce::Uuid& ownUuid)
    : TimerCallbackCaller (33)
    , roomPreviewTimer (std::make_unique<RoomPreviewTimer> (*this))
    , uuid (ownUuid)
    , clock (systemClock())
    , broadcastSocket (std::make_unique<UdpSocket> (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>()))
    , unicastSocket (std::make_unique<UdpSocket> (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>()))
    , tcpSocket (std::make_unique<TcpSocket> (std::make_unique<TcpSocketFactory<JuceTcpSocket>>()))
{
    quitListener = std::make_unique<OSCMessageListenerT<QuitMessage>> (
        *this, [this] (const QuitMessage&, const juce::Uuid& sender) { handleQuit (sender); });
    // Takes the raw address instead of a resolved sender, because the request may come from an
    // address that no announce has placed yet.
    getDefinitionListener = std::make_unique<OSCMessageListenerT<GetDefinitionMessage>> (*this);
    getDefinitionListener->setMessageCallback (
        [this] (const OSCMessage& message, const Address& from, Protocol protocol)
        {
            if (GetDefinitionMessage::fromMessage (message).has_value())
                receiveDefinitionRequest (from, protocol);
        });
    peerContextListener = std::make_unique<OSCMessageListenerT<PeerContextMessage>> (
        *this, [this] (const PeerContextMessage& message, const juce::Uuid& sender)
        { handlePeerContext (message.context, sender); });
    pingListener = std::make_unique<OSCMessageListenerT<PingMessage>> (
        *this, [this] (const PingMessage&, const juce::Uuid& sender) { handlePing (sender); });

    // The broadcast socket hears nothing but announces, handled on the 33 ms
    // tick: read in batches, they cost a room of instances in one process one
    // wake-up of each peer's thread per batch instead of one per copy heard.
    broadcastSocket->setReceiveRest (broadcastReceiveRestMs);

    announceSendTimer = std::make_unique<AnnounceSendTimer> (*this);
    multicastTestTimer = std::make_unique<MulticastTestTimer> (*this);
    cleanupTimer = std::make_unique<DisconnectedPeersCleanupTimer> (*this);
    pathCheckTimer = std::make_unique<PathCheckTimer> (*this);
    networkWatchdogTimer = std::make_unique<NetworkWatchdogTimer> (*this);

    // A decoding error or a throwing listener costs only the message concerned;
    // the socket thread goes on with the next one.
    broadcastSocket->onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    {
        try
        {
            receiveBroadcast (std::move (bytes), from);
        }
        catch (const std::exception&)
        {
        }
    };
    broadcastSocket->onError = [this] (const UdpSocketError& error)
    { handleSocketError (error, &broadcastReceiveErrors); };

    unicastSocket->onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    {
        try
        {
            receiveUnicast (std::move (bytes), from);
        }
        catch (const std::exception&)
        {
        }
    };
    unicastSocket->onError = [this] (const UdpSocketError& error) { handleSocketError (error, &unicastReceiveErrors); };

    tcpSocket->onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    {
        try
        {
            receiveTcp (std::move (bytes), from);
        }
        catch (const std::exception&)
        {
        }
    };
    // Without a counter, TCP errors reach onSocketError but do not count towards a rebind.
    tcpSocket->onError = [this] (const TcpSocketError& error) { handleSocketError (error, nullptr); };
    tcpSocket->greetingProvider = [this] (const Address& to) { return makeGreeting (to); };

    // The list gets raw pointers, so the destructor takes these out again before the listeners are
    // destroyed.
    oscMessageListeners.add (quitListener.get());
    oscMessageListeners.add (getDefinitionListener.get());
    oscMessageListeners.add (peerContextListener.get());
    oscMessageListeners.add (pingListener.get());
}

Peer::~Peer()
{
    // The order below matters: disconnect needs working sockets for its goodbyes, and the timers
    // and socket threads must end before the tables they use.
    stopTimerCallbacks();
    disconnect();

    oscMessageListeners.remove (quitListener.get());
    oscMessageListeners.remove (getDefinitionListener.get());
    oscMessageListeners.remove (peerContextListener.get());
    oscMessageListeners.remove (pingListener.get());

    // disconnect returns early on a peer that is not connected, so timers may still be pending.
    // Their functions run here, while the sockets still exist.
    cancelOneShotTimers();

    // Each timer holds a reference to this peer and calls into its sockets and tables, so the
    // timers go before both.
    networkWatchdogTimer.reset();
    pathCheckTimer.reset();
    cleanupTimer.reset();
    multicastTestTimer.reset();
    announceSendTimer.reset();
    roomPreviewTimer.reset();

    // The sockets end their threads here, before any table they call into goes.
    tcpSocket.reset();
    unicastSocket.reset();
    broadcastSocket.reset();
    releasePortClaim (udpPortClaim);
    releasePortClaim (tcpPortClaim);

    // The handlers on the socket threads may use callOnTimer, and those threads have ended only
    // now.
    stopTimerCallbacks();
}

void Peer::onRoomChanged (int, int) {}
juce::ValueTree Peer::makeRoomPreviewContent() const { return {}; }
void Peer::onMulticastError() {}

//==============================================================================
void Peer::connect()
{
    if (connected)
        disconnect();

    // Emptied before the sockets are bound, because messages can arrive from then on and fill the
    // tables.
    roomDirectory = RoomDirectory();
    roomPreviews.clear();
    roomWatches.clear();
    ownPreviewDigest = 0;
    announceToPeersMetQueued = false;
    checkRoomsChanged();

    discoveryLog.reset (nowMs());

    // -1 states no preference, so bindSockets searches its port ranges.
    bindSockets (-1, -1);

    // A tick sends through the sockets, so the timers start once these are bound.
    announceSendTimer->startTimerInStep (300);
    // Three seconds leave time for about ten announces, one every 300 ms, before the test asks
    // whether one of them came back.
    multicastTestTimer->startTimer (3000);
    // Without this, the time spent disconnected would look like a freeze to the first cleanup
    // tick.
    cleanupTimer->lastTickMs = 0;
    cleanupTimer->startTimerInStep (500);
    pathCheckTimer->startTimerInStep (250);
    networkWatchdogTimer->startTimerInStep (1000);

    connected = true;
}

void Peer::disconnect()
{
    if (!connected)
        return;

    stopMaintenanceTimers();
    // Runs what is still pending now, while the sockets are open and can carry what it sends.
    cancelOneShotTimers();

    sayQuitToKnownPeers();

    broadcastSocket->close();
    unicastSocket->close();
    // Given back after the socket has closed; otherwise another peer could win the claim while the
    // port is still taken.
    releasePortClaim (udpPortClaim);
    tcpSocket->close();
    releasePortClaim (tcpPortClaim);

    connected = false;

    roomDirectory = RoomDirectory();
    roomWatches.clear();
    roomPreviews.clear();
    ownPreviewDigest = 0;
    checkRoomsChanged();
}

void Peer::sayQuitToKnownPeers()
{
    // Closing the TCP socket fails whatever it still holds, so the goodbyes get a
    // short while to leave first; a peer that cannot be reached by then misses it.
    struct Countdown
    {
        std::mutex lock;
        std::condition_variable done;
        int remaining = 0;
    };

    // Shared with the callbacks, because a send may be reported after the wait below has given up
    // and this function has returned.
    auto countdown = std::make_shared<Countdown>();
    std::vector<Address> destinations;

    {
        // The addresses are copied under the lock and used after it, so no send happens while it
        // is held.
        const std::lock_guard<std::mutex> sl (peerAddressesLock);

        for (const auto& entry : peerDefinitions)
            if (const auto found = peerAddresses.find (entry.first);
                found != peerAddresses.end() && found->second.tcpPort > 0)
                destinations.push_back ({found->second.host, found->second.tcpPort});
    }

    // Set before the first send, since a report may arrive at once from another thread. With no
    // destinations it is 0 and the wait ends immediately.
    countdown->remaining = (int)destinations.size();

    for (const auto& destination : destinations)
    {
        tcpSocket->sendMessage (
            QuitMessage().toMemoryBlock(), destination,
            [countdown] (bool, const TcpSocketError&)
            {
                const std::lock_guard<std::mutex> sl (countdown->lock);
                --countdown->remaining;
                countdown->done.notify_all();
            },
            0.0);
    }

    // Blocks the caller until each send has been reported, delivered or not, or until
    // quitDeliveryWaitMs has passed.
    std::unique_lock<std::mutex> sl (countdown->lock);
    countdown->done.wait_for (sl, std::chrono::milliseconds (quitDeliveryWaitMs),
                              [&] { return countdown->remaining <= 0; });
}

void Peer::setRoom (int newRoom)
{
    // Rooms run from 1 to 16: 0 becomes 1 and 20 becomes 16.
    newRoom = juce::jlimit (1, 16, newRoom);
    const auto oldRoom = room.load();

    if (newRoom == oldRoom)
        return;

    // Unconnected, there is nobody to say goodbye to: just the number changes, and onRoomChanged
    // is not called.
    if (!connected)
    {
        room = newRoom;
        return;
    }

    if (Diagnostics::isEnabled())
        Diagnostics::log ("Peer " + uuid.toString() + ": moving from room " + juce::String (oldRoom) + " to room " +
                          juce::String (newRoom));

    // Only peers we met get a goodbye; the ones merely heard never knew us.
    for (const auto& entry : getPeerAddresses())
        if (entry.first != uuid && peerDefinitions.count (entry.first) > 0)
            sendTcp (QuitMessage(), entry.first);

    // The goodbyes above are sent by UUID, so they have to go out while the peers are still known;
    // forgetEveryone drops them next.
    room = newRoom;

    changingRoom = true;
    forgetEveryone();
    changingRoom = false;

    // The subclass hears of the change once the old room's peers are gone. The announce then goes
    // out at once instead of waiting up to 300 ms for its timer.
    onRoomChanged (oldRoom, newRoom);
    sendAnnounce();
    checkRoomsChanged();
}

void Peer::setWatchingRooms (bool shouldWatch)
{
    // The running timer is itself the record of whether rooms are watched, so repeating a call
    // changes nothing.
    if (shouldWatch == roomPreviewTimer->isTimerRunning())
        return;

    if (shouldWatch)
    {
        roomPreviewTimer->startTimerInStep (2000);
        // Asks right away, as the first tick may be up to two seconds off.
        askRoomsForPreviews();
    }
    else
    {
        roomPreviewTimer->stopTimer();
        // Forgets the watches but keeps the previews already received.
        roomWatches.clear();
    }
}

void Peer::forgetEveryone()
{
    // The UUIDs are gathered first because dropping a peer changes the tables walked here. A peer
    // may stand in only one of them, so both are read and duplicates left out.
    std::vector<juce::Uuid> peers;

    for (const auto& entry : getPeerAddresses())
        if (entry.first != uuid)
            peers.push_back (entry.first);

    for (const auto& entry : peerDefinitions)
        if (entry.first != uuid && std::find (peers.begin(), peers.end(), entry.first) == peers.end())
            peers.push_back (entry.first);

    for (const auto& other : peers)
        dropPeer (other);
}

int Peer::getUdpPort() const { return unicastSocket->port; }

int Peer::getTcpPort() const { return tcpSocket->getListeningPort(); }

//==============================================================================
void Peer::handleQuit (const juce::Uuid& sender)
{
    // Quits arrive on a socket thread, while the peer tables are changed on the timer tick.
    callOnTimer (
        [this, sender]
        {
            const auto found = peerDefinitions.find (sender);

            // An unknown sender or a repeated quit ends here, so listeners hear of a departure
            // once.
            if (found == peerDefinitions.end())
                return;

            if (Diagnostics::isEnabled())
                Diagnostics::log ("peer disconnected " + Diagnostics::sanitise (found->second.name) + "@" +
                                  sender.toString());

            // Called while the peer is still in the tables, so a listener can look it up. The
            // erase below goes by key, since a listener may have changed the table and invalidated
            // found.
            peerDisconnectedListeners.call ([&] (PeerDisconnectedListener& l) { l.onPeerDisconnected (sender); });

            peerDefinitions.erase (sender);
            dropQueuedMessagesFor (sender);

            {
                const std::lock_guard<std::mutex> sl (peerAddressesLock);
                peerAddresses.erase (sender);
            }

            lastAnnounceHeard.erase (sender);
            forgetPaths (sender);
            checkRoomsChanged();
        });
}

void Peer::receiveDefinitionRequest (const Address& from, Protocol protocol)
{
    const auto sender = getPeerUuidFromAddress (from, protocol);

    if (!sender.isNull())
    {
        handleGetDefinition (sender);
        return;
    }

    // A peer asks right after announcing itself, and its request can arrive
    // before its announce has been handled here. Dropped, it would wait for
    // its request to time out and meet this peer only at a later announce:
    // in a room of many instances, a meeting in three went that way. The
    // request waits for the announce instead, for as long as the asker waits.
    callOnTimer (
        [this, from, protocol, receivedMs = nowMs()]
        {
            // The limit keeps requests from unknown addresses from growing the list without end;
            // one that finds it full is dropped.
            if (unplacedDefinitionRequests.size() < maxUnplacedDefinitionRequests)
                unplacedDefinitionRequests.push_back ({from, protocol, receivedMs});

            // Tried at once, because the announce may have been handled between the failed lookup
            // and this tick.
            answerDefinitionRequestsNowPlaced (nowMs());
        });
}

void Peer::answerDefinitionRequestsNowPlaced (int64_t now)
{
    // A request whose sender is known by now is answered and removed. One without a sender stays
    // until it is definitionRequestTimeoutMs old and is then removed unanswered.
    for (auto request = unplacedDefinitionRequests.begin(); request != unplacedDefinitionRequests.end();)
    {
        const auto sender = getPeerUuidFromAddress (request->from, request->protocol);

        if (sender.isNull() && now - request->receivedMs < definitionRequestTimeoutMs)
        {
            ++request;
            continue;
        }

        if (!sender.isNull())
            handleGetDefinition (sender);

        // erase returns the following request, so the loop does not advance a second time.
        request = unplacedDefinitionRequests.erase (request);
    }
}

void Peer::handleGetDefinition (const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    // The definition goes first, because handlePeerContext on the other side records a context
    // only for a peer it already has a definition of.
    sendTcp (DefinitionMessage (getPeerDefinition(), room.load()), sender);
    sendTcp (PeerContextMessage (getPeerContext()), sender);
}

void Peer::handlePeerContext (const PeerContext& context, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    // The context table belongs to the message thread, like the other peer tables.
    // Only a peer known when the context gets there is recorded: a stranger's
    // contexts must not fill the table.
    callOnTimer (
        [this, context, sender]
        {
            if (peerDefinitions.count (sender) > 0)
                peerContexts[sender] = context;
        });
}

void Peer::handlePing (const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    sendTcp (PongMessage(), sender);
}

PeerContext Peer::getPeerContextForUuid (const juce::Uuid& peer) const
{
    // A peer whose context has not arrived yields a default one, so callers need no check.
    const auto found = peerContexts.find (peer);
    return found != peerContexts.end() ? found->second : PeerContext{};
}

juce::String Peer::getActivePathName (const juce::Uuid& peer) const
{
    const std::lock_guard<std::mutex> sl (peerAddressesLock);
    // The path is named by the host in use for the peer; the name is empty when no address is
    // known.
    const auto found = peerAddresses.find (peer);
    return found != peerAddresses.end() ? found->second.host : juce::String();
}

std::vector<PeerPath> Peer::getKnownPaths (const juce::Uuid& peer) const
{
    // Returns a copy, so the caller can walk it without holding pathsLock.
    const std::lock_guard<std::mutex> sl (pathsLock);
    const auto found = routes.find (peer);
    return found != routes.end() ? found->second.paths : std::vector<PeerPath>{};
}

//==============================================================================
void Peer::handleSocketError (const SocketError& error, std::atomic<int>* receiveFailures)
{
    if (receiveFailures != nullptr)
    {
        // Only receive errors count here; a failed bind shows in the socket's own status, which
        // findRebindReason reads. fetch_add returns the count before adding, so 9 means this is
        // the tenth.
        if (const auto* udpError = std::get_if<UdpSocketError> (&error);
            udpError != nullptr && udpError->kind == UdpSocketError::receiveError)
        {
            // The tenth failure in a row, and every one after it, asks for a rebind.
            if (receiveFailures->fetch_add (1) >= 9)
                socketKeepsFailing = true;
        }
    }

    if (onSocketError)
        onSocketError (error);
}

juce::MemoryBlock Peer::makeGreeting (const Address& to)
{
    // Built for each destination, because the USB flag depends on the host.
    return PathHelloMessage (uuid, isUsbPathTo (to.host)).toMemoryBlock();
}

void Peer::startOneShotTimer (int intervalMs, std::function<void()> callback)
{
    // The list owns the timer until its tick or until cancelOneShotTimers. The function runs in
    // either case, so whatever it captures must still be valid at disconnect.
    auto timer = std::make_unique<OneShotTimer> (oneShotTimers, std::move (callback));
    timer->startTimer (intervalMs);
    oneShotTimers.push_back (std::move (timer));
}

void Peer::setClock (std::shared_ptr<const Clock> newClock)
{
    // Stored times are compared with the clock's, so changing it while connected would mix two
    // time scales in the tables.
    jassert (!connected);
    clock = newClock != nullptr ? std::move (newClock) : systemClock();
}

int64_t Peer::nowMs() const { return clock->wallMs(); }

juce::uint32 Peer::counterMs() const { return clock->counterMs(); }

void Peer::cancelOneShotTimers()
{
    // Destroying a pending one-shot timer runs its callback, which may touch the list,
    // so each is taken out of the list before it goes.
    while (!oneShotTimers.empty())
    {
        auto newest = std::move (oneShotTimers.back());
        oneShotTimers.pop_back();
        // A function run here may start another timer; it lands in the list and the loop takes it
        // as well.
        newest.reset();
    }
}

void Peer::stopMaintenanceTimers()
{
    // The room preview timer is not among these: setWatchingRooms starts and stops it.
    announceSendTimer->stopTimer();
    multicastTestTimer->stopTimer();
    cleanupTimer->stopTimer();
    pathCheckTimer->stopTimer();
    networkWatchdogTimer->stopTimer();
}

void Peer::runMulticastTest()
{
    // By now one of our own announces should have come back through the broadcast socket; if none
    // did, the subclass is told.
    if (!heardOwnAnnounce.load())
        onMulticastError();
}

void Peer::runPathCheckTick()
{
    // One time for the whole tick, so every peer is judged at the same moment.
    const auto now = nowMs();
    // Copied so that pathsLock is free while updatePaths runs. A peer removed in between is
    // therefore still passed to it.
    std::vector<juce::Uuid> peers;

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        for (const auto& entry : routes)
            peers.push_back (entry.first);
    }

    for (const auto& other : peers)
        updatePaths (other, now);
}

//==============================================================================
namespace
{
    /** Claims a UDP or TCP port among the peers of this network namespace. The
        port checks below bind and let go again, and the sockets then bind with
        reuse, so two peers starting at the same moment could both find one port
        free and both take it. An abstract Unix socket named after the port can be
        bound by one socket at a time (its names belong to the network namespace,
        like the ports), so whoever binds it first owns the port. Returns the
        descriptor to hold, -1 when another peer holds the claim, or -2 when no
        claim can be made here at all (then the port check alone decides). */
    int claimPort (const char* kind, int port)
    {
        // SOCK_CLOEXEC keeps a child process from inheriting the descriptor, which would hold the
        // claim after this peer has let it go.
        const auto fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return -2;

        // The zeroed first byte of sun_path marks the name as abstract, so the text is copied in
        // from index 1.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto name = std::string ("vq-networking-") + kind + "-port-" + std::to_string (port);
        std::memcpy (address.sun_path + 1, name.data(), name.size());
        // In an abstract name every byte up to this length counts, so the full structure size
        // would make the trailing zeros part of it. For "vq-networking-udp-port-9001" it is 2 + 1
        // + 27 = 30 on Linux.
        const auto length = (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + name.size());

        if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0)
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }
} // namespace

void Peer::releasePortClaim (int& claim)
{
    // Closing the descriptor frees the name. -1 and -2 stand for no descriptor, and the -1 set
    // below makes a repeated call do nothing.
    if (claim >= 0)
        ::close (claim);

    claim = -1;
}

void Peer::bindSockets (int preferredUdpPort, int preferredTcpPort)
{
    // The other ports are searched relative to this one: with 9000, UDP takes the first free of
    // 9001 to 9255 and TCP the first of 10001 to 10255. Preferred ports are tried before that.
    const auto port = getBroadcastPort();

    broadcastSocket->bindToPort (port);
    // Kept for findRebindReason, which compares later lists with this one to notice a network
    // change.
    lastCandidateInterfaces = UdpSocket::getMulticastCandidateInterfaces();

    const auto canBindUdp = [] (int candidate)
    {
        // A plain socket without reuse options: it fails on a port another socket
        // holds even when that one allowed reuse, so two peers never share a port.
        const auto probe = ::socket (AF_INET, SOCK_DGRAM, 0);

        if (probe < 0)
            return false;

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        address.sin_port = htons ((uint16_t)candidate);
        const auto bound = ::bind (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (probe);
        return bound;
    };

    // This peer's own claim has to go first, or claimPort would report the preferred port as held
    // by another.
    releasePortClaim (udpPortClaim);

    const auto takeUdp = [this, &canBindUdp] (int candidate)
    {
        // Claimed before the check, because the probe lets the port go again and a second peer
        // could pass it in the meantime. A result of -2 goes on to the check, and a failed check
        // gives the claim back.
        auto claim = claimPort ("udp", candidate);

        if (claim == -1)
            return false;

        if (!canBindUdp (candidate))
        {
            releasePortClaim (claim);
            return false;
        }

        udpPortClaim = claim;
        return true;
    };

    auto udpPort = -1;

    if (preferredUdpPort >= 1 && preferredUdpPort <= 65535 && takeUdp (preferredUdpPort))
    {
        udpPort = preferredUdpPort;
    }
    else
    {
        for (int candidate = port + 1; candidate <= port + 255 && candidate <= 65535; ++candidate)
        {
            if (takeUdp (candidate))
            {
                udpPort = candidate;
                break;
            }
        }
    }

    unicastSocket->bindToPort (udpPort);

    releasePortClaim (tcpPortClaim);

    // Takes the same steps as takeUdp, with isTcpPortAvailable as the check.
    const auto takeTcp = [this] (int candidate)
    {
        auto claim = claimPort ("tcp", candidate);

        if (claim == -1)
            return false;

        if (!isTcpPortAvailable (candidate))
        {
            releasePortClaim (claim);
            return false;
        }

        tcpPortClaim = claim;
        return true;
    };

    auto tcpPort = -1;

    if (preferredTcpPort >= 1 && takeTcp (preferredTcpPort))
    {
        tcpPort = preferredTcpPort;
    }
    else
    {
        for (int candidate = port + 1001; candidate <= port + 1255 && candidate <= 65535; ++candidate)
        {
            if (takeTcp (candidate))
            {
                tcpPort = candidate;
                break;
            }
        }
    }

    tcpSocket->bindToPort (tcpPort);

    // Failures of the previous sockets must not count against the new ones, or the watchdog would
    // soon rebind again without cause.
    broadcastReceiveErrors = 0;
    unicastReceiveErrors = 0;
    consecutiveAnnounceFailures = 0;
    socketKeepsFailing = false;
    // The watchdog measures its wait before the next rebind from here.
    lastBindTime = counterMs();
}

std::optional<std::pair<juce::String, bool>> Peer::findRebindReason() const
{
    const auto candidates = UdpSocket::getMulticastCandidateInterfaces();

    // Without an interface a rebind could not help, so even failed sockets are left alone until
    // one is there.
    if (candidates.isEmpty())
        return std::nullopt;

    // Tested before the failures, so a network change wins when both apply. The bool tells
    // runWatchdogTick to renew only the broadcast socket.
    if (candidates != lastCandidateInterfaces)
        return std::make_pair ("network interfaces changed (" + lastCandidateInterfaces.joinIntoString (", ") + " -> " +
                                   candidates.joinIntoString (", ") + ")",
                               true);

    if (broadcastSocket->status == UdpSocket::Status::bindFailed ||
        unicastSocket->status == UdpSocket::Status::bindFailed || tcpSocket->getState() == TcpSocket::State::bindFailed)
        return std::make_pair (juce::String ("a socket failed to bind"), false);

    if (socketKeepsFailing.load())
        return std::make_pair (juce::String ("a socket keeps failing"), false);

    return std::nullopt;
}

void Peer::runWatchdogTick()
{
    const auto reason = findRebindReason();

    if (!reason.has_value())
    {
        // A tick without trouble ends the backoff, so the next failure is again retried after one
        // second.
        rebindBackoffMs = 1000;
        return;
    }

    const auto interfacesChanged = reason->second;
    const auto wait = interfacesChanged ? 1000u : (juce::uint32)rebindBackoffMs;

    // Unsigned subtraction stays right when the counter wraps: from 0xffffff00 to 0x100 it gives
    // 0x200, which is 512 ms.
    if (counterMs() - lastBindTime < wait)
        return;

    // Lines are only composed while logging is on: the watchdog may retry for hours.
    const auto logLine = [this] (const juce::String& text)
    {
        if (Diagnostics::isEnabled())
            Diagnostics::log ("Peer " + uuid.toString() + ": " + text);
    };

    logLine (reason->first);

    if (connected)
    {
        // New interfaces concern the broadcast socket alone; the unicast and TCP sockets stay
        // open, so their ports do not change.
        if (interfacesChanged)
        {
            logLine ("rebinding the broadcast socket");
            broadcastSocket->bindToPort (getBroadcastPort());
            lastCandidateInterfaces = UdpSocket::getMulticastCandidateInterfaces();
            broadcastReceiveErrors = 0;
            consecutiveAnnounceFailures = 0;
            socketKeepsFailing = false;
            lastBindTime = counterMs();
        }
        else
        {
            logLine ("rebinding sockets");
            // Read before closing and passed on as preferred, so that other peers can still reach
            // us where they know us. Both sockets close first, as the port checks would otherwise
            // find the ports in use.
            const auto udpPort = unicastSocket->port;
            const auto tcpPort = tcpSocket->getListeningPort();
            unicastSocket->close();
            tcpSocket->close();
            bindSockets (udpPort, tcpPort);
        }

        // An announce heard through the old sockets proves nothing about the new ones, so the
        // multicast test starts over.
        heardOwnAnnounce = false;
        multicastTestTimer->startTimer (3000);
    }

    // If a reason remains right after the attempt, the wait doubles: 1000, 2000, 4000, 8000,
    // 16000, then 30000 instead of 32000. Changed interfaces stay at one second.
    if (findRebindReason().has_value())
        rebindBackoffMs = interfacesChanged ? 1000 : juce::jmin (rebindBackoffMs * 2, 30000);
    else
        rebindBackoffMs = 1000;
}

//==============================================================================
void Peer::runCleanupTick()
{
    auto now = nowMs();

    for (auto it = lastDirectAnnounce.begin(); it != lastDirectAnnounce.end();)
    {
        if (now - it->second > 5000)
            it = lastDirectAnnounce.erase (it);
        else
            ++it;
    }

    auto& lastTickMs = cleanupTimer->lastTickMs;

    // Ticks are due every 500 ms, so a gap of more than a second means that this process did not
    // run, and silence during it says nothing about the peers.
    if (lastTickMs > 0 && now - lastTickMs > 1000)
    {
        const auto gap = now - lastTickMs;

        if (Diagnostics::isEnabled())
            Diagnostics::log ("Peer cleanup tick " + juce::String (gap) +
                              " ms after the last: we were frozen, not counting it against peers");

        // The normal 500 ms still count. After a gap of 8000 ms the shift is 7500, so a peer heard
        // 200 ms before the last tick is 700 ms old instead of 8200, which would have removed it.
        const auto shift = gap - 500;
        const auto now2 = nowMs();
        // A time recorded after waking up would land in the future; the minimum holds it at the
        // present.
        const auto shifted = [&] (int64_t time) { return std::min (now2, time + shift); };

        for (auto& entry : lastAnnounceHeard)
            entry.second = shifted (entry.second);

        roomDirectory.shiftForFreeze (shift, now2);
        discoveryLog.shiftForFreeze (shift, now2);

        {
            const std::lock_guard<std::mutex> sl (pathsLock);

            // A time of 0 is left as it is, since shifting it would make it pass for a moment at
            // which the path was heard.
            for (auto& entry : routes)
                for (auto& path : entry.second.paths)
                    if (path.lastHeardMs != 0)
                        path.lastHeardMs = shifted (path.lastHeardMs);
        }

        {
            const std::lock_guard<std::mutex> sl (trafficLock);

            for (auto& entry : trafficHeard)
                entry.second = shifted (entry.second);
        }
    }

    lastTickMs = now;

    // Collected first, because removePeerAfterSilence erases from lastAnnounceHeard, the table
    // walked here.
    std::vector<juce::Uuid> silent;

    for (const auto& entry : lastAnnounceHeard)
        if (entry.first != uuid && getLastSeen (entry.first) < now - 5000)
            silent.push_back (entry.first);

    for (const auto& other : silent)
        removePeerAfterSilence (other);

    discoveryLog.expire (uuid, now);
    discoveryLog.reportUnknownTcpSenders (now);
    discoveryLog.checkSilence (uuid, now);

    roomDirectory.forgetSilent (now);
    // Called once after the removals above, so that several departures in one tick are checked
    // together.
    checkRoomsChanged();

    // Gathers the addresses still in use, the active ones and those of each known path, with both
    // ports. Traffic times of other addresses are dropped below, so departed peers leave nothing
    // behind there.
    std::set<Address> inUse;

    for (const auto& entry : getPeerAddresses())
    {
        inUse.insert ({entry.second.host, entry.second.udpPort});
        inUse.insert ({entry.second.host, entry.second.tcpPort});
    }

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        for (const auto& entry : routes)
        {
            for (const auto& path : entry.second.paths)
            {
                inUse.insert ({path.host, entry.second.udpPort});
                inUse.insert ({path.host, entry.second.tcpPort});
            }
        }
    }

    // The locks taken earlier in this tick have been released, so this one is not nested in them.
    const std::lock_guard<std::mutex> sl (trafficLock);

    for (auto it = trafficHeard.begin(); it != trafficHeard.end();)
    {
        if (inUse.count (it->first) == 0)
            it = trafficHeard.erase (it);
        else
            ++it;
    }
}

void Peer::removePeerAfterSilence (const juce::Uuid& peer)
{
    if (Diagnostics::isEnabled())
        Diagnostics::log (peer.toString() + " not seen for long, erasing from peers");

    // Goes through the steps of handleQuit directly, as this already runs on a timer. Here too the
    // listeners are called before the entries go; checkRoomsChanged is left to the cleanup tick.
    peerDisconnectedListeners.call ([&] (PeerDisconnectedListener& l) { l.onPeerDisconnected (peer); });

    peerDefinitions.erase (peer);
    dropQueuedMessagesFor (peer);

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        peerAddresses.erase (peer);
    }

    forgetPaths (peer);
    lastAnnounceHeard.erase (peer);
}

} // namespace vq_networking
