#pragma once

#include "vq_networking/sync/VectorClock.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace vq_networking
{

/** Diagnostics of the sync's decisions: one line each on standard error,
    written only when VQ_SYNC_TRACE is set in the environment (read once).
    Off by default; meant for tracing a lost edit back to the step that lost it. */
bool syncTraceOn() noexcept;

/** Writes one line, stamped with the millisecond counter and the peer's short id. */
void syncTrace (const juce::Uuid& self, const juce::String& line);

/** The first 8 hexadecimal digits of a UUID: enough to tell a room's peers apart. */
juce::String shortPeerText (const juce::Uuid& peer);

/** A clock as "{abcd1234:3 …}". */
juce::String clockText (const VectorClock& clock);

/** Every element of the tree that names an owner, as "[TYPE owner8 ch=N]":
    shows whose elements a tree holds and how full they are. */
juce::String ownedElementsText (const juce::ValueTree& tree);

/** Where two trees first part, for a trace line: the element key of the node,
    then the property whose values differ (with both values), or the children
    that one side holds and the other lacks, or the first place where the two
    lists of children stand in another order. Empty when the trees are identical. */
juce::String firstTreeDifferenceText (const juce::ValueTree& here, const juce::ValueTree& there);

} // namespace vq_networking
