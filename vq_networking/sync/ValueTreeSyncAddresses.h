#pragma once

#include <juce_osc/juce_osc.h>

namespace vq_networking
{
/** Addresses of the three tree-sync messages: a fixed head followed by the
    sync id of the tree as the last address part ("/vt-sync/session-state").

    A pattern matches exactly one part after its head, so the three kinds never
    match each other's addresses, and a sync id must not contain '/'. The
    message classes build their addresses from these heads and recognise
    received ones with these patterns.
*/
struct ValueTreeSyncAddresses
{
    static constexpr const char* syncHead = "/vt-sync/";
    static constexpr const char* requestHead = "/vt-sync-request/";
    static constexpr const char* digestHead = "/vt-sync-digest/";

    // syncHead followed by one address part
    static const juce::OSCAddressPattern& syncPattern()
    {
        static const juce::OSCAddressPattern pattern{juce::String (syncHead) + "*"};
        return pattern;
    }

    // requestHead followed by one address part
    static const juce::OSCAddressPattern& requestPattern()
    {
        static const juce::OSCAddressPattern pattern{juce::String (requestHead) + "*"};
        return pattern;
    }

    // digestHead followed by one address part
    static const juce::OSCAddressPattern& digestPattern()
    {
        static const juce::OSCAddressPattern pattern{juce::String (digestHead) + "*"};
        return pattern;
    }
};
} // namespace vq_networking
