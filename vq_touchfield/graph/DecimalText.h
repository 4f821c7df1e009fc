#pragma once

#include <juce_core/juce_core.h>

namespace vq_touchfield
{
/** The status nibble of a MIDI channel numbered 1 to 16; a number outside
    that range takes the nearest channel. */
inline int channelNibble (int channel) noexcept { return juce::jlimit (1, 16, channel) - 1; }
} // namespace vq_touchfield
