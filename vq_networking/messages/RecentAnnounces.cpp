/*
 * Recognises a repeated announce by the raw bytes of its datagram. A reader asks find first and,
 * on nullptr, decodes the bytes and hands both to remember, so a repeat costs one hash and one
 * comparison.
 */
#include "vq_networking/messages/RecentAnnounces.h"

#include "vq_networking/sync/Fnv1a64.h"

namespace vq_networking
{

std::uint64_t RecentAnnounces::hashOf (const juce::MemoryBlock& bytes)
{
    // An announce is a few dozen bytes.
    Fnv1a64 hash;
    hash.addBytes (bytes.getData(), bytes.getSize());
    return hash.state;
}

const AnnounceMessage* RecentAnnounces::find (const juce::MemoryBlock& bytes) const
{
    const auto hash = hashOf (bytes);

    // The hash only rules out mismatches cheaply; comparing the bytes decides, so colliding hashes
    // stay apart.
    for (const auto& entry : entries)
        if (entry.hash == hash && entry.bytes == bytes)
            return &entry.announce;

    return nullptr;
}

void RecentAnnounces::remember (const juce::MemoryBlock& bytes, const AnnounceMessage& announce)
{
    Entry entry{hashOf (bytes), bytes, announce};

    if (entries.size() < capacity)
    {
        entries.push_back (std::move (entry));
        return;
    }

    entries[nextReplaced] = std::move (entry);
    // The slots are replaced in the order they were filled: after 31 comes (31 + 1) % 32 = 0.
    nextReplaced = (nextReplaced + 1) % capacity;
}

} // namespace vq_networking
