#pragma once

#include "vq_networking/messages/AnnounceMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace vq_networking
{

/** The announces one socket heard last, by their bytes. Every peer sends the
    same bytes every 300 ms on every path, so nearly every datagram on the
    announce port is one of a room's few announces again, and comparing bytes
    costs a fraction of decoding them anew. One thread only. */
class RecentAnnounces
{
public:
    /** The announce these bytes were decoded to before, or nullptr. Valid
        until the next call to remember. */
    const AnnounceMessage* find (const juce::MemoryBlock& bytes) const;

    /** Keeps what the bytes decoded to, in place of the one kept longest
        when full. */
    void remember (const juce::MemoryBlock& bytes, const AnnounceMessage& announce);

    static constexpr size_t capacity = 32;

private:
    static std::uint64_t hashOf (const juce::MemoryBlock& bytes);

    struct Entry
    {
        std::uint64_t hash = 0;
        juce::MemoryBlock bytes;
        AnnounceMessage announce;
    };

    std::vector<Entry> entries;
    size_t nextReplaced = 0;
};

} // namespace vq_networking
