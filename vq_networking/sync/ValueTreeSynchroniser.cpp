#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/sync/ElementClocks.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/timing/SharedTimer.h"

#include <limits>

namespace vq_networking
{

//==============================================================================
class ValueTreeSynchroniser::JuceValueTreeSynchroniser : public juce::ValueTreeSynchroniser
{
public:
    JuceValueTreeSynchroniser (const juce::ValueTree& treeToWatch, vq_networking::ValueTreeSynchroniser& ownerToUse)
        : juce::ValueTreeSynchroniser (treeToWatch)
        , owner (ownerToUse)
    {
    }

    void stateChanged (const void* encodedChange, size_t encodedChangeSize) override
    {
        owner.stateChanged (encodedChange, encodedChangeSize);
    }

    /** The framework's listener on the tree, which encodes every change for
        stateChanged: changes applied from the network need no encoding, as
        nothing is sent of them. The base is private to the framework's class;
        only this explicit conversion reaches it. */
    juce::ValueTree::Listener* treeListener() noexcept
    {
        return (juce::ValueTree::Listener*)static_cast<juce::ValueTreeSynchroniser*> (this);
    }

private:
    vq_networking::ValueTreeSynchroniser& owner;
};

class ValueTreeSynchroniser::DigestTimer : public vq_networking::SharedTimer
{
public:
    explicit DigestTimer (ValueTreeSynchroniser& ownerToUse)
        : owner (ownerToUse)
    {
    }
    void timerCallback() override { owner.runDigestTick(); }

private:
    ValueTreeSynchroniser& owner;
};

//==============================================================================
ValueTreeSynchroniser::ValueTreeSynchroniser (Peer& peerToUse, juce::String&& idToUse, juce::ValueTree& treeToSync)
    : TimerCallbackCaller (33)
    , peer (peerToUse)
    , id (std::move (idToUse))
    , tree (treeToSync)
{
    // Decoded and filtered on the network thread, handled on the message thread.
    syncListener = std::make_unique<Peer::OSCMessageListenerT<ValueTreeSyncMessage>> (
        peer,
        [this] (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
        {
            if (!sender.isNull() && message.id == id)
                queueReceivedSync (message, sender);
        });
    requestListener = std::make_unique<Peer::OSCMessageListenerT<ValueTreeSyncRequestMessage>> (
        peer,
        [this] (const ValueTreeSyncRequestMessage& message, const juce::Uuid& sender)
        {
            if (!sender.isNull() && message.id == id)
                callOnTimer ([this, sender] { runReceived ([&] { handleSyncRequest (sender); }); });
        });
    digestListener = std::make_unique<Peer::OSCMessageListenerT<ValueTreeSyncDigestMessage>> (
        peer,
        [this] (const ValueTreeSyncDigestMessage& message, const juce::Uuid& sender)
        {
            if (!sender.isNull() && message.id == id)
                queueReceivedDigest (message, sender);
        });

    digestTimer = std::make_unique<DigestTimer> (*this);
    juceSynchroniser = std::make_unique<JuceValueTreeSynchroniser> (tree, *this);
    tree.addListener (this);
    historyRoot = tree;
    history.setTraceOwner (peer.getUuid());
    restartHistory();

    peer.addPeerConnectedListener (this);
    peer.addPeerDisconnectedListener (this);
    peer.addOSCMessageListener (syncListener.get());
    peer.addOSCMessageListener (requestListener.get());
    peer.addOSCMessageListener (digestListener.get());

    digestTimer->startTimerInStep (1000);
}

ValueTreeSynchroniser::~ValueTreeSynchroniser()
{
    stopTimerCallbacks();
    digestTimer->stopTimer();

    peer.removeOSCMessageListener (digestListener.get());
    peer.removeOSCMessageListener (requestListener.get());
    peer.removeOSCMessageListener (syncListener.get());
    peer.removePeerDisconnectedListener (this);
    peer.removePeerConnectedListener (this);

    tree.removeListener (this);
    juceSynchroniser.reset();
}

//==============================================================================
void ValueTreeSynchroniser::runReceived (const std::function<void()>& handle)
{
    {
        const juce::ScopedValueSetter<bool> queued (handlingQueuedMessage, true);

        if (aroundReceivedMessage)
            aroundReceivedMessage (handle);
        else
            handle();
    }

    if (mergedTreeWaiting.has_value() && !mergedTreeSendQueued)
    {
        mergedTreeSendQueued = true;
        callOnTimer ([this] { sendWaitingMergedTree(); });
    }
}

void ValueTreeSynchroniser::sendMergedTree (const juce::Uuid& sender)
{
    // Handled from the queue, merges that follow one another while trees wait
    // there make one tree, sent once they are handled: each merged tree sent
    // at once would reach every peer, which merges it again and sends its own.
    if (!handlingQueuedMessage)
    {
        sendFullStateTo (receiversOfMergedTree ({sender}), false);
        return;
    }

    if (!mergedTreeWaiting.has_value())
        mergedTreeWaiting = WaitingMergedTree{nowMs(), {}};

    mergedTreeWaiting->senders.insert (sender);
}

void ValueTreeSynchroniser::sendWaitingMergedTree()
{
    mergedTreeSendQueued = false;

    if (!mergedTreeWaiting.has_value())
        return;

    // Behind the messages queued now, while they are few enough to be
    // handled soon: what they bring goes out in the same tree.
    if (queuedSyncMessages.load() > 0 && nowMs() - mergedTreeWaiting->since < maxMergedTreeWaitMs)
    {
        mergedTreeSendQueued = true;
        callOnTimer ([this] { sendWaitingMergedTree(); });
        return;
    }

    const auto senders = std::move (mergedTreeWaiting->senders);
    mergedTreeWaiting.reset();
    sendFullStateTo (receiversOfMergedTree (senders), false);
}

std::vector<juce::Uuid>
ValueTreeSynchroniser::receiversOfMergedTree (const std::set<juce::Uuid, UuidLess>& senders) const
{
    // A peer known to hold a change of a third peer that this tree lacks
    // finds it concurrent and leaves it unmerged (only a tree asked for, or
    // one made of all its own is made of, is merged): it learns this one
    // through the digests, and asks for it where it must. The senders of the
    // trees merged get it whatever they hold since: it answers theirs.
    std::vector<juce::Uuid> receivers;

    for (const auto& other : connectedPeers())
    {
        if (other == peer.getUuid())
            continue;

        if (senders.count (other) > 0 || !holdsChangeThisTreeLacks (other))
            receivers.push_back (other);
    }

    return receivers;
}

bool ValueTreeSynchroniser::holdsChangeThisTreeLacks (const juce::Uuid& other) const
{
    const auto known = peerClocks.find (other);

    if (known == peerClocks.end())
        return false;

    // Its own counts above this clock may be merges of what it holds, which
    // a tree of all it is made of ends: that tree goes to it.
    for (const auto& [author, count] : known->second.getEntries())
        if (author != other && count > clock.get (author))
            return true;

    return false;
}

void ValueTreeSynchroniser::queueReceivedSync (const ValueTreeSyncMessage& received, const juce::Uuid& sender)
{
    // What is handled is the decoded change and clock: the message's own copy
    // of the change (its argument) would double what a waiting tree holds.
    auto message = std::make_shared<ValueTreeSyncMessage> (received);
    message->clear();

    {
        // A newer digest of the sender must not be handled before this message.
        const std::lock_guard<std::mutex> lock (waitingLock);

        if (auto digest = waitingDigests.find (sender); digest != waitingDigests.end())
            digest->second.syncQueuedSince = true;
    }

    // How long whole trees wait for the message thread, for the trace: a tree
    // merged seconds after it was sent may hold less than its sender does by then.
    const auto queuedAtMs = juce::Time::getMillisecondCounter();
    const auto wholeTree = message->change.getSize() > 0 &&
                           static_cast<juce::uint8> (message->change[0]) == (juce::uint8)TreeChangeType::fullSync;
    const auto unaskedWholeTree = wholeTree && !message->isResponse;

    if (unaskedWholeTree)
    {
        const std::lock_guard<std::mutex> lock (waitingLock);

        if (auto waiting = waitingUnaskedTrees.find (sender); waiting != waitingUnaskedTrees.end())
        {
            // One sender's trees leave it in order, each holding all that the
            // one before held: the newer is handled in the waiting one's place.
            *waiting->second = std::move (*message);
            return;
        }

        waitingUnaskedTrees[sender] = message;
    }

    ++queuedSyncMessages;

    callOnTimer (
        [this, message, sender, unaskedWholeTree, queuedAtMs, wholeTree]
        {
            --queuedSyncMessages;

            if (wholeTree && syncTraceOn())
                trace ("whole tree from " + shortPeerText (sender) + " waited " +
                       juce::String (juce::Time::getMillisecondCounter() - queuedAtMs) + " ms to be handled");

            auto toHandle = message;

            if (unaskedWholeTree)
            {
                // Taken out under the lock: a newer tree may be replacing it now.
                const std::lock_guard<std::mutex> lock (waitingLock);
                toHandle = std::make_shared<ValueTreeSyncMessage> (std::move (*message));

                if (auto waiting = waitingUnaskedTrees.find (sender);
                    waiting != waitingUnaskedTrees.end() && waiting->second == message)
                    waitingUnaskedTrees.erase (waiting);
            }

            runReceived ([&] { handleSyncMessage (*toHandle, sender); });
        });
}

void ValueTreeSynchroniser::queueReceivedDigest (const ValueTreeSyncDigestMessage& received, const juce::Uuid& sender)
{
    auto message = received;
    message.clear(); // what is handled is the decoded clock and digest
    juce::uint64 call = 0;

    {
        const std::lock_guard<std::mutex> lock (waitingLock);

        if (auto waiting = waitingDigests.find (sender);
            waiting != waitingDigests.end() && !waiting->second.syncQueuedSince)
        {
            waiting->second.message = std::move (message);
            return;
        }

        call = ++lastDigestCall;
        waitingDigests.insert_or_assign (sender, WaitingDigest{std::move (message), call, false});
    }

    callOnTimer (
        [this, sender, call]
        {
            std::optional<ValueTreeSyncDigestMessage> digest;

            {
                const std::lock_guard<std::mutex> lock (waitingLock);
                const auto waiting = waitingDigests.find (sender);

                // A newer digest of the sender waits behind a later call.
                if (waiting == waitingDigests.end() || waiting->second.call != call)
                    return;

                digest = std::move (waiting->second.message);
                waitingDigests.erase (waiting);
            }

            runReceived ([&] { handleDigestMessage (*digest, sender); });
        });
}

void ValueTreeSynchroniser::setLinks (Links newLinks) { links = std::move (newLinks); }

void ValueTreeSynchroniser::setTimeSource (std::shared_ptr<const Peer::Clock> newTimeSource)
{
    timeSource = std::move (newTimeSource);
}

juce::uint32 ValueTreeSynchroniser::nowMs() const
{
    return timeSource != nullptr ? timeSource->counterMs() : juce::Time::getMillisecondCounter();
}

std::vector<juce::Uuid> ValueTreeSynchroniser::connectedPeers() const
{
    if (links.connectedPeers)
        return links.connectedPeers();

    std::vector<juce::Uuid> peers;

    for (const auto& entry : peer.getPeerDefinitions())
        peers.push_back (entry.first);

    return peers;
}

bool ValueTreeSynchroniser::isConnected (const juce::Uuid& other) const
{
    const auto peers = connectedPeers();
    return std::find (peers.begin(), peers.end(), other) != peers.end();
}

void ValueTreeSynchroniser::send (OSCMessage&& message, const juce::Uuid& to)
{
    if (links.send)
        links.send (std::move (message), to);
    else
        peer.sendTcp (std::move (message), to);
}

void ValueTreeSynchroniser::sendSyncRequest (const juce::Uuid& to, const char* why)
{
    ++wholeTreeTraffic.asked[why];
    ++requestsOutstanding[to];

    if (syncTraceOn())
        trace ("-> request to " + shortPeerText (to) + ": " + why);
    send (ValueTreeSyncRequestMessage (id), to);
}

//==============================================================================
juce::uint64 ValueTreeSynchroniser::currentDigest()
{
    if (!cachedDigest.has_value())
        cachedDigest = digestOf (tree);

    return *cachedDigest;
}

void ValueTreeSynchroniser::logWholeTreeTraffic()
{
    // Whole trees are what a settled room should not need: one line a second
    // at most says how many went and why, so a room that keeps trading them
    // shows without a line (and a disk write) for each.
    if (wholeTreeTraffic.sent == 0 && wholeTreeTraffic.asked.empty() && wholeTreeTraffic.received == 0)
        return;

    if (Diagnostics::isEnabled())
    {
        int asked = 0;
        juce::StringArray reasons;

        for (const auto& [why, count] : wholeTreeTraffic.asked)
        {
            asked += count;
            reasons.add (juce::String (why) + " " + juce::String (count));
        }

        Diagnostics::log ("ValueTreeSynchroniser: " + id + ": " + juce::String (wholeTreeTraffic.sent) +
                          " whole trees sent (" + juce::String (wholeTreeTraffic.sentAskedFor) + " asked for), " +
                          juce::String (asked) + " asked for" +
                          (reasons.isEmpty() ? juce::String() : ": " + reasons.joinIntoString (", ")) + "; " +
                          juce::String (wholeTreeTraffic.received) + " received (" +
                          juce::String (wholeTreeTraffic.receivedUnchanged) + " equal to the tree here)");
    }

    wholeTreeTraffic = {};
}

void ValueTreeSynchroniser::resetClock()
{
    ownCountsGivenBeforeReset = std::max (ownCountsGivenBeforeReset, clock.get (peer.getUuid()));
    clock.clear();
    ownChangesUpTo = 0;
    localChanges.clear();
    concurrentResponseCounts.clear();
    heldEdits.clear();
    unappliedAdditions.clear();
    requestsOutstanding.clear();
    mergesHandedOver.clear();
    valueMergesHandedOver.clear();
    handedOverMergesSentBack.clear();
    peerClocks.clear();
    departedPeers.clear();
    restartAppliedChanges();
    restartHistory();
}

void ValueTreeSynchroniser::restartHistory()
{
    if (syncTraceOn())
        trace ("history restarts at " + clockText (clock));

    history.restart (clock);
    snapshots.clear();
    changedSinceSnapshot = true;
    takeSnapshot();
}

void ValueTreeSynchroniser::takeSnapshot()
{
    if (!changedSinceSnapshot && !snapshots.empty())
    {
        // The same tree, known at a later clock.
        if (!(snapshots.back().clock == clock))
            snapshots.push_back ({clock, snapshots.back().tree});
    }
    else
    {
        auto bytes = std::make_shared<juce::MemoryBlock>();

        {
            juce::MemoryOutputStream out (*bytes, false); // trims the block when it goes
            tree.writeToStream (out);
        }

        snapshots.push_back ({clock, std::move (bytes)});
        changedSinceSnapshot = false;
    }

    // Too many kept (while what some peer holds is unknown, any may be its):
    // the oldest stays, the common past of a peer furthest behind, such as
    // one back from away that has sent no clock yet. Dropped, its tree would
    // be merged with no common past at all, and a value it never saw changed
    // here would look changed there too.
    while (snapshots.size() > maxSnapshots)
        snapshots.erase (snapshots.begin() + 1);

    dropSnapshotsNoTreeIsMergedAgainst();
}

juce::ValueTree ValueTreeSynchroniser::Snapshot::read() const
{
    return tree != nullptr ? juce::ValueTree::readFromData (tree->getData(), tree->getSize()) : juce::ValueTree();
}

void ValueTreeSynchroniser::dropSnapshotsNoTreeIsMergedAgainst()
{
    // A peer's trees come at a clock at least the one it is known to hold, so
    // its next tree is merged against the newest snapshot it knows or a newer
    // one. Kept: that snapshot for every peer here and every peer that left,
    // and the newest. The rest, snapshots between two of those, would give
    // only a somewhat later common past, and a room playing on took a copy of
    // the whole tree every second that peers behind it held for as long.
    std::vector<const VectorClock*> known;

    for (const auto& other : connectedPeers())
    {
        if (other == peer.getUuid())
            continue;

        const auto clockOfOther = peerClocks.find (other);

        // Nothing is known of what it holds: any snapshot may be its.
        if (clockOfOther == peerClocks.end())
            return;

        known.push_back (&clockOfOther->second);
    }

    for (const auto& [other, departed] : departedPeers)
        known.push_back (&departed.clock);

    // Alone, with no one to merge against: kept, as the records are.
    if (known.empty())
        return;

    std::vector<bool> kept (snapshots.size(), false);
    kept.back() = true;

    for (const auto* clockOfOther : known)
    {
        for (auto newest = snapshots.size(); newest-- > 0;)
        {
            if (snapshots[newest].clock.isKnownTo (*clockOfOther))
            {
                kept[newest] = true;
                break;
            }
        }
    }

    for (auto index = snapshots.size(); index-- > 0;)
        if (!kept[index])
            snapshots.erase (snapshots.begin() + (std::ptrdiff_t)index);
}

void ValueTreeSynchroniser::startFromSavedClock (const VectorClock& saved)
{
    clock.mergeWith (saved);
    startedFromSavedCopy = true;
    savedCopyHandedTo.clear();
    cachedDigest.reset();
    restartAppliedChanges();
    restartHistory();
}

juce::int32 ValueTreeSynchroniser::nextOwnCount() const
{
    const auto last = std::max (clock.get (peer.getUuid()), ownCountsGivenBeforeReset);
    return last < std::numeric_limits<juce::int32>::max() ? last + 1 : last;
}

void ValueTreeSynchroniser::countOwnChange() { clock.set (peer.getUuid(), nextOwnCount()); }

void ValueTreeSynchroniser::incrementOwnClockEntry()
{
    countOwnChange();
    noteOwnChange();
}

void ValueTreeSynchroniser::recordLocalChange (std::vector<ChangeAddress> addresses)
{
    if (localChanges.size() >= maxLocalChanges)
        localChanges.pop_front();

    localChanges.push_back ({std::move (addresses), clock});
}

void ValueTreeSynchroniser::recordAppliedChange (TypedChange change, const VectorClock& changeClock,
                                                 const juce::Uuid& author, std::optional<TypedChange> sent,
                                                 bool appliedHere)
{
    // A change that falls out of the records is one every later change must
    // know to be placed by the rest.
    if (appliedChanges.size() >= maxAppliedChanges)
    {
        appliedChangesHorizon.mergeWith (appliedChanges.front().clock);
        appliedChanges.pop_front();
    }

    appliedChanges.push_back ({std::move (change), changeClock, author, std::move (sent), appliedHere});
}

bool ValueTreeSynchroniser::knownToEveryPeerAndDeparted (const VectorClock& changeClock, const juce::Uuid& sender)
{
    // Alone and knowing of no one (a peer started anew from a saved tree),
    // no other peer holds what it did: its records are what the first peer
    // it meets is merged by, and pruned they would leave it only a union of
    // its stale copy with the room's tree.
    if (departedPeers.empty())
    {
        const auto others = connectedPeers();

        if (std::none_of (others.begin(), others.end(),
                          [this] (const juce::Uuid& other) { return other != peer.getUuid(); }))
            return false;
    }

    for (const auto& [other, departed] : departedPeers)
    {
        if (other != sender && !changeClock.isKnownTo (departed.clock))
            return false;
    }

    return knownToEveryPeer (changeClock, sender);
}

bool ValueTreeSynchroniser::knownToEveryPeer (const VectorClock& changeClock, const juce::Uuid& sender)
{
    for (const auto& other : connectedPeers())
    {
        if (other == sender || other == peer.getUuid())
            continue;

        const auto known = peerClocks.find (other);

        if (known == peerClocks.end())
            return false;

        if (!changeClock.isKnownTo (known->second))
            return false;
    }

    return true;
}

void ValueTreeSynchroniser::restartAppliedChanges()
{
    appliedChanges.clear();
    appliedChangesHorizon = clock;
    foldedRootAdditions.clear();
}

//==============================================================================
juce::ValueTree::Listener* ValueTreeSynchroniser::encodingListener() noexcept
{
    return juceSynchroniser != nullptr ? juceSynchroniser->treeListener() : nullptr;
}

void ValueTreeSynchroniser::stateChanged (const void* change, size_t size)
{
    // What the synchroniser applies from the network is never sent back.
    if (applyingRemoteChange.load())
        return;

    if (!suppressRecording.load())
    {
        countOwnChange();
        noteOwnChange();

        // The history's record of this edit takes the count it now has,
        // whichever of the two listeners heard of the edit first.
        if (listenerSawOwnEditFirst)
            listenerSawOwnEditFirst = false;
        else
            ownCountForListener = clock.get (peer.getUuid());

        if (auto addresses = parseChangeAddresses (change, size); !addresses.empty())
            recordLocalChange (std::move (addresses));

        if (auto typed = readTypedChange (change, size))
            recordAppliedChange (std::move (*typed), clock, peer.getUuid());
        else
            restartAppliedChanges();
    }

    // A whole tree carries when its elements and values were made, behind
    // it, for receivers that date them by that (see ElementClocks).
    juce::MemoryBlock withClocks;

    if (suppressRecording.load() && size > 0 &&
        static_cast<const juce::uint8*> (change)[0] == (juce::uint8)TreeChangeType::fullSync)
    {
        if (const auto clocks = history.exactClocks (tree); !clocks.isEmpty())
        {
            withClocks.append (change, size);
            appendElementClocks (withClocks, clocks);
        }
    }

    // A receiver refuses a larger frame, so sending it would only cost bandwidth.
    const auto frameOverhead = 20 * clock.getEntries().size() + (size_t)id.getNumBytesAsUTF8() + 64;

    // The clocks are left behind where the tree alone still fits.
    if (!withClocks.isEmpty() && withClocks.getSize() + frameOverhead <= maxFrameBytes)
    {
        change = withClocks.getData();
        size = withClocks.getSize();
    }

    const auto encodedSize = size + frameOverhead;

    if (encodedSize > maxFrameBytes)
    {
        const auto now = nowMs();

        if (!lastOversizeLogMs.has_value() || now - *lastOversizeLogMs >= 60000)
        {
            lastOversizeLogMs = now;

            if (Diagnostics::isEnabled())
                Diagnostics::log ("ValueTreeSynchroniser: " + id + ": a change of " + juce::String ((juce::int64)size) +
                                  " bytes is too large to send");
        }

        return;
    }

    ValueTreeSyncMessage message (id, clock, change, size, sendAsResponse.load());

    if (fullSyncTargets.has_value())
    {
        for (const auto& other : *fullSyncTargets)
            if (isConnected (other))
                send (ValueTreeSyncMessage (message), other);

        return;
    }

    for (const auto& other : connectedPeers())
        send (ValueTreeSyncMessage (message), other);
}

void ValueTreeSynchroniser::sendFullState (std::optional<juce::Uuid> target, bool isResponse)
{
    if (target.has_value())
        sendFullStateTo (std::vector<juce::Uuid>{*target}, isResponse);
    else
        sendFullStateTo (std::nullopt, isResponse);
}

void ValueTreeSynchroniser::sendFullStateTo (std::optional<std::vector<juce::Uuid>> targets, bool isResponse)
{
    if (juceSynchroniser == nullptr || (targets.has_value() && targets->empty()))
        return;

    // A tree sent to everyone holds whatever merged tree waited to go.
    if (!targets.has_value())
        mergedTreeWaiting.reset();

    const auto receivers = targets.has_value() ? (int)targets->size() : (int)connectedPeers().size();
    wholeTreeTraffic.sent += receivers;
    wholeTreeTraffic.sentAskedFor += isResponse ? receivers : 0;

    fullSyncTargets = std::move (targets);
    suppressRecording.exchange (true);
    sendAsResponse.exchange (isResponse);

    juceSynchroniser->sendFullSyncCallback();

    sendAsResponse.exchange (false);
    suppressRecording.exchange (false);
    fullSyncTargets.reset();
}

//==============================================================================
template <typename Record>
void ValueTreeSynchroniser::noteInHistory (Record&& record)
{
    changedSinceSnapshot = true;
    ++treeChanges;

    if (applyingRemoteChange.load())
    {
        if (recordingAs.has_value())
            record (*recordingAs);
        else if (!applyingOwnReceivedChange)
            history.restart (clock); // the owner's own silent change: nothing says who knows it

        // Otherwise a received edit every peer knows: the caller counts it.
        return;
    }

    // An own edit is known to whoever counts this peer's edits up to its count.
    VectorClock own;

    if (ownCountForListener.has_value())
    {
        own.set (peer.getUuid(), *ownCountForListener);
        ownCountForListener.reset();
    }
    else
    {
        own.set (peer.getUuid(), nextOwnCount());
        listenerSawOwnEditFirst = true;
    }

    record (own);
}

void ValueTreeSynchroniser::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    cachedDigest.reset();
    noteInHistory ([&] (const VectorClock& changeClock)
                   { history.recordProperty (tree, node, property, changeClock); });
}

void ValueTreeSynchroniser::noteSilentRenumbering()
{
    // The owner changed the children without an edit going out: received
    // edits can no longer be placed by the records kept so far.
    if (applyingRemoteChange.load() && !applyingOwnReceivedChange)
        restartAppliedChanges();
}

void ValueTreeSynchroniser::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    cachedDigest.reset();
    noteSilentRenumbering();
    noteInHistory ([&] (const VectorClock& changeClock)
                   { history.recordChildAdded (tree, parent, child, changeClock); });
}

void ValueTreeSynchroniser::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    cachedDigest.reset();
    noteSilentRenumbering();
    noteInHistory ([&] (const VectorClock& changeClock)
                   { history.recordChildRemoved (tree, parent, child, index, changeClock); });
}

void ValueTreeSynchroniser::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    cachedDigest.reset();
    noteSilentRenumbering();
    noteInHistory ([&] (const VectorClock& changeClock) { history.recordChildrenMoved (tree, parent, changeClock); });
}

void ValueTreeSynchroniser::valueTreeRedirected (juce::ValueTree& redirectedTree)
{
    localChanges.clear();
    cachedDigest.reset();
    restartAppliedChanges();
    juceSynchroniser = std::make_unique<JuceValueTreeSynchroniser> (redirectedTree, *this);

    // A whole tree received from a peer is that peer's: nothing to tell anyone.
    // What it changed here is kept by element, known to whoever knows its clock.
    if (applyingRemoteChange.load())
    {
        if (applyingOwnReceivedChange && recordingAs.has_value() && historyRoot.isValid() && historyRoot != tree)
        {
            history.recordDifferences (historyRoot, tree, *recordingAs);
            history.noteWholeState (*recordingAs);
            history.noteLearntWhole (clock, *recordingAs);
        }
        else if (!applyingOwnReceivedChange)
        {
            restartHistory();
        }

        changedSinceSnapshot = true;
        historyRoot = tree;
        return;
    }

    // The owner replaced the tree: a change of this peer's, which receivers
    // must see as newer than what they hold, or they would ignore it.
    countOwnChange();
    noteOwnChange();
    restartAppliedChanges();
    historyRoot = tree;
    restartHistory();
    sendFullState (std::nullopt, false);
}

void ValueTreeSynchroniser::onPeerConnected (const juce::Uuid& other, const PeerDefinition&)
{
    departedPeers.erase (other);

    if (tree.isValid() && (tree.getNumProperties() > 0 || tree.getNumChildren() > 0))
        sendFullState (other, false);
}

void ValueTreeSynchroniser::onPeerDisconnected (const juce::Uuid& other)
{
    concurrentResponseCounts.erase (other);
    digestStates.erase (other);
    requestsOutstanding.erase (other);
    mergesHandedOver.erase (other);
    valueMergesHandedOver.erase (other);
    handedOverMergesSentBack.erase (other);

    // What it lacks stays recorded for a while, should it come back. A peer
    // that never showed a clock here may know nothing yet: it lacks everything.
    if (departedPeers.size() >= maxDepartedPeers && departedPeers.count (other) == 0)
    {
        auto oldest = departedPeers.begin();

        for (auto entry = departedPeers.begin(); entry != departedPeers.end(); ++entry)
            if (nowMs() - entry->second.leftAt > nowMs() - oldest->second.leftAt)
                oldest = entry;

        departedPeers.erase (oldest);
    }

    const auto known = peerClocks.find (other);
    departedPeers[other] = {known != peerClocks.end() ? known->second : VectorClock(), nowMs()};
    peerClocks.erase (other);
    dropHeldEditsOf (other);
}

} // namespace vq_networking
