#pragma once

#include "vq_networking/peer/Peer.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_networking/sync/ChangeAddress.h"
#include "vq_networking/sync/ChangeHistory.h"
#include "vq_networking/sync/ChangeTransform.h"
#include "vq_networking/sync/ElementClocks.h"
#include "vq_networking/sync/UnionMerge.h"
#include "vq_networking/sync/ValueTreeSyncMessage.h"
#include "vq_networking/sync/VectorClock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vq_networking
{

/** Keeps one tree the same on every connected peer of the room.

    Every local edit goes at once to every connected peer, stamped with this
    peer's vector clock. A receiver applies an edit that is newer than what it
    knows, ignores a stale one and tests one made beside its own against its
    recent edits: what cannot safely be applied is replaced by a request for the
    sender's whole tree, and whole trees that stay concurrent are merged. A
    digest sent once a second finds copies that drifted apart. Ties go to the
    greater UUID.

    Threads: received messages are decoded on the network threads and handled on
    the message thread, which alone touches the tree, the clock and the records. */
class ValueTreeSynchroniser : public juce::ValueTree::Listener,
                              public Peer::PeerConnectedListener,
                              public Peer::PeerDisconnectedListener,
                              public TimerCallbackCaller
{
public:
    using ChildOrder = vq_networking::ChildOrder;
    using UnionOptions = vq_networking::UnionOptions;

    struct LocalChangeRecord
    {
        std::vector<ChangeAddress> addresses;
        VectorClock clock; // right after the change
    };

    /** A change applied here, own or received, with its author and clock: a
        received change made beside it is moved past it before it is applied. */
    struct AppliedChangeRecord
    {
        TypedChange change; // as applied here
        VectorClock clock;
        juce::Uuid author;
        std::optional<TypedChange> sent; // as its author made it, where that differs

        // False for a received change that was superseded here: it changed
        // nothing here, but its sender's later changes count it in their indexes.
        bool appliedHere = true;

        const TypedChange& asSent() const noexcept { return sent.has_value() ? *sent : change; }
    };

    struct DigestState
    {
        int mismatchCount = 0;
        std::optional<VectorClock> lastClock, lastOwnClock; // at the sender's previous digest
        std::optional<juce::uint32> lastRequestTime;
    };

    /** What the synchroniser needs of the network besides its listeners: the
        peer's by default; tests put a room of synchronisers in one process. */
    struct Links
    {
        std::function<void (OSCMessage&&, const juce::Uuid& to)> send;
        std::function<std::vector<juce::Uuid>()> connectedPeers;
    };

    /** The peer and the tree must outlive the synchroniser. Message thread. */
    ValueTreeSynchroniser (Peer& peer, juce::String&& id, juce::ValueTree& tree);
    ~ValueTreeSynchroniser() override;

    /** Set by the owner: runs the handling of each message received from the
        room (message thread), so that the owner can hold back work that every
        change of a merge or of a whole tree would otherwise repeat. Empty runs
        the handling as it is. Handlers called directly are not wrapped. */
    std::function<void (const std::function<void()>& handle)> aroundReceivedMessage;

    /** Set by the owner; handed to the merge. Empty merges every parent as unordered. */
    std::function<ChildOrder (const juce::ValueTree&)> childOrder;

    /** Raised by the synchroniser while it changes the tree from received data,
        and by an owner around a replacement that must not go out as an edit. */
    std::atomic<bool> applyingRemoteChange{false};

    const juce::String& getId() const noexcept { return id; }
    const VectorClock& getClock() const noexcept { return clock; }
    const std::deque<LocalChangeRecord>& getLocalChanges() const noexcept { return localChanges; }
    const std::deque<AppliedChangeRecord>& getAppliedChanges() const noexcept { return appliedChanges; }
    const ChangeHistory& getHistory() const noexcept { return history; }
    size_t getSnapshotCount() const noexcept { return snapshots.size(); }

    /** The digest peers compare, computed at most once per change of the tree. */
    juce::uint64 currentDigest();

    /** Forgets the clock, the records, the held edits and the answer counts.
        This peer's own counts go on from the last one it gave out: no count is
        given twice under one UUID. */
    void resetClock();

    /** The tree now held was saved by a peer that knew saved (an image's
        clock): it is that peer's old copy, not new work of this one. The clock
        takes saved in, so that a peer whose records reach back to it merges
        this tree by them, keeping what it changed or removed since, and this
        peer's own records start from it. Message thread, before any edit. */
    void startFromSavedClock (const VectorClock& saved);

    /** Counts one change of this peer's that did not go through the recording,
        such as a replacement of the whole tree made with applyingRemoteChange
        raised, so that receivers see what follows as newer. Message thread. */
    void incrementOwnClockEntry();

    void setLinks (Links newLinks);

    /** Where the rate limits read the time; the peer's system clock when null. */
    void setTimeSource (std::shared_ptr<const Peer::Clock> newTimeSource);

    //==============================================================================
    /** What the typed listeners do on the network thread: queue the message for
        its handler on the message thread. A whole tree a peer sent unasked
        takes the place of one from the same peer still waiting there, since
        one peer's trees leave it in order and each holds all that the one
        before held; so a busy message thread holds at most one such tree per
        peer. (Requests are answered one by one: the asker counts its answers.) */
    void queueReceivedSync (const ValueTreeSyncMessage& message, const juce::Uuid& sender);

    /** The same for digests: a peer's digest tells how its tree stands when
        sent, so a newer one from the same peer leaves nothing for an older one
        still waiting to tell. The newer takes the waiting one's place, unless
        a sync message of that peer was queued since: then it waits behind that
        message, as it came, and the older is dropped. A busy message thread
        then holds about one digest per peer instead of one a second from each. */
    void queueReceivedDigest (const ValueTreeSyncDigestMessage& message, const juce::Uuid& sender);

    //==============================================================================
    // The handlers of received messages (message thread). The typed listeners
    // queue them; tests call them directly.
    void handleSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender);
    void handleSyncRequest (const juce::Uuid& sender);
    void handleDigestMessage (const ValueTreeSyncDigestMessage& message, const juce::Uuid& sender);
    /** An answer whose tree is not newer than this one; remote is its tree, read. */
    void handleNonDominatingSyncResponse (const ValueTreeSyncMessage& message,
                                          const std::optional<juce::ValueTree>& remote, const juce::Uuid& sender,
                                          VectorClock::Ordering ordering);

    /** Once a second: digests to every connected peer, held edits that
        waited too long are given up for a request, and the whole trees sent
        and asked for since the last tick make one line in the log. */
    void runDigestTick();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void noteSilentRenumbering();
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeRedirected (juce::ValueTree& redirectedTree) override;

    void onPeerConnected (const juce::Uuid& peer, const PeerDefinition& definition) override;
    void onPeerDisconnected (const juce::Uuid& peer) override;

    /** Records kept of own changes, and edits held back per sender. */
    static constexpr size_t maxLocalChanges = 256;
    static constexpr size_t maxHeldEdits = 256;
    static constexpr size_t maxAppliedChanges = 1024;
    static constexpr juce::uint32 heldEditTimeoutMs = 1000;
    static constexpr juce::uint32 digestRequestIntervalMs = 2000;
    static constexpr int responsesBeforeMerge = 16;

    /** How long, and for how many peers, the knowledge of a peer that left is
        kept: changes it lacks stay recorded, so that its tree merges by them
        when it comes back. */
    static constexpr juce::uint32 departedPeerMemoryMs = 10 * 60 * 1000;

    /** Copies of the tree kept with their clocks, the common past of merges. */
    static constexpr size_t maxSnapshots = 8;
    static constexpr size_t maxDepartedPeers = 16;

    /** The largest frame a receiver accepts: a whole tree beyond it is not sent. */
    static constexpr size_t maxFrameBytes = 10485760;

private:
    class JuceValueTreeSynchroniser;
    class DigestTimer;

    struct HeldEdit
    {
        ValueTreeSyncMessage message;
        juce::Uuid sender;
        juce::uint32 heldAt = 0;
    };

    void runReceived (const std::function<void()>& handle);
    void stateChanged (const void* change, size_t size);
    juce::ValueTree::Listener* encodingListener() noexcept;
    void sendFullState (std::optional<juce::Uuid> target, bool isResponse);
    void sendFullStateTo (std::optional<std::vector<juce::Uuid>> targets, bool isResponse);
    void sendSyncRequest (const juce::Uuid& to, const char* why);

    // A merge's tree goes to the peers that can take it; merges handled from
    // the queue one after another send one tree between them.
    void sendMergedTree (const juce::Uuid& sender);
    void sendWaitingMergedTree();
    std::vector<juce::Uuid> receiversOfMergedTree (const std::set<juce::Uuid, UuidLess>& senders) const;
    bool holdsChangeThisTreeLacks (const juce::Uuid& other) const;

    struct WaitingMergedTree
    {
        juce::uint32 since = 0;
        std::set<juce::Uuid, UuidLess> senders;
    };

    std::optional<WaitingMergedTree> mergedTreeWaiting;
    bool mergedTreeSendQueued = false;
    bool handlingQueuedMessage = false;
    std::atomic<int> queuedSyncMessages{0};
    static constexpr juce::uint32 maxMergedTreeWaitMs = 200;
    void logWholeTreeTraffic();
    void send (OSCMessage&& message, const juce::Uuid& to);
    std::vector<juce::Uuid> connectedPeers() const;
    bool isConnected (const juce::Uuid& peer) const;
    juce::uint32 nowMs() const;

    void processSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender);
    void applyRemoteChange (const ValueTreeSyncMessage& message, const juce::Uuid& sender, bool rebroadcast);
    void applyRemoteChange (const juce::MemoryBlock& change, const VectorClock& remoteClock, const juce::Uuid& sender,
                            bool rebroadcast, std::optional<TypedChange> sent = {});
    void applyConcurrentEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender);
    void adoptIdenticalWholeTree (const VectorClock& remoteClock, const juce::Uuid& sender);
    void applyConcurrentEditByLeader (const ValueTreeSyncMessage& message, const juce::Uuid& sender, bool full,
                                      bool localEmpty);
    bool mergeIntoEqualSibling (juce::ValueTree added, const juce::Uuid& sender);
    juce::ValueTree loneSiblingOf (const juce::ValueTree& added) const;

    // A received child folded into the lone sibling at the root (peers that
    // each began the room's map alone, each adding its own): recorded as the
    // addition, to that sibling, of the one child it brought, and the
    // sibling's own addition here as that of the children it came with. The
    // sender's later edits name the sibling by its own copy, and are placed
    // past what others brought into it. False where the fold did more than
    // that, or a record tells of another story: the records then restart.
    bool recordFoldAtRoot (const TypedChange& asSent, const juce::ValueTree& sibling,
                           const std::vector<juce::ValueTree>& childrenBefore, int addedChildren, std::uint64_t changes,
                           const VectorClock& remoteClock, const juce::Uuid& sender);

    // The clocks of the additions of the root's lone child so far recorded
    // as additions of what they brought, since the records last restarted.
    std::vector<VectorClock> foldedRootAdditions;
    void foldAddedInto (juce::ValueTree sibling, juce::ValueTree added, const juce::Uuid& sender);
    void recordAppliedChange (TypedChange change, const VectorClock& changeClock, const juce::Uuid& author,
                              std::optional<TypedChange> sent = {}, bool appliedHere = true);
    void restartAppliedChanges();
    bool knownToEveryPeer (const VectorClock& changeClock, const juce::Uuid& sender);
    bool knownToEveryPeerAndDeparted (const VectorClock& changeClock, const juce::Uuid& sender);
    template <typename Record>
    void noteInHistory (Record&& record);
    bool isCovered (const VectorClock& remoteClock, const juce::Uuid& sender) const;
    void noteCoveredAddition (const juce::MemoryBlock& change, const std::optional<VectorClock>& changeClock = {});
    void noteCoveredValue (const juce::MemoryBlock& change, const VectorClock& changeClock);
    bool handlesDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock, const juce::Uuid& sender);
    void replaceDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock);
    bool placeAmongSortedSiblings (juce::ValueTree child);
    void mergeRemoteState (const juce::ValueTree& remote, const VectorClock& remoteClock, const juce::Uuid& sender);
    void recordLocalChange (std::vector<ChangeAddress> addresses);
    void requestRateLimited (DigestState& state, const juce::Uuid& sender);

    // Diagnostics (VQ_SYNC_TRACE): one line per step taken with a received message.
    void trace (const char* line) const;
    void trace (const juce::String& line) const;
    void traceReceived (const ValueTreeSyncMessage& message, const juce::Uuid& sender) const;
    void traceValueDecided (const std::vector<int>& path, const juce::String& key, const juce::Identifier& property,
                            const juce::var* own, const juce::var* remote, bool take,
                            const VectorClock& remoteClock) const;

    // Additions and property edits received and not applied (held, or given
    // up for the sender's tree): once the clock covers one, a tree without its
    // element lost it to a removal, which no record here tells of; and a value
    // the edit set, held now, came in a tree whose clock was recorded for it,
    // where the edit's own clock is the one a merge must compare.
    struct UnappliedAddition
    {
        juce::MemoryBlock change;
        juce::Uuid sender;
        juce::int32 count = 0; // the sender's count of it
        VectorClock clock;     // the sender's clock with it
    };

    std::deque<UnappliedAddition> unappliedAdditions;
    static constexpr size_t maxUnappliedAdditions = 256;
    void noteIfUnapplied (const ValueTreeSyncMessage& message, const juce::Uuid& sender);
    void noteCoveredUnappliedAdditions();

    // Whole trees received unasked, waiting for the message thread (see queueReceivedSync).
    std::mutex waitingLock;
    std::map<juce::Uuid, std::shared_ptr<ValueTreeSyncMessage>, UuidLess> waitingUnaskedTrees;

    // The newest digest of each peer waiting for the message thread, and the
    // queued call that handles it (see queueReceivedDigest); under waitingLock.
    struct WaitingDigest
    {
        ValueTreeSyncDigestMessage message;
        juce::uint64 call = 0;
        bool syncQueuedSince = false; // a sync message of the peer waits behind that call
    };

    std::map<juce::Uuid, WaitingDigest, UuidLess> waitingDigests;
    juce::uint64 lastDigestCall = 0;

    bool holdsUnseenChange (const VectorClock& remoteClock, const juce::Uuid& sender) const;

    // This peer's count at its last change that was not a merge: the counts
    // above it only mark merges of what the rest of the clock counts. A
    // concurrent tree whose clock knows everything else this clock knows was
    // made of all that this tree was made of, and taken whole it ends a chain
    // of merges of merges that a large room otherwise keeps making.
    juce::int32 ownChangesUpTo = 0;
    void noteOwnChange() { ownChangesUpTo = clock.get (peer.getUuid()); }

    // The highest count this peer gave out before its clock was last reset.
    // Its counts go on from there: a peer, or a copy saved by one, that knew
    // the earlier counts would otherwise take new changes for ones it holds.
    juce::int32 ownCountsGivenBeforeReset = 0;
    juce::int32 nextOwnCount() const;
    void countOwnChange();
    bool knowsAllThatMadeThisTree (const VectorClock& remoteClock, const juce::Uuid& sender) const;

    void holdEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender);
    void dropHeldEditsOf (const juce::Uuid& sender);
    void retryHeldEdits();
    void expireHeldEdits();

    Peer& peer;
    const juce::String id;
    VectorClock clock;
    juce::ValueTree& tree;
    std::optional<std::vector<juce::Uuid>> fullSyncTargets; // everyone when empty
    std::atomic<bool> suppressRecording{false};
    std::atomic<bool> sendAsResponse{false};
    std::map<juce::Uuid, int, UuidLess> concurrentResponseCounts;
    std::deque<LocalChangeRecord> localChanges;
    std::deque<HeldEdit> heldEdits;

    // Every change applied since the tree was last replaced or merged whole,
    // and the clock that a received change must know to be placed by them.
    std::deque<AppliedChangeRecord> appliedChanges;
    VectorClock appliedChangesHorizon;

    // Set while this synchroniser itself applies a received change; children
    // renumbered with applyingRemoteChange raised by the owner instead are
    // changes no record describes.
    bool applyingOwnReceivedChange = false;

    // The newest clock each peer has shown: what it knows of.
    std::map<juce::Uuid, VectorClock, UuidLess> peerClocks;

    // What peers that left knew, and when they left.
    struct DepartedPeer
    {
        VectorClock clock;
        juce::uint32 leftAt = 0;
    };

    std::map<juce::Uuid, DepartedPeer, UuidLess> departedPeers;

    // Peers whose whole tree was asked for in place of an edit: merged when it comes.
    std::set<juce::Uuid, UuidLess> repairsWanted;
    // Peers whose whole tree came at an empty clock beside this one's history,
    // until their clock knows another peer: their edits' indexes are of a
    // tree the records here cannot place them in.
    std::set<juce::Uuid, UuidLess> startedAnew;
    static constexpr size_t maxStartedAnew = 64;

    // Whole trees asked of each peer and not yet come. A greater peer's tree
    // that comes unasked hands the merge over: it could not tell which of the
    // elements only this side holds were removed out of its sight.
    std::map<juce::Uuid, int, UuidLess> requestsOutstanding;
    bool awaitsAnswerFrom (const juce::Uuid& other) const
    {
        const auto found = requestsOutstanding.find (other);
        return found != requestsOutstanding.end() && found->second > 0;
    }
    std::optional<juce::Uuid> unaskedResponseFrom;

    // Set from a saved start until this side merges a tree: the lesser peers
    // whose trees it handed its own to, to merge by their records.
    bool startedFromSavedCopy = false;
    std::set<juce::Uuid, UuidLess> savedCopyHandedTo;

    // Lesser peers this one handed a merge to: their answer is merged here.
    // With the clock this side had when it handed the merge over, and how
    // many times it did since: a tree of the sender's that does not know that
    // clock was sent before the sender saw this side's (the two crossed on
    // the way), or was sent back unmerged, and is no answer to it.
    struct HandOver
    {
        VectorClock clock;
        int times = 0;
    };

    std::map<juce::Uuid, HandOver, UuidLess> mergesHandedOver;

    // Greater peers whose merge handed over here this side sent back, since
    // it last merged a tree of theirs: the next one handed over is merged here.
    std::set<juce::Uuid, UuidLess> handedOverMergesSentBack;

    // Peers this one handed a merge to for values whose change on their side
    // it could not tell: their answer is merged here (kept as above).
    std::map<juce::Uuid, HandOver, UuidLess> valueMergesHandedOver;
    static constexpr int maxValueHandOvers = 3;

    // More hand-overs of elements than of values: where a lesser peer given
    // the merge of elements hands values back, and the two toss their trees to
    // each other, the lesser one merges in the end. Its records tell apart the
    // elements this side could not; the values it could not tell are settled
    // as in a merge that came back. Two more, not one: the last tree it hands
    // back crosses the hand-over it merges, and is not merged here as well.
    static constexpr int maxHandOvers = maxValueHandOvers + 2;
    bool holdsValuesUndecidedHere (const juce::ValueTree& remote, const EditsSince& edits) const;
    bool holdsElementsUnknownHere (const juce::ValueTree& remote, const EditsSince& edits) const;

    // The changes made to the tree by element, for three-way merges; the tree
    // they describe (a handle: a replaced tree is told apart from the new one);
    // the clock received changes are recorded with while they are applied; and
    // the count of an own edit whose listener call and capture come in either order.
    ChangeHistory history;
    juce::ValueTree historyRoot;

    // The tree as it stood at a few recent clocks, oldest first. Kept in the
    // tree's binary form, a fraction of what a copy held as a tree takes: a
    // room playing on keeps a few a peer while its peers catch up, and only
    // the merge of a whole tree reads one back.
    struct Snapshot
    {
        VectorClock clock;
        std::shared_ptr<const juce::MemoryBlock> tree;

        juce::ValueTree read() const;
    };

    std::deque<Snapshot> snapshots;
    bool changedSinceSnapshot = true;
    // Counts every change of the tree, so a merge can tell whether it changed anything here.
    std::uint64_t treeChanges = 0;
    void takeSnapshot();
    void dropSnapshotsNoTreeIsMergedAgainst();
    void restartHistory();

    // The clocks of the elements and values of the whole tree being handled,
    // where its sender gave them: the records of what is taken from it take
    // them (see ElementClocks).
    std::optional<ElementClocks> receivedElementClocks;
    void noteReceivedElementClocks (const juce::ValueTree& remote);

    std::optional<VectorClock> recordingAs;
    std::optional<juce::int32> ownCountForListener;
    bool listenerSawOwnEditFirst = false;
    bool retryingHeldEdits = false;

    std::unique_ptr<Peer::OSCMessageListenerT<ValueTreeSyncMessage>> syncListener;
    std::unique_ptr<Peer::OSCMessageListenerT<ValueTreeSyncRequestMessage>> requestListener;
    std::unique_ptr<Peer::OSCMessageListenerT<ValueTreeSyncDigestMessage>> digestListener;

    std::optional<juce::uint64> cachedDigest;
    std::map<juce::Uuid, DigestState, UuidLess> digestStates;
    std::unique_ptr<DigestTimer> digestTimer;
    std::unique_ptr<JuceValueTreeSynchroniser> juceSynchroniser;

    Links links;
    std::shared_ptr<const Peer::Clock> timeSource;
    std::optional<juce::uint32> lastOversizeLogMs;

    // Whole trees sent and asked for since the last line in the log.
    struct WholeTreeTraffic
    {
        int sent = 0;
        int sentAskedFor = 0;
        int received = 0;
        int receivedUnchanged = 0;        // equal to the tree here: only the clock taken
        std::map<const char*, int> asked; // by reason (string literals)
    };

    WholeTreeTraffic wholeTreeTraffic;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeSynchroniser)
};

} // namespace vq_networking
