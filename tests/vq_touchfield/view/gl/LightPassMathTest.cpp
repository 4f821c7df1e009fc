#include "vq_touchfield/view/gl/LightPassMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace al = vq_touchfield::aldetail;
using vq_touchfield::LightEmitter;
using vq_touchfield::TouchLight;

namespace
{
constexpr float pi = 3.14159265358979f;

LightEmitter pad (float x, float y, float halfW, float halfH, juce::uint32 colour = 0xff808080, float intensity = 1.0f)
{
    LightEmitter e;
    e.centreX = x;
    e.centreY = y;
    e.halfWidth = halfW;
    e.halfHeight = halfH;
    e.colour = colour;
    e.intensity = intensity;
    return e;
}

TouchLight touch (float x, float y, float radius, float strength, bool skip)
{
    TouchLight t;
    t.position = {x, y};
    t.radius = radius;
    t.colour = 0xffffffff;
    t.strength = strength;
    t.skip = skip;
    return t;
}

double discLight (double s, double radius, double peak, double falloff)
{
    return std::exp (-s / falloff) * (2.0 * std::asin (radius / (radius + s)) * peak / (2.0 * 3.141592653589793));
}
} // namespace

TEST (LightPassSizes, FollowTheFieldAndTheDownscale)
{
    struct Case
    {
        int width, height, downscale;
        al::LightPassSizes expected;
    };

    const Case cases[] = {
        // light, haze, fog, cloud, bake, levels
        {400, 300, 2, {200, 150, 50, 37, 100, 75, 50, 37, 280, 210, 7}},
        {10, 10, 2, {5, 5, 1, 1, 2, 2, 1, 1, 7, 7, 3}},
        {120, 80, 9, {30, 20, 7, 5, 30, 20, 15, 10, 42, 28, 6}},      // 9 acts as 4
        {120, 80, 0, {120, 80, 30, 20, 30, 20, 15, 10, 168, 112, 7}}, // 0 acts as 1
        {3, 1, 4, {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (al::lightPassSizes (c.width, c.height, c.downscale), c.expected)
            << c.width << " x " << c.height << " / " << c.downscale;

    EXPECT_EQ (al::lightPassSizes (120, 80, 9), al::lightPassSizes (120, 80, 4));
    EXPECT_EQ (al::lightPassSizes (120, 80, 0), al::lightPassSizes (120, 80, 1));

    EXPECT_EQ (al::bakeLayersFor (0), 2);
    EXPECT_EQ (al::bakeLayersFor (4), 2);
    EXPECT_EQ (al::bakeLayersFor (5), 3);
    EXPECT_EQ (al::bakeLayersFor (128), 33);
}

TEST (LightPassUniforms, FalloffSunAngleAndSoftness)
{
    EXPECT_FLOAT_EQ (al::falloffFactor (0.05f), 0.00625f);
    EXPECT_FLOAT_EQ (al::falloffFactor (-3.0f), 0.00625f);
    EXPECT_FLOAT_EQ (al::falloffFactor (8.0f), 0.5f);
    EXPECT_FLOAT_EQ (al::falloffFactor (1000.0f), 16.0f);
    EXPECT_FLOAT_EQ (al::falloffDistance (8.0f, 400.0f, 300.0f), 200.0f);
    EXPECT_FLOAT_EQ (al::falloffDistance (0.0f, 100.0f, 50.0f), 1.0f); // at least a pixel

    EXPECT_NEAR (al::sunAngleUniform (90.0f), -pi / 2.0f, 1.0e-5f);
    EXPECT_NEAR (al::sunAngleUniform (-90.0f), pi / 2.0f, 1.0e-5f);
    EXPECT_NEAR (al::sunAngleUniform (45.0f), -pi / 4.0f, 1.0e-5f);
    EXPECT_NEAR (al::sunAngleUniform (405.0f), -pi / 4.0f, 1.0e-5f);

    EXPECT_NEAR (al::sunWidthUniform (0.0f), 0.25f * pi / 180.0f, 1.0e-7f);
    EXPECT_NEAR (al::sunWidthUniform (6.0f), 6.0f * pi / 180.0f, 1.0e-7f);
    EXPECT_NEAR (al::sunWidthUniform (90.0f), 60.0f * pi / 180.0f, 1.0e-6f);
}

TEST (LightPassColours, AreLinearisedFromSrgb)
{
    EXPECT_FLOAT_EQ (al::srgbToLinear (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (al::srgbToLinear (0.04045f), 0.04045f / 12.92f);
    EXPECT_NEAR (al::srgbToLinear (0.5f), 0.21404f, 1.0e-5f);
    EXPECT_FLOAT_EQ (al::srgbToLinear (1.0f), 1.0f);

    const auto c = al::linearColour (0xff00ff80u); // alpha ignored
    EXPECT_FLOAT_EQ (c[0], 0.0f);
    EXPECT_FLOAT_EQ (c[1], 1.0f);
    EXPECT_NEAR (c[2], 0.21586f, 1.0e-5f);
}

TEST (LightPassEmitters, PadsFirstAtMost128ThenTouchLightsQuietOnesLast)
{
    std::vector<LightEmitter> pads;

    for (int i = 0; i < 129; ++i)
        pads.push_back (pad ((float)i, 10.0f, 4.0f, 3.0f));

    al::EmitterTable table;
    al::packEmitters (pads, {touch (5.0f, 5.0f, 10.0f, 1.0f, false)}, 100.0f, 1.0f, 500.0f, table);
    EXPECT_EQ (table.padCount, 128);
    EXPECT_EQ (table.shapeCount, 128); // no column left for the light
    EXPECT_FLOAT_EQ (table.at (127, 0)[0], 127.0f);

    pads.resize (2);
    pads[1].colour = 0xff336699;
    pads[1].intensity = 2.0f;
    pads[1].cornerCount = 3;
    pads[1].corners = {juce::Point<float> (0.0f, 0.0f), {30.0f, 0.0f}, {0.0f, 30.0f}, {}};

    const std::vector<TouchLight> lights{touch (50.0f, 50.0f, 8.0f, 1.0f, true),  // quiet: last
                                         touch (60.0f, 50.0f, 8.0f, 0.0f, false), // no strength: skipped
                                         touch (70.0f, 50.0f, 0.0f, 1.0f, false), // no radius: skipped
                                         touch (80.0f, 50.0f, 8.0f, 0.5f, false)};
    al::packEmitters (pads, lights, 100.0f, 1.0f, 500.0f, table);

    EXPECT_EQ (table.padCount, 2);
    EXPECT_EQ (table.directBelow, 3);
    EXPECT_EQ (table.shapeCount, 4);

    // A rectangle: centre and half size.
    EXPECT_EQ ((std::vector<float> (table.at (0, 0), table.at (0, 0) + 4)),
               (std::vector<float>{0.0f, 10.0f, 4.0f, 3.0f}));

    // A polygon: the corners' average, minus its column from 1, its corner count; corners in rows 3 and 4.
    const auto* polygon = table.at (1, 0);
    EXPECT_FLOAT_EQ (polygon[0], 10.0f);
    EXPECT_FLOAT_EQ (polygon[1], 10.0f);
    EXPECT_FLOAT_EQ (polygon[2], -2.0f);
    EXPECT_FLOAT_EQ (polygon[3], 3.0f);
    EXPECT_FLOAT_EQ (table.at (1, 3)[2], 30.0f);
    EXPECT_FLOAT_EQ (table.at (1, 4)[1], 30.0f);

    // Radiance: linear colour times intensity; tint: the colour over its largest channel.
    const auto linear = al::linearColour (0x336699);
    EXPECT_FLOAT_EQ (table.at (1, 1)[2], linear[2] * 2.0f);
    EXPECT_FLOAT_EQ (table.at (1, 2)[2], 1.0f);
    EXPECT_FLOAT_EQ (table.at (1, 2)[0], linear[0] / linear[2]);

    // The direct light first, then the quiet one; discs have w = -1 and a reach in row 2 w.
    EXPECT_FLOAT_EQ (table.at (2, 0)[0], 80.0f);
    EXPECT_FLOAT_EQ (table.at (2, 0)[3], -1.0f);
    EXPECT_FLOAT_EQ (table.at (2, 1)[0], 0.5f);
    EXPECT_GT (table.at (2, 2)[3], 0.0f);
    EXPECT_FLOAT_EQ (table.at (3, 0)[0], 50.0f);
}

TEST (LightPassEmitters, ATouchLightReachesWhereItsLightBecomesNegligible)
{
    // Bright enough to be seen across the whole field: twice the diagonal.
    EXPECT_FLOAT_EQ (al::touchLightReach (40.0f, 10.0f, 1000.0f, 500.0f), 1000.0f);

    // A dim light: the bisection's distance, where v falls to 0.00001.
    const auto reach = al::touchLightReach (8.0f, 1.0f, 20.0f, 500.0f);
    EXPECT_GT (reach, 0.0f);
    EXPECT_LT (reach, 500.0f);
    EXPECT_NEAR (discLight (reach, 8.0, 1.0, 20.0), 0.00001, 1.0e-8);

    // The reach grows with the peak.
    EXPECT_GT (al::touchLightReach (8.0f, 4.0f, 20.0f, 500.0f), reach);
}

TEST (LightPassBake, TheBudgetFollowsTheFrameTime)
{
    auto budget = 100;
    const int halves[] = {50, 25, 12, 6, 3, 1, 1};

    for (const auto expected : halves)
    {
        budget = al::nextBakeBudget (budget, 45.0);
        EXPECT_EQ (budget, expected);
    }

    const int raised[] = {2, 3, 4, 6, 8, 11, 14, 18, 23, 29, 37, 47, 59, 74, 93, 117, 128, 128};

    for (const auto expected : raised)
    {
        budget = al::nextBakeBudget (budget, 16.0);
        EXPECT_EQ (budget, expected);
    }

    EXPECT_EQ (al::nextBakeBudget (20, 30.0), 20); // between the two: kept
}

TEST (LightPassBake, AMovedPadIsReadWhereItWasBaked)
{
    const std::array<float, 4> window{0.0f, 0.0f, 1.0f, 1.0f};
    al::EmitterTable then;
    al::packEmitters ({pad (30.0f, 40.0f, 10.0f, 10.0f)}, {}, 50.0f, 1.0f, 100.0f, then);
    const auto baked = al::sceneOf (then, 100.0f, 80.0f, window);

    // The same scene: present, not moved, the plain view.
    al::EmitterTable now = then;
    al::writePlacements (now, 100.0f, 80.0f, baked, {});
    EXPECT_FLOAT_EQ (now.at (0, 7)[0], 1.0f);
    EXPECT_FLOAT_EQ (now.at (0, 7)[1], 0.0f); // no old bake
    EXPECT_FLOAT_EQ (now.at (0, 7)[2], 0.0f);
    const auto plain = al::bakeView (100.0f, 80.0f, 100.0f, 80.0f);
    EXPECT_NEAR (plain[0], 1.0f / 1.4f, 1.0e-6f);
    EXPECT_NEAR (plain[2], 0.2f / 1.4f, 1.0e-6f);
    EXPECT_NEAR (plain[3], 0.2f / 1.4f, 1.0e-6f);

    // Moved 20 px right and grown twice: a point beside the new pad reads the bake beside the old one.
    al::packEmitters ({pad (50.0f, 40.0f, 20.0f, 20.0f)}, {}, 50.0f, 1.0f, 100.0f, now);
    EXPECT_NE (al::sceneOf (now, 100.0f, 80.0f, window), baked);
    al::writePlacements (now, 100.0f, 80.0f, baked, baked);
    EXPECT_FLOAT_EQ (now.at (0, 7)[2], 1.0f);
    EXPECT_FLOAT_EQ (now.at (0, 7)[3], 1.0f);

    const auto* t = now.at (0, 5);
    const auto bakeUvOf = [] (float x, float y) // field pixel of the baked scene -> bake uv
    {
        return std::array<float, 2>{(x / 100.0f + 0.2f) / 1.4f, (1.2f - y / 80.0f) / 1.4f};
    };

    // Field pixel (80, 60) now, 30 px right of and 20 px below the new centre,
    // was (45, 50) then, 15 and 10 px from the old centre.
    const auto u = 80.0f / 100.0f, v = 1.0f - 60.0f / 80.0f;
    const auto expected = bakeUvOf (45.0f, 50.0f);
    EXPECT_NEAR (u * t[0] + t[2], expected[0], 1.0e-5f);
    EXPECT_NEAR (v * t[1] + t[3], expected[1], 1.0e-5f);

    // A pad the bake did not have is absent from it.
    al::packEmitters ({pad (50.0f, 40.0f, 20.0f, 20.0f), pad (10.0f, 10.0f, 5.0f, 5.0f)}, {}, 50.0f, 1.0f, 100.0f, now);
    al::writePlacements (now, 100.0f, 80.0f, baked, baked);
    EXPECT_FLOAT_EQ (now.at (1, 7)[0], 0.0f);
}

TEST (LightPassFades, TheLookFadesInOver600Ms)
{
    EXPECT_FLOAT_EQ (al::overallOpacity (true, 1000.0, 1000.0), 1.0f);
    EXPECT_FLOAT_EQ (al::overallOpacity (false, 1000.0, 1000.0), 0.0f);
    EXPECT_FLOAT_EQ (al::overallOpacity (false, 1300.0, 1000.0), 0.5f);
    EXPECT_FLOAT_EQ (al::overallOpacity (false, 2000.0, 1000.0), 1.0f);

    EXPECT_FLOAT_EQ (al::effectFade (false, true, true, 5000.0, 1000.0), 0.0f);   // missing
    EXPECT_FLOAT_EQ (al::effectFade (true, false, true, 1000.0, 1000.0), 1.0f);   // rises with the whole
    EXPECT_FLOAT_EQ (al::effectFade (true, false, false, 1150.0, 1000.0), 0.25f); // arrived later
    EXPECT_FLOAT_EQ (al::effectFade (true, true, false, 1000.0, 1000.0), 1.0f);   // from the cache

    EXPECT_FLOAT_EQ (al::smoothstep01 (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (al::smoothstep01 (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (al::smoothstep01 (2.0f), 1.0f);
}

TEST (LightPassGrain, OffsetAndTexture)
{
    EXPECT_EQ (al::grainOffset (12.5, 0.0f), (std::array<int, 2>{0, 0}));

    // One second at speed 1: frame 60.
    const auto h = (std::uint32_t) (60ull * 2654435761ull);
    EXPECT_EQ (al::grainOffset (1.0, 1.0f), (std::array<int, 2>{(int)(h % 512u), (int)((h / 512u) % 512u)}));
    EXPECT_EQ (al::grainOffset (1.0, 5.0f), al::grainOffset (1.0, 1.0f)); // speed held to 1

    const auto texels = al::grainTexels();
    ASSERT_EQ (texels.size(), 512u * 512u * 2u);
    EXPECT_EQ (texels, al::grainTexels()); // the same every time

    double white = 0.0, smooth = 0.0, whiteSteps = 0.0, smoothSteps = 0.0;

    for (size_t i = 0; i < texels.size(); i += 2)
    {
        white += texels[i];
        smooth += texels[i + 1];

        if (i % 1024 != 0) // neighbours along a row
        {
            whiteSteps += std::abs ((int)texels[i] - (int)texels[i - 2]);
            smoothSteps += std::abs ((int)texels[i + 1] - (int)texels[i - 1]);
        }
    }

    EXPECT_NEAR (white / (512.0 * 512.0), 127.5, 3.0);
    EXPECT_NEAR (smooth / (512.0 * 512.0), 127.5, 12.0);
    // The green channel is smooth noise: neighbours differ far less than in the white noise.
    EXPECT_LT (smoothSteps, 0.6 * whiteSteps);
}

TEST (LightPassTrailTint, WarmColourAndTints)
{
    vq_touchfield::gl::PadLightingSettings look;
    look.trailWarmth = 1.0f;
    look.alSunColour = 0x000000;
    look.alSkyColour = 0x8080ff;

    const auto tint = al::trailTint (look, 2.0f, 400.0f, 300.0f);
    EXPECT_FLOAT_EQ (tint.colour[0], 2.0f);
    EXPECT_FLOAT_EQ (tint.colour[1], 2.0f * al::srgbToLinear (140.0f / 255.0f)); // 0.55 of 255, rounded
    EXPECT_FLOAT_EQ (tint.colour[2], 2.0f * al::srgbToLinear (56.0f / 255.0f));  // 0.22 of 255, rounded
    EXPECT_EQ (tint.sunTint, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));          // black gives white
    EXPECT_FLOAT_EQ (tint.skyTint[2], 1.0f);
    EXPECT_FLOAT_EQ (tint.padReachPx, 24.0f);
    EXPECT_FLOAT_EQ (al::trailTint (look, 1.0f, 10.0f, 5.0f).padReachPx, 1.0f);
}

TEST (LightPassFog, TimeAdvancesWrapsAndSurvivesTheClockWrap)
{
    EXPECT_DOUBLE_EQ (al::advanceFogTime (10.0, 2.0, 0.5), 11.0);
    EXPECT_DOUBLE_EQ (al::advanceFogTime (9999.0, 4.0, 1.0), 3.0);
    // The clock wrapped from 9999 to 1: 2 seconds passed, not -9998.
    EXPECT_NEAR (al::advanceFogTime (100.0, 1.0 - 9999.0, 1.0), 102.0, 1.0e-9);
}
