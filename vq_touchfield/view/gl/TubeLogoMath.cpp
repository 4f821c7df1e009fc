/*
 * Works out how the scene stands and how it answers the mouse, one frame at a time and without
 * keeping state: each smoothing step takes the last value and returns the next, which the caller
 * stores. The mouse's offset is clamped, smoothed and fed into the pose, and the pose then serves
 * to cast the mouse back onto the turned plane. The smoothing steps move by a share per call, not
 * per second, so their speed follows the frame rate.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogoMath.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield::tubelogo
{
namespace
{
    // Double, so that the phase of the sway and the bob stays smooth as the time grows large.
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    float radians (float degrees) noexcept { return degrees * juce::MathConstants<float>::pi / 180.0f; }

    using Matrix = std::array<std::array<float, 3>, 3>; // [row][column]

    Matrix multiply (const Matrix& a, const Matrix& b) noexcept
    {
        Matrix m{};

        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    m[(size_t)r][(size_t)c] += a[(size_t)r][(size_t)k] * b[(size_t)k][(size_t)c];

        return m;
    }

    float dot (std::array<float, 3> a, std::array<float, 3> b) noexcept
    {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    // Floor rather than truncation keeps a negative x in range: -0.25 gives 0.75. The flicker's
    // hash needs this, as its sine goes below zero.
    float fract (double x) noexcept { return (float)(x - std::floor (x)); }
} // namespace

std::array<float, 3> Pose::rotate (std::array<float, 3> v) const noexcept
{
    std::array<float, 3> out{};

    for (size_t r = 0; r < 3; ++r)
        out[r] = rotation[r] * v[0] + rotation[3 + r] * v[1] + rotation[6 + r] * v[2];

    return out;
}

// A pure rotation's inverse is its transpose, so this sums along columns where rotate sums along
// rows. It would not undo a matrix that also scales.
std::array<float, 3> Pose::unrotate (std::array<float, 3> v) const noexcept
{
    std::array<float, 3> out{};

    for (size_t c = 0; c < 3; ++c)
        out[c] = rotation[c * 3] * v[0] + rotation[c * 3 + 1] * v[1] + rotation[c * 3 + 2] * v[2];

    return out;
}

// The pose divides by the tangent of half this angle, which is zero at 0 degrees and runs off to
// infinity at 180.
float usedFovDeg (float fovDeg) noexcept { return juce::jlimit (1.0f, 170.0f, fovDeg); }

Pose poseAt (const PoseInputs& in, juce::Point<float> hoverOffset, double t, float scale, float wordHeight) noexcept
{
    Pose pose;
    pose.pitchDeg = in.pitchDeg - hoverOffset.y * in.hoverTurnDeg;
    pose.yawDeg =
        in.yawDeg + hoverOffset.x * in.hoverTurnDeg + in.swayDeg * (float)std::sin (twoPi * (double)in.swayHz * t);
    pose.rollDeg = in.rollDeg;

    const auto a = radians (pose.pitchDeg), b = radians (pose.yawDeg), c = radians (pose.rollDeg);
    const Matrix rx{{{1.0f, 0.0f, 0.0f}, {0.0f, std::cos (a), -std::sin (a)}, {0.0f, std::sin (a), std::cos (a)}}};
    const Matrix ry{{{std::cos (b), 0.0f, std::sin (b)}, {0.0f, 1.0f, 0.0f}, {-std::sin (b), 0.0f, std::cos (b)}}};
    const Matrix rz{{{std::cos (c), -std::sin (c), 0.0f}, {std::sin (c), std::cos (c), 0.0f}, {0.0f, 0.0f, 1.0f}}};
    // Pitch acts first, then yaw, then roll; another order turns the scene differently once two of
    // the angles are non-zero.
    const auto m = multiply (rz, multiply (ry, rx));

    for (size_t col = 0; col < 3; ++col)
        for (size_t row = 0; row < 3; ++row)
            pose.rotation[col * 3 + row] = m[row][col];

    const auto q = scale * wordHeight;
    // The focal length is also the camera's distance from z = 0: a field of 79 degrees puts it
    // about 3.76 word heights away.
    pose.focalPx = 3.1f * q / std::tan (radians (usedFovDeg (in.fovDeg)) * 0.5f);
    pose.offsetPx[0] = in.offsetX * q;
    pose.offsetPx[1] = in.offsetY * q;
    // The limit keeps the scene's centre in front of the camera, even at the top of the bob. At
    // 170 degrees the focal length is about 0.27 word heights, so an offset of 1.19 is held to
    // about 0.24.
    pose.offsetPx[2] = std::min (0.9f * pose.focalPx,
                                 q * in.offsetZ + (float)std::sin (twoPi * (double)in.bobHz * t) * in.bobAmount * q);
    return pose;
}

juce::Point<float> hoverOffsetTarget (bool hovering, juce::Point<float> mouse, juce::Point<float> centre,
                                      juce::Point<float> viewportSize) noexcept
{
    if (!hovering)
        return {};

    const auto axis = [] (float distance, float size)
    { return size > 0.0f ? juce::jlimit (-1.0f, 1.0f, distance / (size * 0.5f)) : 0.0f; };

    return {axis (mouse.x - centre.x, viewportSize.x), axis (mouse.y - centre.y, viewportSize.y)};
}

juce::Point<float> followOffset (juce::Point<float> current, juce::Point<float> target, float follow) noexcept
{
    return current + (target - current) * juce::jlimit (0.005f, 1.0f, follow);
}

float stepLevel (float level, float target, bool jump) noexcept
{
    if (jump)
        return target;

    level += (target - level) * 0.08f;
    // The gap shrinks to 0.92 of itself per call and would only creep towards zero; the snap ends
    // it. From 0 to 1 this takes 75 calls.
    return std::abs (target - level) < 0.002f ? target : level;
}

juce::uint32 hoverLightColour (float warmth) noexcept
{
    const auto w = juce::jlimit (0.0f, 1.0f, warmth);
    const auto green = (juce::uint32)juce::roundToInt (255.0f * (1.0f - 0.45f * w));
    const auto blue = (juce::uint32)juce::roundToInt (255.0f * (1.0f - 0.78f * w));
    return 0xff000000u | (255u << 16) | (green << 8) | blue;
}

float stepPresence (float presence, bool hit) noexcept
{
    return hit ? presence + (1.0f - presence) * 0.12f : presence - presence * 0.06f;
}

juce::Point<float> followHoverPoint (juce::Point<float> point, juce::Point<float> hit, float presence,
                                     float follow) noexcept
{
    if (presence <= 0.01f)
        return hit;

    // A larger `follow` makes the point slower here, the reverse of followOffset: 0.27 covers 0.73
    // of the way per call. The floor of 0.05 keeps it moving at 1 and above.
    return point + (hit - point) * std::max (1.0f - follow, 0.05f);
}

std::optional<juce::Point<float>> castHover (const Pose& pose, juce::Point<float> centre,
                                             juce::Point<float> mouse) noexcept
{
    // The camera sits at (0, 0, focal) looking down -z; the picture plane is z = 0.
    const std::array<float, 3> origin{0.0f, 0.0f, pose.focalPx};
    const std::array<float, 3> direction{mouse.x - centre.x, mouse.y - centre.y, -pose.focalPx};
    const auto normal = pose.rotate ({0.0f, 0.0f, 1.0f});
    const auto denominator = dot (normal, direction);

    if (std::abs (denominator) < 1.0e-6f)
        return std::nullopt;

    const std::array<float, 3> toPlane{pose.offsetPx[0] - origin[0], pose.offsetPx[1] - origin[1],
                                       pose.offsetPx[2] - origin[2]};
    // At t = 1 the ray crosses z = 0. With no turn, a focal length of 1000 and a plane 500 nearer,
    // t is 0.5, so a mouse 100 pixels right of the centre lands on picture pixel 50.
    const auto t = dot (normal, toPlane) / denominator;

    if (!(t > 0.0f))
        return std::nullopt;

    const std::array<float, 3> hit{origin[0] + direction[0] * t - pose.offsetPx[0],
                                   origin[1] + direction[1] * t - pose.offsetPx[1],
                                   origin[2] + direction[2] * t - pose.offsetPx[2]};
    const auto local = pose.unrotate (hit);
    return centre + juce::Point<float> (local[0], local[1]);
}

float flicker (int letter, double timeSeconds, float flickerSpeed) noexcept
{
    const auto l = (double)letter;
    // The letter's own shift keeps neighbours out of step. At a speed of 0.12 a new random value
    // comes every 8.3 seconds or so, and s eases between the two around x without a jump.
    const auto x = (double)std::max (flickerSpeed, 0.001f) * timeSeconds + 7.31 * l;
    const auto i = std::floor (x);
    const auto f = x - i;
    const auto s = f * f * (3.0 - 2.0 * f);
    const auto h = [l] (double k) { return (double)fract (std::sin (311.7 * k + 127.1 * l) * 43758.5453); };
    // The power pulls middling values down, 0.5 to about 0.35, while 0 and 1 stay put.
    return (float)std::pow ((1.0 - s) * h (i) + s * h (i + 1.0), 1.5);
}

float letterLevel (float level, float flickerDepth, float flickerValue) noexcept
{
    return level * (1.0f - flickerDepth * (1.0f - flickerValue));
}
} // namespace vq_touchfield::tubelogo

#endif
