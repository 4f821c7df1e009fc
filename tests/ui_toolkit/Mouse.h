#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_test
{
/** A mouse event on a component as JUCE would deliver it, built by hand so tests
    need no window or pointer. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 std::optional<juce::Point<float>> downAt = std::nullopt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, now, downAt.value_or (position), now, clicks,
                             downAt.has_value() && *downAt != position);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

inline const juce::ModifierKeys shiftDrag{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};
} // namespace vq_test
