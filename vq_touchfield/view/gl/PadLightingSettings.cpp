#include "vq_touchfield/view/gl/PadLightingSettings.h"

namespace vq_touchfield::gl
{
juce::String PadLightingSettings::toString() const
{
    return "mode=" + juce::String (mode) + ";alSunFromClock=" + juce::String (alSunFromClock) +
           ";alSunClockShiftHours=" + juce::String (alSunClockShiftHours) +
           ";alSunClockLockedMinute=" + juce::String (alSunClockLockedMinute) +
           ";alFalloff=" + juce::String (alFalloff) + ";showGesturePictos=" + juce::String (showGesturePictos);
}
} // namespace vq_touchfield::gl
