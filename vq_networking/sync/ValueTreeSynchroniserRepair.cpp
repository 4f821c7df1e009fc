#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

// A whole tree that no merge could take alike on every peer (two children of
// one identity) is not taken over either: it would spread to every peer that
// holds it next. The sender gets ours instead, and a peer whose own tree is
// the damaged one takes the sender's.
bool ValueTreeSynchroniser::handlesDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock,
                                                const juce::Uuid& sender)
{
    const auto remoteOk = isMergeable (remote, childOrder);

    if (remoteOk == isMergeable (tree, childOrder))
        return false;

    concurrentResponseCounts.erase (sender);

    if (remoteOk)
        replaceDamagedTree (remote, remoteClock);
    else
        sendFullState (sender, false);

    return true;
}

void ValueTreeSynchroniser::replaceDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock)
{
    applyingRemoteChange.exchange (true);
    recordingAs = remoteClock;
    tree.copyPropertiesAndChildrenFrom (remote, nullptr);
    recordingAs.reset();
    applyingRemoteChange.exchange (false);
    noteReceivedElementClocks (remote);

    clock.mergeWith (remoteClock);
    countOwnChange();
    noteOwnChange();
    restartAppliedChanges();
    takeSnapshot();
    sendFullState (std::nullopt, false);
    retryHeldEdits();
}

} // namespace vq_networking
