#pragma once

#include "vq_networking/messages/AddressPatternMatcher.h"

#include <juce_osc/juce_osc.h>

namespace vq_networking
{

/** The fixed address of one message class, parsed once: building a pattern or
    an address from text tokenises it, which the send and receive paths should
    not pay for on every message. */
class FixedAddress
{
public:
    explicit FixedAddress (const char* text)
        : pattern (text)
        , address (text)
    {
    }

    const juce::OSCAddressPattern& getPattern() const noexcept { return pattern; }

    /** True when the received pattern (which may hold wildcards) selects this
        address; the work is bounded, whatever the pattern. */
    bool isMatchedBy (const juce::OSCMessage& message) const
    {
        return addressPatternMatches (message.getAddressPattern(), address);
    }

private:
    const juce::OSCAddressPattern pattern;
    const juce::OSCAddress address;
};

} // namespace vq_networking
