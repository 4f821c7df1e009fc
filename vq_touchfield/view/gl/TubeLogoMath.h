#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

/* The tube logo's arithmetic that needs no GL: the pose of the scene, the turn
   towards the mouse, the level's approach, the hover point and light, and the
   letters' flicker. Plain functions, so that each is checked alone. */
namespace vq_touchfield::tubelogo
{
/** What the pose is worked out from (the logo's parameter record, in part). */
struct PoseInputs
{
    float pitchDeg = 12.5f, yawDeg = -28.0f, rollDeg = 0.0f;
    float offsetX = -0.28f, offsetY = 0.14f, offsetZ = 1.19f;
    float fovDeg = 79.0f;
    float swayDeg = 4.5f, swayHz = 0.04f;
    float hoverTurnDeg = 3.0f;
    float bobAmount = 0.15f, bobHz = 0.06f;
};

/** The scene's turn and camera for one frame. `rotation` is column-major, as
    GL takes a mat3: element (row r, column c) is rotation[c * 3 + r]. */
struct Pose
{
    float pitchDeg = 0.0f, yawDeg = 0.0f, rollDeg = 0.0f;
    std::array<float, 9> rotation{};
    float focalPx = 1.0f;
    std::array<float, 3> offsetPx{};

    /** The rotation applied to (x, y, z). */
    std::array<float, 3> rotate (std::array<float, 3> v) const noexcept;
    /** The inverse (transposed) rotation applied to (x, y, z). */
    std::array<float, 3> unrotate (std::array<float, 3> v) const noexcept;
};

/** The field of view actually used: clamped to 1..170 degrees. */
float usedFovDeg (float fovDeg) noexcept;

/** The pose at `timeSeconds` with the smoothed hover offset (-1..1 each way),
    for a logo of `scale` pixels per unit whose word is `wordHeight` units high. */
Pose poseAt (const PoseInputs& inputs, juce::Point<float> hoverOffset, double timeSeconds, float scale,
             float wordHeight) noexcept;

/** Where the hover offset heads: the mouse's distance from the logo's centre in
    half viewports, clamped to -1..1 on each axis; (0, 0) while not hovering. */
juce::Point<float> hoverOffsetTarget (bool hovering, juce::Point<float> mouse, juce::Point<float> centre,
                                      juce::Point<float> viewportSize) noexcept;

/** One frame of the offset's follow: `follow` (held to 0.005..1) of the way. */
juce::Point<float> followOffset (juce::Point<float> current, juce::Point<float> target, float follow) noexcept;

/** One frame of the level: the target at once when `jump`, else 8 % of the way,
    landing on the target once within 0.002 of it. */
float stepLevel (float level, float target, bool jump) noexcept;

/** The hover light's colour (opaque ARGB) for a warmth (held to 0..1). */
juce::uint32 hoverLightColour (float warmth) noexcept;

/** One frame of the hover presence: towards 1 by 0.12 with a hit, towards 0 by
    0.06 without. */
float stepPresence (float presence, bool hit) noexcept;

/** One frame of the hover point: a jump to the hit when the presence is 0.01
    or less, else max(1 - follow, 0.05) of the way towards it. */
juce::Point<float> followHoverPoint (juce::Point<float> point, juce::Point<float> hit, float presence,
                                     float follow) noexcept;

/** Where the mouse, cast from the camera, meets the turned plane of the
    letters' centre lines, as a pixel of the flat picture; nothing when the ray
    runs along the plane or the plane lies behind the camera. */
std::optional<juce::Point<float>> castHover (const Pose& pose, juce::Point<float> centre,
                                             juce::Point<float> mouse) noexcept;

/** The letter's smoothed noise (0..1) at `timeSeconds`. */
float flicker (int letter, double timeSeconds, float flickerSpeed) noexcept;

/** A letter's level: level * (1 - depth * (1 - its flicker)). */
float letterLevel (float level, float flickerDepth, float flickerValue) noexcept;
} // namespace vq_touchfield::tubelogo
