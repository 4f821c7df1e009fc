#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vq_networking
{

/** Element keys are long paths that share most of their start, and the
    framework's string order decodes them character by character: a map of a
    thousand of them spent most of a whole tree's sending comparing prefixes.
    Where the order of the keys is of no use, these hash and compare the bytes. */
struct ElementKeyHash
{
    size_t operator() (const juce::String& key) const noexcept
    {
        return std::hash<std::string_view>{}(std::string_view (key.toRawUTF8()));
    }
};

struct ElementKeyEqual
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    }
};

using ElementKeySet = std::unordered_set<juce::String, ElementKeyHash, ElementKeyEqual>;

template <typename Value>
using ElementKeyMap = std::unordered_map<juce::String, Value, ElementKeyHash, ElementKeyEqual>;

} // namespace vq_networking
