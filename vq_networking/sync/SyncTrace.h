#pragma once

#include "vq_networking/sync/VectorClock.h"

#include <juce_core/juce_core.h>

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

} // namespace vq_networking
