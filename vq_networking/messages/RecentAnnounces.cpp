#include "vq_networking/messages/RecentAnnounces.h"

namespace vq_networking
{

std::uint64_t RecentAnnounces::hashOf (const juce::MemoryBlock& bytes)
{
    // FNV-1a: an announce is a few dozen bytes.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;

    return hash;
}

const AnnounceMessage* RecentAnnounces::find (const juce::MemoryBlock& bytes) const
{
    const auto hash = hashOf (bytes);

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
    nextReplaced = (nextReplaced + 1) % capacity;
}

} // namespace vq_networking
