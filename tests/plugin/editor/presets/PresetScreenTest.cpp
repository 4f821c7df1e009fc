/*
 * Holds the swaying plane's arithmetic and its drawing against each other. The first test takes a
 * pose, projects a point of the plane with the local helper and expects planeToField to lead back
 * to the field point it came from. The second draws one frame of a red picture in a GL context,
 * reads the pixels back and uses the same helper to find where the plane's centre must appear.
 */
#include "plugin/editor/presets/PresetScreen.h"

#include "vq_touchfield/view/gl/GLTestContext.h"

#include "PresetRoomFixture.h"

using namespace juce::gl;

namespace
{
// The eye sits pose.focal in front of z = 0, so a point at z = 0 keeps its scale and one at z =
// focal / 2 lands twice as far from the middle. r.z must stay below focal, or d is zero or
// negative.
juce::Point<float> project (const PresetScreen::Pose& pose, juce::Vector3D<float> r, juce::Point<float> size)
{
    const auto d = pose.focal - r.z;
    return size * 0.5f + juce::Point<float> (r.x, r.y) * (pose.focal / d);
}
} // namespace

TEST (PresetScreen, TheSwayTiltsTurnsAndMapsTheScreenBackToTheField)
{
    const PresetScreen::Sway sway;
    const juce::Point<float> size (1600.0f, 900.0f);

    // The expected sizes fit a 16:9 plane into the width and the height less 128: 900 - 128 = 772
    // and 772 * 16 / 9 = 1372.4. At 800 wide the width limits instead, 800 * 9 / 16 = 450, and a
    // height of 128 leaves nothing.
    EXPECT_NEAR (PresetScreen::planeSize (1600.0f, 900.0f).x, 1372.4f, 0.05f);
    EXPECT_FLOAT_EQ (PresetScreen::planeSize (1600.0f, 900.0f).y, 772.0f);
    EXPECT_FLOAT_EQ (PresetScreen::planeSize (800.0f, 900.0f).y, 450.0f);
    EXPECT_EQ (PresetScreen::planeSize (800.0f, 128.0f).x, 0.0f);

    for (const auto t : {0.0, 3.0, 11.1})
    {
        const auto pose = PresetScreen::poseAt (sway, size, t);
        EXPECT_NEAR (pose.tiltDegrees, 12.24f, 0.01f);
        EXPECT_GE (pose.turnDegrees, -31.6f - 1e-3f);
        EXPECT_LE (pose.turnDegrees, -24.4f + 1e-3f);

        // The picture of the offset is the field's centre.
        const auto centre = project (pose, pose.offset, size);
        const auto back = PresetScreen::planeToField (sway, centre, size, t);
        EXPECT_NEAR (back.x, 800.0f, 0.01f);
        EXPECT_NEAR (back.y, 450.0f, 0.01f);

        // A corner of the plane maps back to the same corner of the field.
        const auto& r = pose.rotation;
        // One field pixel is sway.scale units on the plane, so this point maps to 800 - 300 = 500
        // and 450 + 200 = 650.
        const juce::Vector3D<float> p (-300.0f * sway.scale, 200.0f * sway.scale, 0.0f);
        const juce::Vector3D<float> turned (r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + pose.offset.x,
                                            r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + pose.offset.y,
                                            r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + pose.offset.z);
        const auto corner = PresetScreen::planeToField (sway, project (pose, turned, size), size, t);
        EXPECT_NEAR (corner.x, 500.0f, 0.05f);
        EXPECT_NEAR (corner.y, 650.0f, 0.05f);
    }

    // A quarter of the 0.045 Hz swing, about 5.6 s, is where the turn peaks: -28 + 3.6 = -24.4.
    EXPECT_NEAR (PresetScreen::poseAt (sway, size, 1.0 / (4.0 * 0.045)).turnDegrees, -24.4f, 1e-3f);

    // Fields of view beyond the limits.
    auto narrow = sway;
    narrow.fieldOfView = 2.0f;
    // The focal length is half the height over the tangent of half the angle, so 2.5 here shows
    // that 2 degrees was raised to 5, and 75 below that 200 was lowered to 150.
    EXPECT_NEAR (PresetScreen::poseAt (narrow, size, 0).focal,
                 450.0f / std::tan (2.5f * juce::MathConstants<float>::pi / 180.0f), 0.5f);
    auto widest = sway;
    widest.fieldOfView = 200.0f;
    EXPECT_NEAR (PresetScreen::poseAt (widest, size, 0).focal,
                 450.0f / std::tan (75.0f * juce::MathConstants<float>::pi / 180.0f), 0.01f);
}

TEST_F (PresetRoomFixture, TheStageProgramLinksAndDrawsThePlaneWithBlackCorners)
{
    constexpr int w = 320, h = 240;
    auto& screen = room().screen;
    screen.setBounds (0, 0, w, h);
    auto& stage = screen.stage;
    EXPECT_TRUE (juce::String (PresetScreen::SwayStage::vertexShaderText()).startsWith ("#version 150\n"));
    EXPECT_TRUE (juce::String (PresetScreen::SwayStage::fragmentShaderText()).startsWith ("#version 150\n"));

    vq_test::GLTestContext gl;
    std::vector<juce::uint8> rgba ((size_t)(w * h * 4), 0);
    const auto ran = gl.run (
        [&] (juce::OpenGLContext&)
        {
            // The field's picture: plain red.
            GLuint source = 0, target = 0, framebuffer = 0;
            std::vector<juce::uint8> red ((size_t)(w * h * 4), 0);

            for (size_t i = 0; i < red.size(); i += 4)
                red[i] = red[i + 3] = 255;

            glGenTextures (1, &source);
            glBindTexture (GL_TEXTURE_2D, source);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
            // The default minifying filter expects mipmaps; with only level 0 uploaded the texture
            // would be incomplete and not sample as red.
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glGenTextures (1, &target);
            glBindTexture (GL_TEXTURE_2D, target);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers (1, &framebuffer);
            glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

            stage.compositeFrame (source, framebuffer, w, h, {(float)w, (float)h, 0.0f, 0.0f}, 0.0);

            // The read must come from the target, whatever binding compositeFrame left behind.
            glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            // GL objects can only be freed while their context is current, so this belongs inside
            // the callback.
            stage.releaseGL();
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers (1, &framebuffer);
            glDeleteTextures (1, &source);
            glDeleteTextures (1, &target);
        });
    // If the callback never ran, rgba still holds its initial zeros and the pixel checks would
    // mean nothing.
    ASSERT_TRUE (ran);
    EXPECT_FALSE (stage.failed.load()) << "the program links";
    EXPECT_EQ (stage.framesDrawn.load(), 1);

    const auto pixel = [&] (juce::Point<float> p)
    {
        // GL stores the bottom row first, so y is flipped: (0, 0) at the top left reads from (239
        // * 320 + 0) * 4 = 305920.
        const auto i = (size_t)(((h - 1 - juce::roundToInt (p.y)) * w + juce::roundToInt (p.x)) * 4);
        return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
    };

    // Size and time must equal those given to compositeFrame, or the projected centre belongs to
    // another frame.
    const auto pose = PresetScreen::poseAt (screen.getSway(), {(float)w, (float)h}, 0.0);
    const auto centre = project (pose, pose.offset, {(float)w, (float)h});
    EXPECT_EQ (pixel (centre), (std::array<int, 3>{255, 0, 0})) << "the plane is drawn";

    for (const auto corner : {juce::Point<float> (0, 0), {w - 1.0f, 0}, {0, h - 1.0f}, {w - 1.0f, h - 1.0f}})
        EXPECT_EQ (pixel (corner), (std::array<int, 3>{0, 0, 0})) << corner.toString();

    // Released: the next context builds again.
    EXPECT_FALSE (stage.failed.load());
}
