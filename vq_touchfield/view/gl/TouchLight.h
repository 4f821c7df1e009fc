#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vq_touchfield
{
/** A round light of one frame: a touch's glow, or a light an overlay adds.
    A light with `skip` set is not drawn as an orb; the light pass lets it
    light only the inside of pads. */
struct TouchLight
{
    juce::Point<float> position; // field pixels
    float radius = 0.0f;         // pixels
    juce::uint32 colour = 0;     // ARGB
    float strength = 0.0f;
    bool skip = false;
    float release = 0.0f; // 0 while held, towards 1 once lifted
};
} // namespace vq_touchfield
