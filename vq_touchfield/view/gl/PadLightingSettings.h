#pragma once

#include <juce_core/juce_core.h>

namespace vq_touchfield::gl
{
/** The look record of the pads' lighting: "mode" and the named look fields.
    This holds the fields the touch field itself reads and writes; the renderer
    brings the rest. Copyable as a whole. */
struct PadLightingSettings
{
    int mode = 0;
    int alSunFromClock = 0;
    float alSunClockShiftHours = 0.0f;
    int alSunClockLockedMinute = 0;
    float alFalloff = 1.0f;
    int showGesturePictos = 0;

    /** "mode=<int>;name=value;..." */
    juce::String toString() const;

    bool operator== (const PadLightingSettings&) const = default;
};
} // namespace vq_touchfield::gl
