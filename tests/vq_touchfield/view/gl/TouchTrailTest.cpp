/*
 * Exercises the arithmetic behind touch trails and touch glows without drawing anything. For
 * trails, buildStrokes turns a frame's samples into segments per touch, plan decides whether the
 * frame steps, clears or does nothing, and segmentsForSubStep hands out the segments of one
 * sub-step. For glows, updateTouchGlows advances a map of glows by one frame and fills a list of
 * lights. Both keep state between frames, the trail in its last positions and idle count and the
 * glows in the caller's map, so the order of calls within a test matters.
 */
#include "vq_touchfield/view/gl/MouseTrailSim.h"
#include "vq_touchfield/view/gl/TouchLights.h"

#include <gtest/gtest.h>

#include <cmath>

using vq_touchfield::MouseTrailSim;
using vq_touchfield::TouchGlow;
using vq_touchfield::TouchLight;
using vq_touchfield::TrailSample;
using vq_touchfield::TrailStroke;
using Point = juce::Point<float>;

namespace
{
// The context is declared first because the simulation is constructed from it; members are built
// in this order and destroyed in reverse, so the context outlives its user.
struct Sim
{
    juce::OpenGLContext context; // never attached: the stroke logic needs no GL
    MouseTrailSim sim{context};
};
} // namespace

TEST (MouseTrailSim, BrushScaleFollowsTheRadiusWithinItsLimits)
{
    // The scale is the radius divided by 40, held between 0.05 and 5: 8 / 40 is 0.2, while 400 /
    // 40 would be 10 and is cut to 5. Zero and negative radii land on the lower limit.
    EXPECT_FLOAT_EQ (MouseTrailSim::brushScaleFor (8.0f), 0.2f);
    EXPECT_FLOAT_EQ (MouseTrailSim::brushScaleFor (40.0f), 1.0f);
    EXPECT_FLOAT_EQ (MouseTrailSim::brushScaleFor (0.0f), 0.05f);
    EXPECT_FLOAT_EQ (MouseTrailSim::brushScaleFor (-3.0f), 0.05f);
    EXPECT_FLOAT_EQ (MouseTrailSim::brushScaleFor (400.0f), 5.0f);
}

TEST (MouseTrailSim, AnIdleTrailFadesForSixFramesAndIsClearedOnTheSeventh)
{
    EXPECT_FALSE (MouseTrailSim::fadedAfterIdleFrames (6));
    EXPECT_TRUE (MouseTrailSim::fadedAfterIdleFrames (7));

    Sim s;
    const std::vector<TrailStroke> none;

    // Painted once, then left alone.
    auto painted = s.sim.plan ({TrailStroke{{{0.1f, 0.1f}, {0.2f, 0.2f}, true}}});
    EXPECT_TRUE (painted.step);

    for (int frame = 1; frame <= 6; ++frame)
    {
        // Each idle frame still runs one sub-step so that the fade goes on. Six factors of 0.4
        // multiply to about 0.004.
        const auto plan = s.sim.plan (none);
        EXPECT_TRUE (plan.step) << frame;
        EXPECT_FALSE (plan.clear) << frame;
        EXPECT_EQ (plan.subSteps, 1);
        EXPECT_FLOAT_EQ (plan.decay, 0.4f);
    }

    // The seventh idle frame clears instead of stepping; the two are never asked for together in
    // this sequence.
    const auto seventh = s.sim.plan (none);
    EXPECT_TRUE (seventh.clear);
    EXPECT_FALSE (seventh.step);
    EXPECT_TRUE (s.sim.isCleared());

    // Cleared and idle: nothing at all until the next touch.
    const auto eighth = s.sim.plan (none);
    EXPECT_FALSE (eighth.step);
    EXPECT_FALSE (eighth.clear);
}

TEST (MouseTrailSim, ASingleFirstSampleIsADotAndAStillFingerIsForgotten)
{
    Sim s;
    // With no earlier position to join to, the segment starts and ends at the sample, which makes
    // it a dot.
    const auto first = s.sim.buildStrokes ({{3, {0.3f, 0.4f}}});
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (first[0].size(), 1u);
    EXPECT_EQ (first[0][0].start, Point (0.3f, 0.4f));
    EXPECT_EQ (first[0][0].end, Point (0.3f, 0.4f));
    EXPECT_TRUE (first[0][0].active);

    // The next frame without samples closes the stroke and forgets the touch.
    const auto still = s.sim.buildStrokes ({});
    ASSERT_EQ (still.size(), 1u);
    ASSERT_EQ (still[0].size(), 1u);
    EXPECT_FALSE (still[0][0].active);
    EXPECT_EQ (still[0][0].start, Point (0.3f, 0.4f));
    EXPECT_TRUE (s.sim.getLastPositions().empty());

    // Moving again starts at the new position, with no segment from the old.
    const auto again = s.sim.buildStrokes ({{3, {0.6f, 0.6f}}, {3, {0.7f, 0.6f}}});
    ASSERT_EQ (again.size(), 1u);
    ASSERT_EQ (again[0].size(), 2u);
    EXPECT_EQ (again[0][0].start, Point (0.6f, 0.6f));
    EXPECT_EQ (again[0][0].end, Point (0.6f, 0.6f));
    EXPECT_EQ (again[0][1].start, Point (0.6f, 0.6f));
    EXPECT_EQ (again[0][1].end, Point (0.7f, 0.6f));

    // A known touch continues from its last position.
    const auto next = s.sim.buildStrokes ({{3, {0.8f, 0.6f}}});
    ASSERT_EQ (next[0].size(), 1u);
    EXPECT_EQ (next[0][0].start, Point (0.7f, 0.6f));
}

TEST (MouseTrailSim, StrokesFollowFirstSamplesAndAtMostEightTakePart)
{
    Sim s;
    std::vector<TrailSample> samples;

    // Ids run downwards so that sampling order and id order differ. Touch 10 must come first, and
    // touch 7, the fourth sampled, must be stroke 3.
    for (int id = 10; id > 0; --id)
        samples.push_back ({id, {0.05f * (float)id, 0.5f}});

    samples.push_back ({7, {0.9f, 0.9f}});
    const auto strokes = s.sim.buildStrokes (samples);
    ASSERT_EQ (strokes.size(), 8u);
    EXPECT_EQ (strokes[0][0].start, Point (0.5f, 0.5f)) << "touch 10 sampled first";
    EXPECT_EQ (strokes[3].size(), 2u) << "touch 7 moved twice";
    EXPECT_EQ (strokes[3][1].end, Point (0.9f, 0.9f));
    EXPECT_EQ (s.sim.getLastPositions().size(), 10u) << "the others' positions still update";

    // Sub-steps: as many as the longest stroke, each stroke advancing in step.
    const auto plan = s.sim.plan (strokes);
    // Touch 7 has two segments, so the frame needs two sub-steps. Decay is spread over them, about
    // 0.632 each, because 0.632 squared is 0.4; otherwise a frame with many samples would fade
    // faster than a quiet one.
    EXPECT_EQ (plan.subSteps, 2);
    EXPECT_NEAR (std::pow (plan.decay, 2.0f), 0.4f, 1e-6f);
    const auto firstStep = MouseTrailSim::segmentsForSubStep (strokes, 0, 2);
    const auto secondStep = MouseTrailSim::segmentsForSubStep (strokes, 1, 2);
    ASSERT_EQ (firstStep.size(), 8u);
    EXPECT_EQ (firstStep[3].end, strokes[3][0].end);
    EXPECT_EQ (secondStep[3].end, Point (0.9f, 0.9f));
    EXPECT_EQ (secondStep[0].end, strokes[0][0].end) << "a one-segment stroke repeats";
}

namespace
{
// A plain starting look: no lag, no warmth and no tints, so position and colour pass through
// unchanged and strength is simply alpha times 2. Each test switches on just what it examines.
vq_touchfield::gl::PadLightingSettings glowLook()
{
    vq_touchfield::gl::PadLightingSettings look;
    look.trailLag = 0.0f;
    look.trailEmission = 2.0f;
    look.trailRadiusPx = 30.0f;
    look.trailWarmth = 0.0f;
    look.trailSunTint = 0;
    look.trailPadTint = 0;
    return look;
}

// Runs one frame. The glows map is the caller's and carries over to the next call, while the
// lights are collected afresh; a touch missing from the map of touches counts as lifted.
std::vector<TouchLight> frame (std::map<int, TouchGlow>& glows, const std::map<int, Point>& touches,
                               const vq_touchfield::gl::PadLightingSettings& look,
                               const std::vector<vq_touchfield::LightEmitter>& emitters = {})
{
    std::vector<TouchLight> lights;
    vq_touchfield::updateTouchGlows (glows, touches, look, emitters, 400.0f, lights);
    return lights;
}
} // namespace

TEST (TouchGlows, LagZeroJumpsAndLagOneFollowsAtThreeHundredths)
{
    auto look = glowLook();
    std::map<int, TouchGlow> glows;
    auto lights = frame (glows, {{1, {100.0f, 50.0f}}}, look);
    ASSERT_EQ (lights.size(), 1u);
    EXPECT_EQ (lights[0].position, Point (100.0f, 50.0f)) << "a new glow starts at its touch";
    // After its first frame a new glow has an alpha of 0.4, doubled by the emission.
    EXPECT_FLOAT_EQ (lights[0].strength, 0.4f * 2.0f);
    EXPECT_FLOAT_EQ (lights[0].radius, 30.0f);
    EXPECT_FLOAT_EQ (lights[0].release, 0.0f);
    EXPECT_EQ (lights[0].colour, 0xffffffffu) << "warmth 0 is white";

    lights = frame (glows, {{1, {200.0f, 50.0f}}}, look);
    EXPECT_EQ (lights[0].position, Point (200.0f, 50.0f)) << "lag 0 jumps";

    look.trailLag = 1.0f;
    lights = frame (glows, {{1, {300.0f, 50.0f}}}, look);
    // Three hundredths of the 100 pixels from 200 to 300 are covered in one frame, giving 203.
    EXPECT_NEAR (lights[0].position.x, 203.0f, 1e-3f) << "lag 1 follows at 0.03";
}

TEST (TouchGlows, ALiftedGlowIsGoneThirteenFramesAfterRelease)
{
    auto look = glowLook();
    std::map<int, TouchGlow> glows;

    // Held long enough for full alpha.
    for (int i = 0; i < 60; ++i)
        frame (glows, {{4, {10.0f, 10.0f}}}, look);

    ASSERT_NEAR (glows[4].alpha, 1.0f, 1e-5f);
    // Set to exactly 1 so that the powers below start from a clean value and not from one that
    // only approaches it.
    glows[4].alpha = 1.0f;

    for (int lifted = 1; lifted <= 12; ++lifted)
    {
        const auto lights = frame (glows, {}, look);
        ASSERT_EQ (lights.size(), 1u) << lifted;
        // Strength falls by 0.7 a frame while release climbs towards 1. After one lifted frame
        // they are 1.4 and 0.6; after twelve, alpha is still about 0.0138 and the light is kept,
        // and at the thirteenth it would be about 0.0097 and the glow is dropped.
        EXPECT_NEAR (lights[0].strength, std::pow (0.7f, (float)lifted) * 2.0f, 1e-4f);
        EXPECT_NEAR (lights[0].release, 1.0f - std::pow (0.4f, (float)lifted), 1e-5f);
    }

    EXPECT_TRUE (frame (glows, {}, look).empty());
    // The entry leaves the map as well as the list of lights, so finished touches do not pile up.
    EXPECT_TRUE (glows.empty());
}

TEST (TouchGlows, TheBaseColourIsWarmWhiteOrTheSunsHueAndNearPadsTintIt)
{
    auto look = glowLook();
    look.trailWarmth = 1.0f;
    EXPECT_EQ (vq_touchfield::touchLightBaseColour (look), juce::Colour (255, 140, 56));

    look.trailSunTint = 1;
    look.alSunColour = 0x402010;
    // The sun's colour is scaled until its largest channel is 255: 64, 32, 16 becomes 255, 128,
    // 64. The warmth is still 1 here, so the sun's hue takes precedence over warm white.
    EXPECT_EQ (vq_touchfield::touchLightBaseColour (look), juce::Colour (255, 128, 64));
    look.alSunColour = 0;
    // Black has no largest channel to scale by, so white stands in.
    EXPECT_EQ (vq_touchfield::touchLightBaseColour (look), juce::Colours::white);

    // A red pad under the glow: weight 1, so the glow takes the pad's hue.
    look = glowLook();
    look.trailPadTint = 1;
    vq_touchfield::LightEmitter red;
    red.centreX = 100.0f;
    red.centreY = 100.0f;
    red.halfWidth = red.halfHeight = 20.0f;
    red.colour = 0xff800000;
    std::map<int, TouchGlow> glows;
    auto lights = frame (glows, {{1, {100.0f, 100.0f}}}, look, {red});
    // The pad's half-bright red comes back at full brightness: its hue is taken, not its level.
    EXPECT_EQ (lights[0].colour, 0xffff0000u);

    // Far away it stays white.
    glows.clear();
    lights = frame (glows, {{1, {1000.0f, 1000.0f}}}, look, {red});
    EXPECT_EQ (juce::Colour (lights[0].colour).getGreen(), 255);
}
