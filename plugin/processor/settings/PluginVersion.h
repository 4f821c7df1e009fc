#pragma once

#include <juce_core/juce_core.h>

namespace klom
{
/** The plug-in's version as the start log line, the diagnostics report and
    the settings room show it. */
inline juce::String currentVersionString() { return "1.0.1"; }
} // namespace klom
