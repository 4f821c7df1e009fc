/*
 * Draws the tube logo into small offscreen targets and judges it by the pixels read back. Each
 * frame goes through prepareFrame and then compositeFrame, which takes a picture texture and
 * writes to a target framebuffer. The first test walks one logo through its states, from broken to
 * rebuilt to unturned, with the exact input picture as the yardstick; the second compares total
 * brightness while one setting at a time is changed. All GL objects are made and released inside
 * the function given to GLTestContext::run, where a context is current.
 */
#include "GLTestContext.h"

#include "vq_touchfield/view/gl/TubeLogo.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <gtest/gtest.h>

using vq_test::GLTestContext;
using vq_touchfield::TubeLogo;
using namespace juce::gl;

namespace
{
constexpr int size = 16;

/** An RGBA8 picture of `side` x `side` (`size` unless asked) and a target of
    the same size to read the logo's output from. GL thread only. */
struct Pictures
{
    explicit Pictures (int sideToUse = size)
        : side (sideToUse)
    {
        // Red follows x, green follows y and blue mixes both, so a shifted, flipped or turned copy
        // does not match. The bytes are kept in flat for comparison with what is read back.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                flat.insert (flat.end(), {(std::uint8_t) (x * 15 % 256), (std::uint8_t) (y * 15 % 256),
                                          (std::uint8_t) ((x * 7 + y * 3) % 256), 255});

        glGenTextures (1, &picture);
        glBindTexture (GL_TEXTURE_2D, picture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat.data());
        // Nearest filtering lets an unscaled copy return the exact bytes. It also makes the
        // texture usable without mipmaps, which the default minifying filter would require.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        glGenTextures (1, &targetTexture);
        glBindTexture (GL_TEXTURE_2D, targetTexture);
        // Storage only, with no pixels: this texture becomes the colour attachment of the target.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &target);
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);
    }

    // Needs the same context still current. The framebuffer is unbound before it and its texture
    // are deleted.
    ~Pictures()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &target);
        glDeleteTextures (1, &targetTexture);
        glDeleteTextures (1, &picture);
    }

    // Rows are side x 4 bytes, a multiple of 4, so the default pack alignment adds no padding and
    // the result lines up with flat.
    std::vector<std::uint8_t> read()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        std::vector<std::uint8_t> pixels ((size_t)(side * side * 4));
        glReadPixels (0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    void clear()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        glViewport (0, 0, side, side);
        // A colour unlike the picture, so a logo that draws nothing cannot pass for one that
        // copied it.
        glClearColor (0.5f, 0.0f, 0.5f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    }

    int side;
    std::vector<std::uint8_t> flat;
    GLuint picture = 0, targetTexture = 0, target = 0;
};

// The width and height reach compositeFrame only; the textures and the field keep their size. That
// lets a caller ask for an impossible 0 x 0 composite while the target stays readable.
void frame (TubeLogo& logo, Pictures& pictures, int width = size, int height = size)
{
    std::vector<float> groups;
    std::vector<TubeLogo::ExtraLight> lights;
    constexpr std::array<float, 4> field{(float)size, (float)size, 0.0f, 0.0f};
    logo.prepareFrame (groups, lights, 0.0, field);
    pictures.clear();
    logo.compositeFrame (pictures.picture, pictures.target, width, height, field, 0.0);
}
} // namespace

TEST (TubeLogoGL, ABrokenLogoShowsTheFlatPictureUnchangedUntilANewContext)
{
    GLTestContext gl;
    bool ran = false;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext&)
        {
            // Declared inside the function so that its destructor runs while the context is still
            // current.
            Pictures pictures;
            TubeLogo logo;
            const auto word = vq_touchfield::tubelogo::buildTubeWord ({"M 20 20 L 20 212", "M 60 20 L 140 212"});
            logo.setMesh (word.mesh, word.centre, word.width, word.height);
            // Centred in the 16 x 16 field with a scale above 0, so that a working logo really
            // alters the picture and equality below can only mean a plain copy.
            logo.setPlacement ({8.0f, 8.0f}, 10.0f);

            // No mesh yet shows the picture as it is.
            TubeLogo bare;
            frame (bare, pictures);
            EXPECT_FALSE (bare.isBroken());
            EXPECT_EQ (pictures.read(), pictures.flat) << "no mesh";
            bare.releaseGL();

            // An offscreen target that cannot be complete breaks the logo...
            frame (logo, pictures, 0, 0);
            EXPECT_TRUE (logo.isBroken());

            // ...which from then on only copies the picture, tubes or not.
            frame (logo, pictures);
            EXPECT_TRUE (logo.isBroken());
            EXPECT_EQ (pictures.read(), pictures.flat) << "broken";

            GLint blending = 0;
            glGetIntegerv (GL_BLEND, &blending);
            EXPECT_EQ (blending, GL_TRUE) << "blending is left on";

            // A new context builds everything again and draws the scene.
            logo.releaseGL();
            EXPECT_FALSE (logo.isBroken());
            frame (logo, pictures);
            EXPECT_FALSE (logo.isBroken());
            EXPECT_NE (pictures.read(), pictures.flat) << "the turned plane and the tubes";

            // With a scale of 0 the picture is shown unturned.
            logo.setPlacement ({}, 0.0f);
            frame (logo, pictures);
            EXPECT_EQ (pictures.read(), pictures.flat) << "scale 0";

            // The logo's GL objects are let go here, before the function returns and the context
            // may no longer be current.
            logo.releaseGL();
            ran = true;
        }));

    EXPECT_TRUE (ran);
}

TEST (TubeLogoGL, TheGlowSpreadsRoundTheTubesAndTheSheenAndPlaneFollowTheFinish)
{
    GLTestContext gl;
    bool ran = false;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext&)
        {
            // Large enough to leave room round the tubes for the glow. The shared frame helper is
            // not used because its field is fixed at 16 x 16.
            constexpr int side = 96;
            Pictures pictures (side);
            TubeLogo logo;
            const auto word = vq_touchfield::tubelogo::buildTubeWord ({"M 60 20 L 60 212", "M 120 20 L 172 212"});
            logo.setMesh (word.mesh, word.centre, word.width, word.height);
            logo.setPlacement ({48.0f, 48.0f}, 70.0f);

            // The sum of every channel of one frame drawn with this look.
            const auto brightness = [&] (const TubeLogo::Params& params, const TubeLogo::Finish& finish)
            {
                // The logo keeps its settings between frames, so both are set each time and no
                // measurement inherits the one before.
                logo.setParams (params);
                logo.setFinish (finish);
                std::vector<float> groups;
                std::vector<TubeLogo::ExtraLight> lights;
                const std::array<float, 4> field{(float)side, (float)side, 0.0f, 0.0f};
                logo.prepareFrame (groups, lights, 0.0, field);
                pictures.clear();
                logo.compositeFrame (pictures.picture, pictures.target, side, side, field, 0.0);
                const auto pixels = pictures.read();
                long long sum = 0;

                // Steps by whole pixels and leaves out alpha, so the sum measures light alone.
                for (size_t i = 0; i < pixels.size(); i += 4)
                    sum += pixels[i] + pixels[i + 1] + pixels[i + 2];

                return sum;
            };

            const TubeLogo::Params look;
            const TubeLogo::Finish finish;
            // The comparisons below are made against the defaults, so these are pinned first; with
            // a default of 0 for glow or sheen, switching it off would change nothing.
            EXPECT_FLOAT_EQ (look.glowSpread, 12.0f);
            EXPECT_FLOAT_EQ (look.sheenPower, 8.0f);
            EXPECT_EQ ((std::array<float, 4>{finish.glowGain, finish.sheenGain, finish.planeGain, finish.glowFalloff}),
                       (std::array<float, 4>{1.0f, 1.0f, 1.0f, 2.8f}));

            const auto lit = brightness (look, finish);
            EXPECT_FALSE (logo.isBroken());

            // Each variant is a copy of the default with one field changed, so a difference in the
            // sum has one cause.
            auto noGlow = look;
            noGlow.glowSpread = 0.0f;
            EXPECT_GT (lit, brightness (noGlow, finish)) << "the glow adds light round the tubes";

            auto wider = look;
            wider.glowSpread = 24.0f;
            EXPECT_GT (brightness (wider, finish), lit) << "a wider spread reaches further";

            auto noSheen = finish;
            noSheen.sheenGain = 0.0f;
            EXPECT_GT (lit, brightness (look, noSheen)) << "the sheen brightens the tubes";

            auto duller = look;
            duller.sheenPower = 1.0f;
            // Asks for a change in either direction, since a lower power alters the sheen's shape
            // and not simply its amount.
            EXPECT_NE (brightness (duller, finish), lit) << "the power shapes the sheen";

            auto darkPlane = finish;
            darkPlane.planeGain = 0.5f;
            EXPECT_GT (lit, brightness (look, darkPlane)) << "the plane's picture is dimmed";

            logo.releaseGL();
            ran = true;
        }));

    EXPECT_TRUE (ran);
}
