#pragma once

// Synchronisers of several peers in one process, whose messages a test carries
// by hand: every message goes through the peer message bytes and the
// decoders, and the test decides what arrives when.

#include "vq_networking/peer/Peer.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace vq_test
{

/** A peer that never goes online: the synchronisers only need its UUID. */
class OfflinePeer final : public vq_networking::Peer
{
public:
    OfflinePeer() = default;
    explicit OfflinePeer (const juce::Uuid& ownUuid)
        : vq_networking::Peer (ownUuid)
    {
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};

class SyncTestClock final : public vq_networking::Peer::Clock
{
public:
    int64_t wallMs() const override { return 1700000000000 + counter.load(); }
    juce::uint32 counterMs() const override { return counter.load(); }
    std::atomic<juce::uint32> counter{1000000};
};

struct Envelope
{
    int from = 0, to = 0;
    juce::MemoryBlock bytes;

    vq_networking::OSCMessage message() const { return vq_networking::OSCMessage::fromMemoryBlock (bytes); }
    bool isRequest() const { return vq_networking::ValueTreeSyncRequestMessage::fromMessage (message()).has_value(); }
    bool isDigest() const { return vq_networking::ValueTreeSyncDigestMessage::fromMessage (message()).has_value(); }

    std::optional<vq_networking::ValueTreeSyncMessage> sync() const
    {
        return vq_networking::ValueTreeSyncMessage::fromMessage (message());
    }

    bool isWholeTree() const
    {
        const auto s = sync();
        return s.has_value() && s->change.getSize() > 0 && s->change[0] == 2;
    }
};

class SyncRoom
{
public:
    struct Member
    {
        std::unique_ptr<OfflinePeer> peer;
        juce::ValueTree tree;
        std::unique_ptr<vq_networking::ValueTreeSynchroniser> sync;
        std::set<int> connected;

        juce::Uuid uuid() const { return peer->getUuid(); }
    };

    /** Members ordered by UUID: the last one is the leader. All see each other.
        newUuids, where given, makes every UUID of the room, restarts included,
        so that a run that depends on the peers' ranks can be repeated. */
    explicit SyncRoom (int size, vq_networking::ChildOrderFunction order = {},
                       juce::ValueTree initial = juce::ValueTree ("MAP"), std::function<juce::Uuid()> newUuids = {})
        : makeUuid (std::move (newUuids))
    {
        std::vector<std::unique_ptr<OfflinePeer>> peers;

        for (int i = 0; i < size; ++i)
            peers.push_back (newPeer());

        std::sort (peers.begin(), peers.end(),
                   [] (const auto& a, const auto& b)
                   { return vq_networking::UuidLess() (a->getUuid(), b->getUuid()); });

        for (int i = 0; i < size; ++i)
        {
            auto member = std::make_unique<Member>();
            member->peer = std::move (peers[(size_t)i]);
            member->tree = initial.createCopy();
            members.push_back (std::move (member));
        }

        for (int i = 0; i < size; ++i)
        {
            auto& member = *members[(size_t)i];

            for (int j = 0; j < size; ++j)
                if (j != i)
                    member.connected.insert (j);

            startSynchroniser (i, order);
        }
    }

    /** The member's process ends and starts again from the tree it holds: a
        new peer (another UUID) with a new synchroniser, whose links come up
        again. What was on the way to or from it is lost. */
    void restart (int i, vq_networking::ChildOrderFunction order = {})
    {
        auto& member = *members[(size_t)i];
        const auto saved = member.tree.createCopy();

        std::erase_if (queue, [i] (const Envelope& envelope) { return envelope.from == i || envelope.to == i; });

        for (int j = 0; j < size(); ++j)
        {
            if (j == i)
                continue;

            members[(size_t)j]->connected.erase (i);
            members[(size_t)j]->sync->onPeerDisconnected (member.uuid());
        }

        member.sync.reset();
        member.peer = newPeer();
        member.tree = saved;
        startSynchroniser (i, std::move (order));

        for (int j = 0; j < size(); ++j)
        {
            if (j == i)
                continue;

            members[(size_t)j]->connected.insert (i);
            member.connected.insert (j);
            member.sync->onPeerConnected (members[(size_t)j]->uuid(), {});
            members[(size_t)j]->sync->onPeerConnected (member.uuid(), {});
        }
    }

    ~SyncRoom()
    {
        for (auto& member : members)
            member->sync.reset();
    }

    void startSynchroniser (int i, vq_networking::ChildOrderFunction order)
    {
        auto& member = *members[(size_t)i];
        member.sync =
            std::make_unique<vq_networking::ValueTreeSynchroniser> (*member.peer, "session-state", member.tree);
        member.sync->childOrder = std::move (order);
        member.sync->setTimeSource (clock);
        member.sync->setLinks ({[this, i] (vq_networking::OSCMessage&& message, const juce::Uuid& to)
                                { post (i, indexOf (to), message); },
                                [this, i]
                                {
                                    std::vector<juce::Uuid> peers;

                                    for (auto j : members[(size_t)i]->connected)
                                        peers.push_back (members[(size_t)j]->uuid());

                                    return peers;
                                }});
    }

    std::unique_ptr<OfflinePeer> newPeer() const
    {
        return makeUuid ? std::make_unique<OfflinePeer> (makeUuid()) : std::make_unique<OfflinePeer>();
    }

    Member& operator[] (int i) { return *members[(size_t)i]; }
    int size() const { return (int)members.size(); }

    int indexOf (const juce::Uuid& uuid) const
    {
        for (int i = 0; i < size(); ++i)
            if (members[(size_t)i]->uuid() == uuid)
                return i;

        return -1;
    }

    void post (int from, int to, const vq_networking::OSCMessage& message)
    {
        if (to >= 0)
            queue.push_back ({from, to, message.toMemoryBlock()});
    }

    /** Hands one envelope to its receiver's handler, as the typed listeners would. */
    void deliver (const Envelope& envelope)
    {
        auto& receiver = *members[(size_t)envelope.to]->sync;
        const auto sender = members[(size_t)envelope.from]->uuid();
        const auto message = envelope.message();

        if (const auto sync = vq_networking::ValueTreeSyncMessage::fromMessage (message))
            receiver.handleSyncMessage (*sync, sender);
        else if (vq_networking::ValueTreeSyncRequestMessage::fromMessage (message))
            receiver.handleSyncRequest (sender);
        else if (const auto digest = vq_networking::ValueTreeSyncDigestMessage::fromMessage (message))
            receiver.handleDigestMessage (*digest, sender);

        if (afterDelivery)
            afterDelivery (envelope);
    }

    /** Called after each message delivered, for tests that watch every step. */
    std::function<void (const Envelope&)> afterDelivery;

    /** Delivers everything in order until nothing is left; false if it never ends. */
    bool deliverAll (int limit = 10000)
    {
        while (!queue.empty())
        {
            if (--limit < 0)
                return false;

            const auto envelope = std::move (queue.front());
            queue.pop_front();
            deliver (envelope);
        }

        return true;
    }

    /** The first envelope queued on the link of the one at index: what may be
        delivered next there, messages staying in order between two peers as
        over one connection. */
    size_t nextOnLinkOf (size_t index) const
    {
        for (size_t earlier = 0; earlier < index; ++earlier)
            if (queue[earlier].from == queue[index].from && queue[earlier].to == queue[index].to)
                return earlier;

        return index;
    }

    /** What deliverAtRandom delivered. */
    struct Traffic
    {
        int delivered = 0, wholeTrees = 0, requests = 0;
    };

    /** Delivers what is queued, and what that brings, in a random order that
        keeps each link's order, until nothing is queued or cap messages went
        in all. */
    void deliverAtRandom (std::mt19937& random, Traffic& traffic, int cap = std::numeric_limits<int>::max())
    {
        while (!queue.empty() && traffic.delivered < cap)
        {
            const auto index = nextOnLinkOf ((size_t)(random() % (unsigned)queue.size()));
            const auto envelope = queue[index];
            queue.erase (queue.begin() + (long)index);
            traffic.wholeTrees += envelope.isWholeTree() ? 1 : 0;
            traffic.requests += envelope.isRequest() ? 1 : 0;
            deliver (envelope);
            ++traffic.delivered;
        }
    }

    /** Takes out what is queued now, to be delivered in an order of the test's choosing. */
    std::vector<Envelope> take()
    {
        std::vector<Envelope> taken (queue.begin(), queue.end());
        queue.clear();
        return taken;
    }

    /** Digests from everyone, then everything that follows, a few rounds. */
    bool settle (int rounds = 6)
    {
        for (int round = 0; round < rounds; ++round)
        {
            clock->counter += 2100;

            for (auto& member : members)
                member->sync->runDigestTick();

            if (!deliverAll())
                return false;
        }

        return true;
    }

    bool allEqual() const
    {
        for (const auto& member : members)
            if (member->sync->currentDigest() != members.front()->sync->currentDigest())
                return false;

        return true;
    }

    std::function<juce::Uuid()> makeUuid;
    std::shared_ptr<SyncTestClock> clock = std::make_shared<SyncTestClock>();
    std::vector<std::unique_ptr<Member>> members;
    std::deque<Envelope> queue;
};

/** The envelopes one peer sent to another, in the order they were sent. */
inline std::vector<Envelope> between (const std::vector<Envelope>& envelopes, int from, int to)
{
    std::vector<Envelope> found;

    for (const auto& envelope : envelopes)
        if (envelope.from == from && envelope.to == to)
            found.push_back (envelope);

    return found;
}

} // namespace vq_test
