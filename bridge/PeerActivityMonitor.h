#pragma once

#include "vq_networking/peer/UuidOrder.h"

#include <juce_core/juce_core.h>

#include <map>

/** How much "/midi" each sender sent the bridge and how much of it left. It
    outlives the jitter buffers, which come and go with the MIDI output. */
class PeerActivityMonitor
{
public:
    struct Stats
    {
        juce::int64 received = 0;
        juce::int64 released = 0;
        juce::int64 lastReceivedMs = 0;
        juce::int64 lastReleasedMs = 0;
    };

    /** One "/midi" message arrived from the sender. */
    void countReceived (const juce::Uuid& sender, juce::int64 nowMs);

    /** One message left on the sender's behalf. */
    void countReleased (const juce::Uuid& sender, juce::int64 nowMs);

    /** A copy of one sender's counts, all zero for a sender never counted. */
    Stats statsOf (const juce::Uuid& sender) const;

    juce::CriticalSection lock;
    std::map<juce::Uuid, Stats, vq_networking::UuidLess> stats;
};
