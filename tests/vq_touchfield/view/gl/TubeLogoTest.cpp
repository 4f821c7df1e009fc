/*
 * Exercises the tube logo at three levels: the pure functions that compute pose, hover, level and
 * flicker, the TubeLogo object that keeps state between frames, and the mesh built from stroke
 * paths. The stateful tests place a logo, set a mouse or target level, then call prepare once per
 * frame. Each call moves the level and the hover state one step and writes the group levels and
 * the hover light. Expected values are often computed with the same pure functions, fed with the
 * hover offset read back after the frame. The mesh tests read the flat vertex buffer directly, so
 * they depend on its order: tubes, caps, then the backdrop plane. A last test drives a logo
 * through its stage's interface.
 */
#include "vq_touchfield/view/gl/LogoStage.h"
#include "vq_touchfield/view/gl/TubeLogoMath.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <gtest/gtest.h>

#include <cmath>

using vq_touchfield::TubeLogo;
namespace tl = vq_touchfield::tubelogo;

namespace
{
using Light = vq_touchfield::TouchField::GLStage::ExtraLight;

// The first two values are the field's width and height. Its centre is therefore (400, 200), where
// placedLogo puts the logo, and half a viewport is 400 px across and 200 px down.
constexpr std::array<float, 4> field{800.0f, 400.0f, 0.0f, 0.0f};

/** A logo of one vertical stroke, placed at the field's centre and drawn. */
std::unique_ptr<TubeLogo> placedLogo (std::vector<int> groupLetters = {0, 1, 2, 3})
{
    auto logo = std::make_unique<TubeLogo>();
    auto mesh = std::make_shared<TubeLogo::Mesh>();
    mesh->groupLetters = std::move (groupLetters);
    // The mesh has letters for its groups but no vertices, which is enough for prepareFrame. The
    // final 1.0 here and the scale of 100 below are what the tests pass to poseAt, so that their
    // pose matches the logo's.
    logo->setMesh (mesh, {0.5f, 0.5f}, 0.2f, 1.0f);
    logo->setPlacement ({400.0f, 200.0f}, 100.0f);
    return logo;
}

// Runs exactly one frame, so the number of calls decides how far level and hover have moved,
// whatever `t` is. The lights start empty on each call; pass `groups` to see what the frame did to
// the group levels.
std::vector<Light> prepare (TubeLogo& logo, double t = 0.0, std::vector<float>* groups = nullptr)
{
    std::vector<float> own (4, 1.0f);
    std::vector<Light> lights;
    logo.prepareFrame (groups != nullptr ? *groups : own, lights, t, field);
    return lights;
}

// Measures in the x-z plane and ignores y, so a vertex anywhere along a vertical tube gives the
// tube's radius.
float distanceFromLine (const float* v, float x) { return std::hypot (v[0] - x, v[2]); }
} // namespace

TEST (TubeLogo, PoseAtTimeZeroIsTheRestingTurnAndTheLettersFlickerByDepth)
{
    const auto pose = tl::poseAt ({}, {}, 0.0, 100.0f, 1.0f);
    EXPECT_FLOAT_EQ (pose.pitchDeg, 12.5f);
    EXPECT_FLOAT_EQ (pose.yawDeg, -28.0f);
    EXPECT_FLOAT_EQ (pose.rollDeg, 0.0f);
    // The angle is halved: tan (79 / 2 degrees) is about 0.824, so the focal length is about 376
    // px. The z offset of 119 stays well below the cap of 0.9 focal lengths tested further down.
    EXPECT_NEAR (pose.focalPx, 3.1f * 100.0f / std::tan (79.0f * juce::MathConstants<float>::pi / 360.0f), 1e-3f);
    EXPECT_NEAR (pose.offsetPx[0], -28.0f, 1e-4f);
    EXPECT_NEAR (pose.offsetPx[1], 14.0f, 1e-4f);
    EXPECT_NEAR (pose.offsetPx[2], 119.0f, 1e-4f) << "the bob is 0 at t = 0";

    // The rotation of (0, 1, 0) by pitch alone (roll 0, yaw about y keeps y).
    const auto up = pose.rotate ({0.0f, 1.0f, 0.0f});
    EXPECT_NEAR (up[1], std::cos (12.5f * juce::MathConstants<float>::pi / 180.0f), 1e-6f);

    auto logo = placedLogo();
    std::vector<float> groups (4, 1.0f);
    prepare (*logo, 0.0, &groups);

    for (int letter = 0; letter < 4; ++letter)
    {
        const auto f = tl::flicker (letter, 0.0, 0.12f);
        EXPECT_GE (f, 0.0f);
        EXPECT_LE (f, 1.0f);
        // Flicker takes away at most 31 % of a group's level: f = 1 leaves 1.0 and f = 0 leaves
        // 0.69. Groups and letters have the same numbers here because groupLetters is 0, 1, 2, 3.
        EXPECT_FLOAT_EQ (groups[(size_t)letter], 1.0f - 0.31f * (1.0f - f)) << letter;
    }
}

TEST (TubeLogo, TurnsTowardsTheMouseByTheHoverTurnAndKeepsTheOffsetWithinOne)
{
    struct Case
    {
        const char* name;
        juce::Point<float> mouse;
        float pitch, yaw;
        juce::Point<float> offset;
    };

    // The offset is the mouse's distance from the logo in half viewports, clamped to one on each
    // axis, and a full offset turns the logo by 3 degrees. A mouse at x = 600 is 200 of 400 px to
    // the right, so the offset is 0.5 and the yaw -28 + 1.5 = -26.5. Moving up gives a negative y
    // offset but a larger pitch.
    const Case cases[] = {
        {"half a viewport right", {800.0f, 200.0f}, 12.5f, -25.0f, {1.0f, 0.0f}},
        {"half a viewport above", {400.0f, 0.0f}, 15.5f, -28.0f, {0.0f, -1.0f}},
        {"far away up left", {-5000.0f, -9000.0f}, 15.5f, -31.0f, {-1.0f, -1.0f}},
        {"a quarter right", {600.0f, 200.0f}, 12.5f, -26.5f, {0.5f, 0.0f}},
    };

    for (const auto& c : cases)
    {
        // A new logo for each case, because the hover offset carries over from frame to frame.
        auto logo = placedLogo();
        logo->setMouse (c.mouse, true);

        // After 400 frames at 0.21 the remaining distance is negligible. The bound is checked
        // inside the loop so that an overshoot on the way would show too.
        for (int frame = 0; frame < 400; ++frame)
        {
            prepare (*logo);
            EXPECT_LE (std::abs (logo->getHoverOffset().x), 1.0f) << c.name;
            EXPECT_LE (std::abs (logo->getHoverOffset().y), 1.0f) << c.name;
        }

        EXPECT_NEAR (logo->getHoverOffset().x, c.offset.x, 1e-4f) << c.name;
        EXPECT_NEAR (logo->getHoverOffset().y, c.offset.y, 1e-4f) << c.name;
        const auto pose = tl::poseAt ({}, logo->getHoverOffset(), 0.0, 100.0f, 1.0f);
        EXPECT_NEAR (pose.pitchDeg, c.pitch, 1e-3f) << c.name;
        EXPECT_NEAR (pose.yawDeg, c.yaw, 1e-3f) << c.name;
    }

    // The first frame moves hoverFollow (0.21) of the way.
    auto logo = placedLogo();
    logo->setMouse ({800.0f, 200.0f}, true);
    prepare (*logo);
    EXPECT_NEAR (logo->getHoverOffset().x, 0.21f, 1e-6f);
    EXPECT_EQ (tl::followOffset ({}, {1.0f, 1.0f}, 0.0f), juce::Point<float> (0.005f, 0.005f))
        << "follow at least 0.005";
    // With the mouse outside, the target is zero wherever the last position was, so the logo turns
    // back to rest.
    EXPECT_EQ (tl::hoverOffsetTarget (false, {800.0f, 0.0f}, {400.0f, 200.0f}, {800.0f, 400.0f}), juce::Point<float>());
}

TEST (TubeLogo, FieldOfViewIsHeldToOneAndAHundredSeventyDegrees)
{
    const auto focalFor = [] (float fov)
    {
        tl::PoseInputs in;
        in.fovDeg = fov;
        return tl::poseAt (in, {}, 0.0, 50.0f, 2.0f).focalPx;
    };
    // The 100 is the product of the 50 and 2 passed to poseAt above.
    const auto expected = [] (float degrees)
    { return 3.1f * 100.0f / std::tan (degrees * juce::MathConstants<float>::pi / 360.0f); };

    // The limits keep the tangent usable: 0 degrees would divide by zero, and half of 200 degrees
    // has a negative tangent.
    EXPECT_FLOAT_EQ (tl::usedFovDeg (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (tl::usedFovDeg (200.0f), 170.0f);
    EXPECT_FLOAT_EQ (focalFor (0.0f), expected (1.0f));
    EXPECT_FLOAT_EQ (focalFor (200.0f), expected (170.0f));
    EXPECT_FLOAT_EQ (focalFor (79.0f), expected (79.0f));

    // The push towards the viewer never reaches the camera.
    tl::PoseInputs near;
    near.offsetZ = 100.0f;
    const auto pose = tl::poseAt (near, {}, 0.0, 50.0f, 2.0f);
    // Unlimited, the push would be many times the focal length of about 376 px. The cap leaves a
    // tenth of that length between the logo's origin and the camera, so the perspective division
    // stays positive there.
    EXPECT_FLOAT_EQ (pose.offsetPx[2], 0.9f * pose.focalPx);
}

TEST (TubeLogo, LevelJumpsWhenAskedElseApproachesByEightPercentAndSnaps)
{
    auto logo = placedLogo();
    EXPECT_FLOAT_EQ (logo->getLevel(), 1.0f);

    logo->setTargetLevel (0.3f, true);
    prepare (*logo);
    EXPECT_FLOAT_EQ (logo->getLevel(), 0.3f) << "the jump applies in the same frame";

    logo->setTargetLevel (1.0f, false);
    prepare (*logo);
    // One step covers 8 % of what is left: 0.3 + 0.7 * 0.08 = 0.356.
    EXPECT_FLOAT_EQ (logo->getLevel(), 0.3f + 0.7f * 0.08f);

    // The level moves even while the logo is not drawn.
    logo->setPlacement ({}, 0.0f);
    prepare (*logo);
    EXPECT_FLOAT_EQ (logo->getLevel(), tl::stepLevel (0.3f + 0.7f * 0.08f, 1.0f, false));

    EXPECT_FLOAT_EQ (tl::stepLevel (0.003f, 0.0f, false), 0.003f * 0.92f) << "0.00276 is still 0.002 away";
    EXPECT_FLOAT_EQ (tl::stepLevel (0.0021f, 0.0f, false), 0.0f) << "0.001932 snaps";
    EXPECT_FLOAT_EQ (tl::stepLevel (0.5f, 0.0f, true), 0.0f);

    int frames = 0;

    // The exact comparison can end the loop because stepLevel snaps onto its target. From 0 to 1
    // that takes about 75 steps, as 0.92 to the 75th is just under 0.002; the limit of 1000 stops
    // an approach that never lands.
    for (float level = 0.0f; level != 1.0f && frames < 1000; ++frames)
        level = tl::stepLevel (level, 1.0f, false);

    EXPECT_LT (frames, 100) << "the approach ends on the target";
}

TEST (TubeLogo, HoverLightIsWarmWhiteAtTheHoverPointAndFadesBySixPercent)
{
    EXPECT_EQ (tl::hoverLightColour (0.5f), 0xffffc69cu) << "(255, 198, 156)";
    EXPECT_EQ (tl::hoverLightColour (0.0f), 0xffffffffu);
    EXPECT_EQ (tl::hoverLightColour (7.0f), tl::hoverLightColour (1.0f));

    auto logo = placedLogo();
    logo->setMouse ({420.0f, 190.0f}, true);
    std::vector<Light> lights;

    // Both the turn and the presence ease in, so many frames are needed before the pose is steady
    // and the presence is close to 1.
    for (int frame = 0; frame < 120; ++frame)
        lights = prepare (*logo);

    ASSERT_EQ (lights.size(), 1u);
    const auto presence = logo->getHoverPresence();
    EXPECT_GT (presence, 0.99f);
    EXPECT_EQ (lights[0].colour, 0xffffc69cu);
    EXPECT_FLOAT_EQ (lights[0].radius, 11.0f);
    EXPECT_TRUE (lights[0].skip);
    EXPECT_FLOAT_EQ (lights[0].strength, presence * 1.0f * 6.0f * 1.0f);

    // The light stands where the mouse meets the turned plane, back in pixels of
    // the flat picture: projecting that point again lands on the mouse.
    const auto pose = tl::poseAt ({}, logo->getHoverOffset(), 0.0, 100.0f, 1.0f);
    const auto hit = tl::castHover (pose, {400.0f, 200.0f}, {420.0f, 190.0f});
    ASSERT_TRUE (hit.has_value());
    EXPECT_NEAR (lights[0].x, hit->x, 0.01f);
    EXPECT_NEAR (lights[0].y, hit->y, 0.01f);
    const auto r = pose.rotate ({hit->x - 400.0f, hit->y - 200.0f, 0.0f});
    // The camera stands one focal length in front of the picture, so this is the point's distance
    // from it. Dividing by it below gives the perspective.
    const auto d = pose.focalPx - (r[2] + pose.offsetPx[2]);
    EXPECT_NEAR (400.0f + (r[0] + pose.offsetPx[0]) * pose.focalPx / d, 420.0f, 0.01f);
    EXPECT_NEAR (200.0f + (r[1] + pose.offsetPx[1]) * pose.focalPx / d, 190.0f, 0.01f);

    // The mouse leaves: 6 % less each frame, gone at a presence of 0.01.
    logo->setMouse ({}, false);
    auto before = presence;
    int frames = 0;

    // The loop has no limit of its own; the assertion at its end stops it if the light never goes
    // out. From a presence near 1 it takes about 75 frames.
    for (;; ++frames)
    {
        lights = prepare (*logo);
        EXPECT_FLOAT_EQ (logo->getHoverPresence(), before * 0.94f);
        before = logo->getHoverPresence();

        if (lights.empty())
            break;

        EXPECT_FLOAT_EQ (lights[0].strength, before * 6.0f);
        ASSERT_LT (frames, 200);
    }

    EXPECT_LE (logo->getHoverPresence(), 0.01f);
    // Dividing by 0.94 gives the presence of the frame before, which still had its light. Together
    // with the line above, this pins the cut-off to 0.01.
    EXPECT_GT (logo->getHoverPresence() / 0.94f, 0.01f);

    // A mouse ray that meets the tilted plane only behind the camera gives no hit.
    tl::PoseInputs tilted;
    tilted.pitchDeg = 80.0f;
    tilted.yawDeg = 0.0f;
    tilted.swayDeg = 0.0f;
    // Without offsets the plane passes through the logo's centre, so the pitch alone decides where
    // a ray meets it.
    tilted.offsetX = tilted.offsetY = tilted.offsetZ = 0.0f;
    const auto tiltedPose = tl::poseAt (tilted, {}, 0.0, 100.0f, 1.0f);
    EXPECT_TRUE (tl::castHover (tiltedPose, {400.0f, 200.0f}, {400.0f, 210.0f}).has_value());
    // A mouse one focal length above the centre sends the ray up at 45 degrees. It diverges from
    // the plane tilted by 80 degrees, and the two lines cross only when the ray is extended
    // backwards.
    EXPECT_FALSE (tl::castHover (tiltedPose, {400.0f, 200.0f}, {400.0f, 200.0f - tiltedPose.focalPx}).has_value());
}

TEST (TubeLogo, ScaleZeroAddsNoLightAndNoFlicker)
{
    auto logo = placedLogo();
    logo->setPlacement ({}, 0.0f);
    logo->setMouse ({400.0f, 200.0f}, true);
    std::vector<float> groups (4, 1.0f);
    // The mouse is right over the logo's old place and the time is not 0, so neither a missing
    // hover nor a resting clock explains the unchanged output.
    EXPECT_TRUE (prepare (*logo, 3.0, &groups).empty());
    EXPECT_EQ (groups, std::vector<float> (4, 1.0f));
}

TEST (TubeLogo, GroupsBeyondAShortLetterListKeepTheirLevels)
{
    auto logo = placedLogo ({3, 1});
    std::vector<float> groups{1.0f, 1.0f, 0.5f, 0.25f, 1.0f};
    prepare (*logo, 12.5, &groups);

    // The letter's number, not the group's, selects the flicker: group 0 belongs to letter 3 here.
    // Groups 2 to 4 have no entry in the list and keep their levels exactly.
    EXPECT_FLOAT_EQ (groups[0], 1.0f - 0.31f * (1.0f - tl::flicker (3, 12.5, 0.12f)));
    EXPECT_FLOAT_EQ (groups[1], 1.0f - 0.31f * (1.0f - tl::flicker (1, 12.5, 0.12f)));
    EXPECT_FLOAT_EQ (groups[2], 0.5f);
    EXPECT_FLOAT_EQ (groups[3], 0.25f);
    EXPECT_FLOAT_EQ (groups[4], 1.0f);

    // And a group list shorter than the letters is only walked as far as it goes.
    auto longer = placedLogo ({0, 1, 2, 3, 0, 1});
    std::vector<float> two (2, 1.0f);
    prepare (*longer, 0.0, &two);
    EXPECT_EQ (two.size(), 2u);
}

TEST (TubeLogo, FlickerIsASmoothNoiseOfEachLetter)
{
    // Neighbouring times give neighbouring values, letters differ, and the
    // speed is at least 0.001.
    for (int letter = 0; letter < 4; ++letter)
        for (double t = 0.0; t < 50.0; t += 0.25)
            EXPECT_NEAR (tl::flicker (letter, t, 0.12f), tl::flicker (letter, t + 0.01, 0.12f), 0.01) << t;

    EXPECT_NE (tl::flicker (0, 3.0, 0.12f), tl::flicker (1, 3.0, 0.12f));
    EXPECT_FLOAT_EQ (tl::flicker (2, 40.0, 0.0f), tl::flicker (2, 40.0, 0.001f));
}

//==============================================================================
TEST (TubeLogoMesh, ResamplesAtEqualArcLengthWithAtLeastTwoSegments)
{
    struct Case
    {
        float length;
        size_t points;
    };

    // A segment is at most 3 units long: 7 units need 3 segments and so 4 points, and 31 need 11
    // and so 12. For 5 units two segments would do anyway, which is also the minimum.
    for (const auto& c : {Case{5.0f, 3}, Case{6.0f, 3}, Case{7.0f, 4}, Case{30.0f, 11}, Case{31.0f, 12}})
    {
        // The middle input point sits at a quarter of the length, so equal spacing can't come from
        // copying the input points.
        const auto points = tl::resampleStroke ({{0.0f, 0.0f}, {0.0f, c.length * 0.25f}, {0.0f, c.length}});
        ASSERT_EQ (points.size(), c.points) << c.length;
        EXPECT_EQ (points.front(), juce::Point<float> (0.0f, 0.0f));
        EXPECT_NEAR (points.back().y, c.length, 1e-4f);

        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_NEAR (points[i].y - points[i - 1].y, c.length / (float)(points.size() - 1), 1e-4f);
    }

    const auto curve = tl::flattenStrokes ("M 0 0 C 50 0 100 50 100 100 M 200 0 L 200 10");
    ASSERT_EQ (curve.size(), 2u) << "one polyline per sub-path";
    EXPECT_GT (curve[0].size(), 8u) << "the curve is flattened finely";
    EXPECT_EQ (curve[1].size(), 2u);
}

TEST (TubeLogoMesh, RingsOfSeventeenVerticesAndSixCapRingsAtEachEnd)
{
    // A vertical stroke of 30 units: 11 points, 10 joins of 16 sides, and two
    // caps of 6 joins each; then the plane.
    const auto word = tl::buildTubeWord ({"M 10 0 L 10 30"});
    const auto& v = word.mesh->vertices;
    constexpr size_t f = TubeLogo::Mesh::floatsPerVertex;
    // Each side of a join is two triangles, six vertices without an index buffer. That makes 960
    // tube vertices and 1152 cap vertices before the plane's 6.
    const size_t tube = 10 * 16 * 6, caps = 2 * 6 * 16 * 6;
    ASSERT_EQ (v.size(), (tube + caps + 6) * f);

    // Positions are path units divided by 232, so a path 232 units tall has height 1.
    const auto x = 10.0f / 232.0f;

    // Stops before the caps, whose rings narrow towards the tip and would fail the radius check.
    for (size_t i = 0; i < tube; ++i)
    {
        EXPECT_NEAR (distanceFromLine (&v[i * f], x), tl::tubeRadius, 1e-6f);
        EXPECT_FLOAT_EQ (v[i * f + 6], 3.0f) << "a tube";
    }

    // The ring's first vertex is repeated to close it: the first join's last
    // side ends on the angle it started from.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR (v[(15 * 6 + 2) * f + c], v[1 * f + c], 1e-7f);

    // Each cap's last ring collapses to the tip, one radius past the end.
    const auto capStart = tube;
    const auto lastJoinOfStartCap = capStart + 5 * 16 * 6;
    EXPECT_NEAR (v[(lastJoinOfStartCap + 1) * f + 1], -tl::tubeRadius, 1e-6f);
    EXPECT_NEAR (v[(lastJoinOfStartCap + 1) * f + 2], 0.0f, 1e-6f);
    // Both caps follow the tube, the start cap first. Join 11 is therefore the sixth and last join
    // of the end cap.
    const auto lastJoinOfEndCap = capStart + 11 * 16 * 6;
    EXPECT_NEAR (v[(lastJoinOfEndCap + 1) * f + 1], 30.0f / 232.0f + tl::tubeRadius, 1e-6f);

    // The plane: shows 2, facing the viewer, just behind the tubes, six word
    // heights either side.
    const auto plane = tube + caps;

    for (size_t i = plane; i < plane + 6; ++i)
    {
        EXPECT_FLOAT_EQ (v[i * f + 6], 2.0f);
        EXPECT_FLOAT_EQ (v[i * f + 2], tl::planeDepth);
        EXPECT_FLOAT_EQ (v[i * f + 5], 1.0f);
    }

    EXPECT_NEAR (v[plane * f], word.centre.x - 6.0f * word.height, 1e-6f);
    EXPECT_NEAR (word.height, 30.0f / 232.0f, 1e-6f);
    // The word is measured along the strokes' centre lines, so a single vertical stroke has width
    // 0 although its tube has thickness.
    EXPECT_NEAR (word.width, 0.0f, 1e-6f);
}

TEST (TubeLogoMesh, LettersAreNumberedFromTheLeftWithTheGradientAcrossTheWord)
{
    const auto word = tl::buildTubeWord ({"M 300 0 L 300 232", "M 0 0 L 0 232", "", "M 100 0 L 200 232"});
    // Ranks follow the order of the paths given, with 0 for the leftmost. The stroke at x = 300
    // comes first in the list but ranks 2.
    EXPECT_EQ (word.letterRanks, (std::vector<int>{2, 0, 1})) << "an empty path is left out";
    EXPECT_EQ (word.mesh->groupLetters, (std::vector<int>{0, 1, 2}));
    EXPECT_NEAR (word.centre.x, 150.0f / 232.0f, 1e-6f);
    EXPECT_NEAR (word.centre.y, 0.5f, 1e-6f);
    EXPECT_NEAR (word.width, 300.0f / 232.0f, 1e-6f);
    EXPECT_NEAR (word.height, 1.0f, 1e-6f);

    // The first vertex belongs to the rightmost letter: gradient place 1, letter 2.
    const auto& v = word.mesh->vertices;
    // Vertices keep the order of the paths, not of the ranks, which is why the buffer starts with
    // the rightmost letter. Float 7 is the place across the word, 300 / 300 = 1, and float 8 the
    // letter's rank.
    EXPECT_FLOAT_EQ (v[7], 1.0f);
    EXPECT_FLOAT_EQ (v[8], 2.0f);

    for (size_t i = 0; i + 1 < v.size() / 9; ++i)
    {
        EXPECT_GE (v[i * 9 + 7], 0.0f);
        EXPECT_LE (v[i * 9 + 7], 1.0f);
    }

    // With no usable stroke even the backdrop plane is left out.
    EXPECT_TRUE (tl::buildTubeWord ({"", "nonsense"}).mesh->vertices.empty());
}

TEST (LogoStage, HandsEveryOperationToItsLogoAndWantsTheOffscreenPicture)
{
    vq_touchfield::LogoStage stage;
    // Calling through the base interface tests the overrides that the renderer's side would reach.
    vq_touchfield::TouchField::GLStage& asStage = stage;
    EXPECT_TRUE (asStage.wantsOffscreen());

    stage.logo.setTargetLevel (0.25f, true);
    std::vector<float> groups;
    std::vector<Light> lights;
    asStage.prepareFrame (groups, lights, 0.0, field);
    // A logo starts at level 1, so 0.25 shows that the stage passed the frame on. No mesh or
    // placement is needed, as the level also moves while nothing is drawn.
    EXPECT_FLOAT_EQ (stage.logo.getLevel(), 0.25f);
}
