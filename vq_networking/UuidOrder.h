#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace vq_networking
{

/** Orders UUIDs by their 16 bytes compared as unsigned numbers from the first: the
    order of every peer table and of every tie-break between peers. */
struct UuidOrder
{
    bool operator() (const juce::Uuid& a, const juce::Uuid& b) const noexcept
    {
        return std::memcmp (a.getRawData(), b.getRawData(), 16) < 0;
    }
};

} // namespace vq_networking
