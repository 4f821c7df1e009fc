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

} // namespace vq_networking
