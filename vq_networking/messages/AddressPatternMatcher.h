#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>

namespace vq_networking
{

/** Whether a received address pattern selects an address, with the same result
    as juce::OSCAddressPattern::matches.

    The framework's matcher backtracks over "*" and "{a,b}", so a pattern of a
    few dozen bytes from another host can hold a receiving thread for minutes.
    This one follows every way through the pattern at once, as a set of
    positions in the address part, so its work grows with the pattern's length
    times the address part's length and never more. */
bool addressPatternMatches (const juce::OSCAddressPattern& pattern, const juce::OSCAddress& address);

/** The same for one part between slashes, each given as printable ASCII. */
bool addressPartMatches (const char* pattern, std::size_t patternLength, const char* target, std::size_t targetLength);

} // namespace vq_networking
