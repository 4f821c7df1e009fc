#include "vq_touchfield/view/gl/GesturePictograms.h"

#include <gtest/gtest.h>

using vq_touchfield::edgeMarkersFor;
using vq_touchfield::pictogramFor;
using vq_touchfield::RenderRecord;

namespace
{
RenderRecord pad (float size, float border)
{
    RenderRecord state;
    state.visible = true;
    state.bounds = {10.0f, 20.0f, size, size};
    state.borderWidth = border;
    state.strokeColour = 0xff20c040;
    return state;
}
} // namespace

TEST (GesturePictogram, APadOfOneHundredWithBorderFourIsNotScaled)
{
    auto state = pad (100.0f, 4.0f);
    EXPECT_FALSE (pictogramFor (state, 5.0f).has_value()) << "no pictogram sides";

    state.shakes = 1 | 8;
    const auto picto = pictogramFor (state, 5.0f);
    ASSERT_TRUE (picto.has_value());
    EXPECT_NEAR (picto->m, 1.664f, 1e-4f);
    EXPECT_NEAR (picto->dotRadius, 4.8256f, 1e-3f);
    EXPECT_NEAR (picto->triangle[0], 14.144f, 1e-3f);
    EXPECT_NEAR (picto->triangle[1], 27.456f, 1e-3f);
    EXPECT_NEAR (picto->triangle[2], 7.6544f, 1e-3f);
    EXPECT_EQ (picto->centre, juce::Point<float> (60.0f, 70.0f));
    // The extent starts at the reach (37.44) and grows to hold the far apexes.
    EXPECT_NEAR (picto->extent, 104.0f + 27.456f, 1e-3f);
    EXPECT_EQ (picto->distances, (std::array<float, 4>{104.0f, 104.0f, 104.0f, 104.0f}));
    EXPECT_EQ (picto->colour, 0xff20c040u);
    EXPECT_EQ (picto->shotAlpha, 0.0f);
    EXPECT_EQ (picto->kick, (std::array<float, 4>{}));
}

TEST (GesturePictogram, ASmallPadScalesItDown)
{
    auto state = pad (10.0f, 0.0f);
    state.shakes = 2;
    const auto picto = pictogramFor (state, 5.0f);
    ASSERT_TRUE (picto.has_value());
    const auto scale = 4.0f / 6.75f;
    EXPECT_NEAR (picto->m, 0.3f * scale, 1e-4f);
    EXPECT_NEAR (picto->m, 0.178f, 1e-3f);
    EXPECT_NEAR (picto->dotRadius, 1.7f * scale, 1e-4f);
    EXPECT_NEAR (picto->dotRadius, 1.01f, 5e-3f);
    EXPECT_NEAR (picto->triangle[1], 16.5f * 0.3f * scale, 1e-4f);
}

TEST (GesturePictogram, AFiredSideKicksShootsAndTheShotIsGoneFirst)
{
    auto state = pad (100.0f, 4.0f);
    state.shakes = 4;
    state.shakeFlash = 4;
    state.shakeFlashTime = 999.95f;

    // 0.1 s after the trigger, across the clock's wrap (float seconds near 1000:
    // the figures below hold to about 4e-5 s).
    auto picto = pictogramFor (state, 0.05f);
    ASSERT_TRUE (picto.has_value());
    const auto t = (0.05f - 999.95f) + 1000.0f; // about 0.1 s, as the clock gives it
    const auto q = 1.0f - t / 0.45f;
    const auto b = q * std::sin (17.592918f * t + 0.6f) * std::exp (-9.0f * t);
    const auto m = picto->m;
    EXPECT_NEAR (picto->kick[2], b >= 0.0f ? 6.0f * m * b : 0.8f * m * b, 1e-3f);
    EXPECT_NEAR (picto->flash[2], q * std::exp (-14.0f * t), 1e-3f);
    EXPECT_NEAR (picto->dotShift.x, -0.8f * b * picto->dotRadius, 1e-3f);
    EXPECT_EQ (picto->shotSide, 4);
    const auto z = 1.0f - t / 0.3f;
    EXPECT_NEAR (picto->shotAlpha, z * std::sqrt (z), 1e-3f);
    EXPECT_NEAR (picto->shotDistance, (1.0f - z * z * z) * 104.0f, 0.05f);

    // 0.35 s: the shot is gone while the kick still moves.
    picto = pictogramFor (state, 0.3f);
    EXPECT_EQ (picto->shotAlpha, 0.0f);
    EXPECT_EQ (picto->shotSide, 0);
    EXPECT_NE (picto->kick[2], 0.0f);

    // 0.5 s: all still.
    picto = pictogramFor (state, 0.45f);
    EXPECT_EQ (picto->kick[2], 0.0f);
    EXPECT_EQ (picto->flash[2], 0.0f);
}

TEST (GesturePictogram, TheOffsetMovesItWithoutLettingAnIconLeaveThePad)
{
    auto state = pad (100.0f, 4.0f);
    state.shakes = 1;
    state.follow = {0.5f, 1.0f};
    const auto picto = pictogramFor (state, 5.0f);
    ASSERT_TRUE (picto.has_value());
    const auto m = picto->m;
    const auto margin = 2.4f * m + 0.06f * 104.0f;
    // x: 0.5 × 52 = 26, under the limit 52 - margin - the dot radius.
    EXPECT_NEAR (picto->centre.x, 60.0f + 26.0f, 1e-3f);
    // y: down to 52 - margin - the dot radius (no icon at the bottom).
    const auto dy = 52.0f - margin - picto->dotRadius;
    EXPECT_NEAR (picto->centre.y, 70.0f + dy, 1e-3f);
    EXPECT_NEAR (picto->distances[0], 104.0f + dy, 1e-3f);
    EXPECT_NEAR (picto->distances[1], 104.0f - dy, 1e-3f);
}

TEST (EdgeMarkers, OneCapsuleAlongEachEdgeWithAGestureAndTheFiredOneWobbles)
{
    auto state = pad (100.0f, 4.0f);
    EXPECT_TRUE (edgeMarkersFor (state, 5.0f).empty());

    state.edges = 1 | 8;
    state.cornerRadius = 10.0f;
    auto markers = edgeMarkersFor (state, 5.0f);
    ASSERT_EQ (markers.size(), 2u);

    // T = 2, outer 104 × 104 from (8, 18); e = min(26, 1 + 3 + 4) = 8;
    // a = max(min(max(10.4, 8), 20.8), min(31.2, 16)) = 16.
    const auto& top = markers[0];
    EXPECT_EQ (top.side, 1);
    EXPECT_EQ (top.centre, juce::Point<float> (60.0f, 26.0f));
    EXPECT_NEAR (top.halfSize.x, 36.0f + 1.0f, 1e-4f);
    EXPECT_NEAR (top.halfSize.y, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ (top.cornerRadius, 1.0f);
    EXPECT_EQ (top.colour, 0xff20c040u);
    const auto& right = markers[1];
    EXPECT_EQ (right.side, 8);
    EXPECT_EQ (right.centre, juce::Point<float> (104.0f, 70.0f));

    // The right edge fired 0.05 s ago: pushed inwards, thicker, flashing.
    state.edgeFlash = 8;
    state.edgeFlashTime = 4.95f;
    markers = edgeMarkersFor (state, 5.0f);
    EXPECT_LT (markers[1].centre.x, 104.0f);
    EXPECT_GT (markers[1].halfSize.x, 1.0f);
    EXPECT_GT (juce::Colour (markers[1].colour).getRed(), 0x20);
    EXPECT_EQ (juce::Colour (markers[1].colour).getAlpha(), 255);
    EXPECT_EQ (markers[0].centre, juce::Point<float> (60.0f, 26.0f)) << "the other edge is still";

    // 0.35 s later it still moves (until 0.45 s); at 0.45 s it is at rest.
    markers = edgeMarkersFor (state, 5.3f);
    EXPECT_NE (markers[1].halfSize.x, 1.0f);
    markers = edgeMarkersFor (state, 5.4f);
    EXPECT_EQ (markers[1].centre, juce::Point<float> (104.0f, 70.0f));
}
