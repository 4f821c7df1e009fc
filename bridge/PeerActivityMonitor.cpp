/*
 * Keeps totals and last times per sender in one map; each method holds the same lock, so a count
 * and its time change together.
 */
#include "bridge/PeerActivityMonitor.h"

void PeerActivityMonitor::countReceived (const juce::Uuid& sender, juce::int64 nowMs)
{
    const juce::ScopedLock scope (lock);
    auto& entry = stats[sender];
    ++entry.received;
    entry.lastReceivedMs = nowMs;
}

void PeerActivityMonitor::countReleased (const juce::Uuid& sender, juce::int64 nowMs)
{
    const juce::ScopedLock scope (lock);
    auto& entry = stats[sender];
    ++entry.released;
    entry.lastReleasedMs = nowMs;
}

PeerActivityMonitor::Stats PeerActivityMonitor::statsOf (const juce::Uuid& sender) const
{
    const juce::ScopedLock scope (lock);
    // Uses find because operator[] would add an entry for an unknown sender.
    const auto found = stats.find (sender);
    return found == stats.end() ? Stats{} : found->second;
}
