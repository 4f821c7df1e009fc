#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/PadAnimation.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include "vq_touchfield/view/gl/TouchLight.h"

#include <map>
#include <vector>

/* Each touch's smoothed glow, and the round lights the glows become. The
   renderer keeps the glows from frame to frame (across contexts too); the
   lights are rebuilt every frame and handed to the light pass. */
namespace vq_touchfield
{
/** One touch's glow: it follows the touch with a lag and fades in and out. */
struct TouchGlow
{
    juce::Point<float> position;
    juce::Point<float> target;
    float alpha = 0.0f;
    bool seen = false;
    float flash = 1.0f;
};

/** The colour the glows start from: the sun's hue at full brightness with
    trailSunTint, else a white warmed by trailWarmth. */
juce::Colour touchLightBaseColour (const gl::PadLightingSettings& look);

/** One frame of the glows: follows the current touches (field pixels), fades
    the lifted ones, forgets the faded, and appends one light per glow, in
    touch-id order. `canvasScale` is the larger field side. */
void updateTouchGlows (std::map<int, TouchGlow>& glows, const std::map<int, juce::Point<float>>& touches,
                       const gl::PadLightingSettings& look, const std::vector<LightEmitter>& emitters,
                       float canvasScale, std::vector<TouchLight>& lights);
} // namespace vq_touchfield

#endif
