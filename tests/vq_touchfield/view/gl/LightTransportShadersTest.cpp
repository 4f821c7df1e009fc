#include "GLTestContext.h"

#include "vq_touchfield/view/gl/LightPassMath.h"
#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <gtest/gtest.h>

#include <cmath>

namespace al = vq_touchfield::aldetail;
using namespace juce::gl;

namespace
{
constexpr int fieldSize = 100; // field pixels; the targets are as large, one texel a pixel
constexpr double tau = 6.283185307179586;

/** Two pads and up to two disc lights on a 100 x 100 field, drawn by one light
    transport program into a float target and read back. */
struct LightTransportShaders : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
        al::setShaderCacheFolder ({});
    }

    static void setShape (al::EmitterTable& table, int column, std::array<float, 4> shape,
                          std::array<float, 3> radiance = {1.0f, 1.0f, 1.0f}, float reach = 1000.0f)
    {
        std::copy (shape.begin(), shape.end(), table.at (column, 0));
        std::copy (radiance.begin(), radiance.end(), table.at (column, 1));
        table.at (column, 2)[0] = table.at (column, 2)[1] = table.at (column, 2)[2] = 1.0f;
        table.at (column, 2)[3] = reach;
    }

    struct Uniforms
    {
        std::vector<std::pair<const char*, int>> ints;
        std::vector<std::pair<const char*, std::array<float, 3>>> floats; // 1 to 3 used by name
    };

    /** Draws the program over a target of w x h and gives the RGBA floats. */
    std::vector<float> draw (const juce::String& fragment, const al::EmitterTable& table, int padCount, int shapeCount,
                             const Uniforms& extra, int w = fieldSize, int h = fieldSize)
    {
        std::vector<float> pixels;
        const auto ran = gl.run (
            [&] (juce::OpenGLContext& context)
            {
                bool fromCache = false;
                juce::String error;
                const auto program =
                    al::buildProgramReporting (context, al::fullScreenVertexSource(), fragment, fromCache, error);
                ASSERT_NE (program, nullptr) << error;

                const std::vector<float> texels (table.texels.begin(), table.texels.end());
                const auto emitters = vq_test::GLDrawTarget::floatTexture (128, 8, texels);
                vq_test::GLDrawTarget target (w, h);
                ASSERT_TRUE (target.complete);

                const auto id = program->getProgramID();
                program->use();
                const auto setInt = [id] (const char* name, int v)
                { glUniform1i (glGetUniformLocation (id, name), v); };
                setInt ("uEmitters", 0);
                setInt ("uPadCount", padCount);
                setInt ("uShapeCount", shapeCount);
                setInt ("uNoShadows", noShadows ? 1 : 0);
                glUniform2f (glGetUniformLocation (id, "uFieldPx"), (float)fieldSize, (float)fieldSize);
                glUniform1f (glGetUniformLocation (id, "uFalloff"), falloff);

                // Every sampler its own unit, as the pass binds them.
                const std::pair<const char*, int> units[] = {{"uBaked", 1},       {"uEdges", 2},   {"uBakedOld", 3},
                                                             {"uSun", 4},         {"uInkGlow", 6}, {"uClouds", 7},
                                                             {"uEdgeWeights", 3}, {"uSunEdges", 5}};

                for (const auto& [name, unit] : units)
                    setInt (name, unit);

                for (const auto& [name, v] : extra.ints)
                    setInt (name, v);

                for (const auto& [name, v] : extra.floats)
                {
                    const auto location = glGetUniformLocation (id, name);
                    GLint size = 0;
                    GLenum kind = 0;
                    GLchar found[64];
                    GLint count = 0;
                    glGetProgramiv (id, GL_ACTIVE_UNIFORMS, &count);

                    for (GLint u = 0; u < count; ++u)
                    {
                        glGetActiveUniform (id, (GLuint)u, 64, nullptr, &size, &kind, found);

                        if (juce::String (found) == name)
                            break;

                        kind = 0;
                    }

                    if (kind == GL_FLOAT_VEC3)
                        glUniform3f (location, v[0], v[1], v[2]);
                    else if (kind == GL_FLOAT_VEC2)
                        glUniform2f (location, v[0], v[1]);
                    else
                        glUniform1f (location, v[0]);
                }

                glActiveTexture (GL_TEXTURE0);
                glBindTexture (GL_TEXTURE_2D, emitters);
                pixels = target.draw (id);
                error = glGetError() == GL_NO_ERROR ? "" : "GL error";
                EXPECT_TRUE (error.isEmpty());
                glBindTexture (GL_TEXTURE_2D, 0);
                glDeleteTextures (1, &emitters);
            });

        EXPECT_TRUE (ran);
        return pixels;
    }

    /** The value at field point (x + 0.5, y + 0.5) of a full-field target. */
    static std::array<float, 4> at (const std::vector<float>& pixels, int x, int y, int w = fieldSize,
                                    int h = fieldSize)
    {
        const auto row = h - 1 - y;
        const auto i = (size_t)((row * w + x) * 4);
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    /** The angle a box subtends from p, as the field library works it out. */
    static double rectSpan (double px, double py, double cx, double cy, double hx, double hy)
    {
        const auto d = std::hypot (cx - px, cy - py);
        const auto ax = (cx - px) / d, ay = (cy - py) / d;
        double lo = 0.0, hi = 0.0;

        for (const auto& [x, y] :
             {std::pair{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}})
        {
            const auto vx = x - px, vy = y - py;
            const auto a = std::atan2 (ax * vy - ay * vx, ax * vx + ay * vy);
            lo = std::min (lo, a);
            hi = std::max (hi, a);
        }

        return hi - lo;
    }

    vq_test::GLTestContext gl;
    float falloff = 1.0f / 50.0f;
    bool noShadows = false;
};

LightTransportShaders::Uniforms bakeOf (int emitter)
{
    return {{{"uEmitter", emitter}}, {{"uBakeMargin", {0.0f, 0.0f, 0.0f}}}};
}
} // namespace

TEST_F (LightTransportShaders, TheBakeFallsWithDistanceAndAPadInBetweenShadows)
{
    // The emitter on the left, a taller pad in the middle, open ground right of it.
    al::EmitterTable table;
    setShape (table, 0, {20.0f, 50.0f, 10.0f, 10.0f});
    setShape (table, 1, {50.0f, 50.0f, 5.0f, 20.0f});

    const auto bake = draw (al::bakeFragmentSource(), table, 2, 2, bakeOf (0));
    const auto mask = draw (al::bakeFragmentSource(), table, 2, 2, bakeOf (-1));

    // Inside a pad: no light, and closed in the mask.
    EXPECT_EQ (at (bake, 20, 50)[0], 0.0f);
    EXPECT_EQ (at (bake, 50, 35)[0], 0.0f);
    EXPECT_EQ (at (mask, 20, 50)[0], 0.0f);
    EXPECT_EQ (at (mask, 80, 50)[0], 1.0f);

    // Open ground below the emitter: span / tau * exp(-falloff * distance), falling away.
    const auto near = at (bake, 20, 70)[0];
    const auto middle = at (bake, 20, 80)[0];
    const auto far = at (bake, 20, 95)[0];
    EXPECT_GT (near, middle);
    EXPECT_GT (middle, far);
    EXPECT_GT (far, 0.0f);
    const auto expected = rectSpan (20.5, 80.5, 20.0, 50.0, 10.0, 10.0) / tau * std::exp (-falloff * 20.5);
    EXPECT_NEAR (middle, expected, expected * 1.0e-3);
    EXPECT_EQ (at (bake, 20, 80)[1], middle); // all four channels

    // Behind the taller pad the emitter is wholly hidden.
    EXPECT_EQ (at (bake, 80, 50)[0], 0.0f);
    EXPECT_EQ (at (bake, 70, 48)[0], 0.0f);
    // Partly hidden: over the taller pad's top edge the emitter's top peeks out.
    const auto peeking = at (bake, 80, 10)[0];
    EXPECT_GT (peeking, 0.0f);
    EXPECT_LT (peeking,
               rectSpan (80.5, 10.5, 20.0, 50.0, 10.0, 10.0) / tau * std::exp (-falloff * std::hypot (50.5, 29.5)));
}

TEST_F (LightTransportShaders, WithoutShadowsNothingIsInsideOrShadowed)
{
    al::EmitterTable table;
    setShape (table, 0, {20.0f, 50.0f, 10.0f, 10.0f});
    setShape (table, 1, {50.0f, 50.0f, 5.0f, 20.0f});
    noShadows = true;

    const auto bake = draw (al::bakeFragmentSource(), table, 2, 2, bakeOf (0));
    const auto mask = draw (al::bakeFragmentSource(), table, 2, 2, bakeOf (-1));

    EXPECT_EQ (at (mask, 50, 50)[0], 1.0f);
    EXPECT_GT (at (bake, 50, 50)[0], 0.0f);
    const auto expected = rectSpan (80.5, 50.5, 20.0, 50.0, 10.0, 10.0) / tau * std::exp (-falloff * 50.5);
    EXPECT_NEAR (at (bake, 80, 50)[0], expected, expected * 1.0e-3);
}

TEST_F (LightTransportShaders, SunAndSkyAreSeenPastThePads)
{
    al::EmitterTable table;
    setShape (table, 0, {50.0f, 50.0f, 10.0f, 40.0f});
    const Uniforms sunRight{{}, {{"uSunAngle", {0.0f}}, {"uSunWidth", {0.1f}}, {"uSkyGradient", {0.5f}}}};

    const auto none = draw (al::sunBakeFragmentSource(), table, 0, 0, sunRight);
    EXPECT_NEAR (at (none, 20, 50)[0], 1.0f, 1.0e-4f);
    EXPECT_NEAR (at (none, 20, 50)[1], 1.0f, 1.0e-4f);

    const auto sun = draw (al::sunBakeFragmentSource(), table, 1, 1, sunRight);
    // Inside the pad: neither.
    EXPECT_EQ (at (sun, 50, 50)[0], 0.0f);
    EXPECT_EQ (at (sun, 50, 50)[1], 0.0f);
    // Left of the pad, the sun (to the right) is hidden; right of it, the sun is seen whole.
    EXPECT_NEAR (at (sun, 20, 50)[0], 0.0f, 1.0e-4f);
    EXPECT_NEAR (at (sun, 80, 50)[0], 1.0f, 1.0e-4f);
    // The pad hides part of the sky from both, more of the bright side from the left.
    const auto skyLeft = at (sun, 20, 50)[1], skyRight = at (sun, 80, 50)[1];
    EXPECT_GT (skyLeft, 0.0f);
    EXPECT_LT (skyLeft, skyRight);
    EXPECT_LT (skyRight, 1.0f);
}

TEST_F (LightTransportShaders, QuietDiscLightsLightOnlyInsidePadsAndOthersOnlyOutside)
{
    al::EmitterTable table;
    setShape (table, 0, {50.0f, 50.0f, 20.0f, 20.0f});
    setShape (table, 1, {50.0f, 50.0f, 5.0f, -1.0f}); // a disc at the pad's centre

    const auto lightWith = [&] (int directBelow)
    {
        const Uniforms u{{{"uDirectBelow", directBelow}, {"uLayers", 0}, {"uExact", 1}, {"uMaskLayer", 0}},
                         {{"uFade", {1.0f}}, {"uBounce", {0.0f}}, {"uInkGlowGain", {0.0f}}, {"uCloudsLive", {0.0f}}}};
        return draw (al::lightFragmentSource(), table, 1, 2, u);
    };

    const auto direct = lightWith (2);
    EXPECT_EQ (at (direct, 50, 45)[0], 0.0f); // inside the pad
    EXPECT_GT (at (direct, 50, 90)[0], 0.0f); // outside
    EXPECT_EQ (at (direct, 50, 90)[3], 1.0f);

    const auto quiet = lightWith (1);
    EXPECT_GT (at (quiet, 50, 45)[0], 0.0f);
    EXPECT_EQ (at (quiet, 50, 90)[0], 0.0f);

    // The reach cuts a light off.
    setShape (table, 1, {50.0f, 50.0f, 5.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 10.0f);
    const auto cut = lightWith (2);
    EXPECT_EQ (at (cut, 50, 90)[0], 0.0f);
}

TEST_F (LightTransportShaders, EdgeWeightsSeeOnlyTheFacingEdge)
{
    al::EmitterTable table;
    setShape (table, 0, {25.0f, 50.0f, 10.0f, 10.0f});
    setShape (table, 1, {75.0f, 50.0f, 10.0f, 10.0f});

    // x the emitter, y pad * 4 + edge (0 min x, 1 max x, 2 min y, 3 max y).
    const auto weights = draw (al::edgeWeightsFragmentSource(), table, 2, 2, {}, 2, 8);
    const auto weight = [&] (int emitter, int row) { return at (weights, emitter, 7 - row, 2, 8)[0]; };

    EXPECT_GT (weight (1, 1), 0.0f);                     // pad 0's right edge sees pad 1
    EXPECT_EQ (weight (1, 0), 0.0f);                     // its left edge faces away: pad 0 itself is in the way
    EXPECT_GT (weight (0, 4), 0.0f);                     // pad 1's left edge sees pad 0
    EXPECT_EQ (weight (0, 0), 0.0f);                     // a pad does not light itself
    EXPECT_NEAR (weight (1, 1), weight (0, 4), 1.0e-5f); // symmetric scene
    EXPECT_GT (weight (1, 1), weight (1, 2));            // the top edge sees it at a glancing angle
}
