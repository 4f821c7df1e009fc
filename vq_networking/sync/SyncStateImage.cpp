/*
 * Turns a synchroniser's id, clock and tree into one ValueTree for saving, and reads the clock and
 * the tree back out of such an image. The two makers build the same layout that the two finders
 * look up by element type, so a change to one side needs the other to follow. The finders treat
 * the image as untested input: a wrong root type or a missing part gives an empty result.
 */
#include "vq_networking/sync/SyncStateImage.h"

#include "vq_networking/IDs.h"
#include "vq_networking/sync/PortableNames.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <limits>

namespace vq_networking
{

juce::ValueTree makeSyncStateImage (const juce::String& id, const VectorClock& clock, const juce::ValueTree& tree)
{
    juce::ValueTree image (IDs::VT_SYNC_STATE);
    image.setProperty (IDs::identifier, id, nullptr);

    juce::ValueTree clockElement (IDs::VECTOR_CLOCK);

    for (const auto& [peer, counter] : clock.getEntries())
    {
        juce::ValueTree entry (IDs::PEER);
        entry.setProperty (IDs::uuid, peer.toString(), nullptr);
        entry.setProperty (IDs::value, (int)counter, nullptr);
        clockElement.appendChild (entry, nullptr);
    }

    image.appendChild (clockElement, nullptr);

    // The tree is copied before it is attached, because withPortableNamesOnly may return the
    // caller's own node and a ValueTree node can have only one parent.
    juce::ValueTree state (IDs::STATE);

    // The saved state is read back whole or not at all: a name its reader
    // refuses, one that came from a peer of another build, say, stays out.
    if (const auto portable = withPortableNamesOnly (tree); portable.isValid())
        state.appendChild (portable.createCopy(), nullptr);

    // STATE is added even when no tree went into it; findSyncedState then returns an invalid tree.
    image.appendChild (state, nullptr);
    return image;
}

juce::ValueTree makeSyncStateImage (const ValueTreeSynchroniser& synchroniser, const juce::ValueTree& tree)
{
    return makeSyncStateImage (synchroniser.getId(), synchroniser.getClock(), tree);
}

juce::ValueTree findSyncedState (const juce::ValueTree& image)
{
    if (!image.hasType (IDs::VT_SYNC_STATE))
        return {};

    // A missing STATE needs no test: getChild on an invalid tree gives an invalid tree again.
    return image.getChildWithName (IDs::STATE).getChild (0);
}

VectorClock findSyncedClock (const juce::ValueTree& image)
{
    VectorClock clock;

    if (!image.hasType (IDs::VT_SYNC_STATE))
        return clock;

    for (const auto& entry : image.getChildWithName (IDs::VECTOR_CLOCK))
    {
        const auto text = entry[IDs::uuid].toString();
        const auto* counter = entry.getPropertyPointer (IDs::value);

        // Strings are accepted as counters because a ValueTree read from XML holds its attributes
        // as text. One bad entry is passed over and the rest are still read.
        if (!entry.hasType (IDs::PEER) || text.length() != 32 || !text.containsOnly ("0123456789abcdefABCDEF") ||
            counter == nullptr || !(counter->isInt() || counter->isInt64() || counter->isString()))
            continue;

        // Read as 64 bits so that the range test sees the full number: 4294967297 cut to 32 bits
        // would pass as 1.
        const auto count = (juce::int64)*counter;

        if (count > 0 && count <= std::numeric_limits<juce::int32>::max())
            clock.set (juce::Uuid (text), (juce::int32)count);
    }

    return clock;
}

} // namespace vq_networking
