#pragma once

#include "TestSupport.h"

// A peer whose clock and maintenance ticks a test drives itself, with what it
// needs around it: a manual clock, the diagnostics log of the test process, a
// message-loop pump and a scoped interface list.

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/SystemInterfaceAddress.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace vq_test
{

/** Stands still until the test moves it; both readings move together. */
class ManualClock final : public vq_networking::Peer::Clock
{
public:
    int64_t wallMs() const override { return wall.load(); }
    juce::uint32 counterMs() const override { return counter.load(); }

    void advance (int64_t ms)
    {
        wall += ms;
        counter += (juce::uint32)ms;
    }

    /** Moves both readings so the wall clock shows `ms`. */
    void setWall (int64_t ms) { advance (ms - wall.load()); }

    std::atomic<int64_t> wall{1700000000000};
    std::atomic<juce::uint32> counter{500000};
};

class DrivenPeer final : public vq_networking::Peer,
                         private vq_networking::Peer::PeerConnectedListener,
                         private vq_networking::Peer::PeerDisconnectedListener,
                         private vq_networking::Peer::PeerPathChangedListener
{
public:
    using Peer::handleAnnounce;
    using Peer::handleOlderAnnounce;
    using Peer::notePathHello;
    using Peer::noteTrafficFrom;
    using Peer::receiveAnnounce;
    using Peer::runCleanupTick;
    using Peer::runMulticastTest;
    using Peer::runPathCheckTick;
    using Peer::runWatchdogTick;
    using Peer::stopMaintenanceTimers;
    using Peer::updatePaths;

    DrivenPeer (const juce::String& name, std::shared_ptr<ManualClock> clockToUse)
        : manualClock (std::move (clockToUse))
    {
        definition.name = name;
        definition.version = {2, 0, 1};
        setClock (manualClock);
        addPeerConnectedListener (this);
        addPeerDisconnectedListener (this);
        addPeerPathChangedListener (this);
    }

    ~DrivenPeer() override
    {
        disconnect();
        removePeerConnectedListener (this);
        removePeerDisconnectedListener (this);
        removePeerPathChangedListener (this);
    }

    /** Connects in a room with every maintenance timer stopped: the test ticks them. */
    void goOnline (int roomToUse = 1)
    {
        setRoom (roomToUse);
        connect();
        stopMaintenanceTimers();
    }

    /** Ends as a crashed process would: the sockets close and their ports are
        free again, but no peer hears a goodbye. */
    void dieWithoutGoodbye()
    {
        std::vector<juce::Uuid> known;

        for (const auto& entry : getPeerDefinitions())
            known.push_back (entry.first);

        // Only the peers it knows get a goodbye when it disconnects.
        for (const auto& other : known)
            forgetPeer (other);

        disconnect();
    }

    /** An announce of `other` as if heard now, by broadcast unless `direct`. */
    void hear (const vq_networking::Peer& other, const juce::String& host, bool direct = false)
    {
        handleAnnounce (other.getUuid(), host, other.getUdpPort(), other.getTcpPort(), other.getRoom(), direct,
                        manualClock->wallMs());
    }

    void hear (const juce::Uuid& other, const juce::String& host, int udpPort, int tcpPort, int announcedRoom = 1,
               bool direct = false)
    {
        handleAnnounce (other, host, udpPort, tcpPort, announcedRoom, direct, manualClock->wallMs());
    }

    juce::String nameOf (const juce::Uuid& other) const
    {
        const auto found = getPeerDefinitions().find (other);
        return found != getPeerDefinitions().end() ? found->second.name : juce::String();
    }

    juce::String hostOf (const juce::Uuid& other) const
    {
        const auto addresses = getPeerAddresses();
        const auto found = addresses.find (other);
        return found != addresses.end() ? found->second.host : juce::String();
    }

    bool hasAddressFor (const juce::Uuid& other) const { return getPeerAddresses().count (other) > 0; }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
    void onMulticastError() override { ++multicastErrors; }

    std::shared_ptr<ManualClock> manualClock;
    vq_networking::PeerDefinition definition;
    std::vector<juce::Uuid> connected, disconnected, pathChanges, mayBeLost;
    std::vector<vq_networking::PeerPath> changedPaths;
    int multicastErrors = 0;

private:
    void onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition&) override
    {
        connected.push_back (peer);
    }
    void onPeerDisconnected (const juce::Uuid& peer) override { disconnected.push_back (peer); }
    void onPeerPathChanged (const juce::Uuid& peer, const vq_networking::PeerPath& path) override
    {
        pathChanges.push_back (peer);
        changedPaths.push_back (path);
    }
    void onPeerMessagesMayBeLost (const juce::Uuid& peer) override { mayBeLost.push_back (peer); }
};

/** Lets whatever is already under way (datagrams, posted calls) settle. */
inline void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Waits until a and b have each other's definitions, re-announcing each to the
    other every 300 ms as their announce timers would: the first request can be lost
    when it reaches the other side before that side has placed its sender, and is
    then asked again after its time-out. */
inline bool waitUntilMet (DrivenPeer& a, const juce::String& hostOfA, DrivenPeer& b, const juce::String& hostOfB,
                          int timeoutMs = 20000)
{
    auto nextAnnounce = juce::Time::getMillisecondCounter() + 300;

    return pumpUntil (
        [&]
        {
            const auto aKnowsB = a.nameOf (b.getUuid()) == b.definition.name;
            const auto bKnowsA = b.nameOf (a.getUuid()) == a.definition.name;

            if (aKnowsB && bKnowsA)
                return true;

            if (juce::Time::getMillisecondCounter() >= nextAnnounce)
            {
                nextAnnounce += 300;

                if (!aKnowsB)
                    a.hear (b, hostOfB);

                if (!bKnowsA)
                    b.hear (a, hostOfA);
            }

            return false;
        },
        timeoutMs);
}

/** Waits until every direct announce that each of a and b sent the other has
    been heard there. Meeting leaves such answers under way, and one that lands
    in a later step of a test would count as a sign of life there. */
inline bool waitUntilAnswersArrived (const DrivenPeer& a, const DrivenPeer& b, int timeoutMs = 20000)
{
    const auto directHeard = [] (const DrivenPeer& hearer, const DrivenPeer& sender)
    {
        juce::int64 count = 0;

        for (const auto& entry : hearer.getDiscoveryLog().getSenders())
            if (entry.uuid == sender.getUuid())
                count += entry.directAnnounces;

        return count;
    };

    return pumpUntil (
        [&]
        {
            return directHeard (b, a) >= a.getDiscoveryLog().getDirectAnnouncesSent() &&
                   directHeard (a, b) >= b.getDiscoveryLog().getDirectAnnouncesSent();
        },
        timeoutMs);
}

/** The diagnostics log of this test process (every test runs in a process of its own). */
class TestLog
{
public:
    TestLog()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile (
                         // Test processes run side by side: a name of this process's own, so two
                         // of them never pick the same free name at once.
                         "vq-test-log-" + juce::String (::getpid()) + "-" +
                             juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
                         "");
        folder.createDirectory();
        vq_networking::Diagnostics::initialise ("peer-test", folder);
        vq_networking::Diagnostics::setEnabled (true);
    }

    ~TestLog() { folder.deleteRecursively(); }

    juce::String text() const
    {
        juce::String all;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.log"))
            all << file.loadFileAsString();

        return all;
    }

    int count (const juce::String& part) const
    {
        const auto all = text();
        int found = 0;

        for (auto index = all.indexOf (part); index >= 0; index = all.indexOf (index + part.length(), part))
            ++found;

        return found;
    }

    juce::File folder;
};

/** Installs an interface list for the test's lifetime and restores the previous one. */
class ScopedInterfaces
{
public:
    explicit ScopedInterfaces (std::vector<vq_networking::SystemInterfaceAddress> list)
        : previous (vq_networking::setSystemInterfaceListProvider ([list] { return std::optional (list); }))
    {
    }

    ~ScopedInterfaces() { vq_networking::setSystemInterfaceListProvider (previous); }

    void replace (std::vector<vq_networking::SystemInterfaceAddress> list)
    {
        vq_networking::setSystemInterfaceListProvider ([list] { return std::optional (list); });
    }

private:
    vq_networking::SystemInterfaceListProvider previous;
};

inline juce::uint32 ipv4 (int a, int b, int c, int d)
{
    return ((juce::uint32)a << 24) | ((juce::uint32)b << 16) | ((juce::uint32)c << 8) | (juce::uint32)d;
}

inline juce::uint32 netmaskOf (int prefixLength)
{
    return prefixLength <= 0 ? 0u : (prefixLength >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefixLength));
}

inline vq_networking::SystemInterfaceAddress interfaceEntry (const juce::String& name, juce::uint32 address,
                                                             int prefixLength)
{
    vq_networking::SystemInterfaceAddress entry;
    entry.name = name;
    entry.isUp = true;
    entry.ipv4Address = address;
    entry.ipv4Netmask = netmaskOf (prefixLength);
    return entry;
}

/** The operating system's list with extra entries after it. */
inline std::vector<vq_networking::SystemInterfaceAddress>
systemInterfacesPlus (std::vector<vq_networking::SystemInterfaceAddress> extra)
{
    auto list = vq_networking::readOperatingSystemInterfaceAddresses().value_or (
        std::vector<vq_networking::SystemInterfaceAddress>{});
    list.insert (list.end(), extra.begin(), extra.end());
    return list;
}

inline juce::String first8 (const juce::Uuid& id) { return id.toString().substring (0, 8); }

} // namespace vq_test
