/*
 * Checks the shaders at two levels: first as text, by joining the pieces again and comparing the
 * result with each finished source, then on a real GL context, by compiling them and drawing into
 * targets of a few pixels. The drawing tests feed even float textures and set the uniforms so that
 * one effect remains, which makes the expected pixel a number that can be worked out by hand.
 * Results are copied out of the GL lambda and compared afterwards. The fixture switches the shader
 * cache off, so a program here is compiled from its current source and not loaded from disk.
 */
#include "GLTestContext.h"

#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <gtest/gtest.h>

#include <cmath>

namespace al = vq_touchfield::aldetail;
namespace pieces = vq_touchfield::aldetail::pieces;
using namespace juce::gl;

namespace
{
// Nothing is put between the parts, so each piece has to bring its own line breaks.
juce::String join (std::initializer_list<juce::String> parts)
{
    juce::String text;

    for (const auto& part : parts)
        text << part;

    return text;
}
} // namespace

TEST (ShaderSources, EachProgramGetsItsPiecesInOrder)
{
    const juce::String v = "#version 150\n";
    // Programs that include the field library get this longer header; the rest start with the
    // version line alone.
    const auto header = v + "#define MAX_EMITTERS 128\n";
    const auto library = al::fieldLibrarySource();

    EXPECT_EQ (al::sourceHeader(), header);

    // The name only labels a failure; text is the finished source and expected is the same source
    // joined again from its pieces.
    struct Case
    {
        const char* name;
        const juce::String& text;
        juce::String expected;
    };

    // GLSL needs a declaration before its use, so declarations come first, shared functions next
    // and main last. The order among the shared pieces counts as well: the bounce and sky pieces
    // follow the library, and the fog, grain and tone pieces follow the ink and cover pieces.
    const Case cases[] = {
        {"full-screen vertex", al::fullScreenVertexSource(), v + pieces::fullScreenVertex()},
        {"orb vertex", al::orbVertexSource(), v + pieces::orbVertex()},
        {"pad vertex", vq_touchfield::padVertexSource(), v + pieces::padVertex()},
        {"bake", al::bakeFragmentSource(), join ({header, pieces::bakeDeclarations(), library, pieces::bakeMain()})},
        {"light", al::lightFragmentSource(),
         join ({header, pieces::lightDeclarations(), library, pieces::bouncePiece(), pieces::lightMain()})},
        {"sun bake", al::sunBakeFragmentSource(),
         join ({header, pieces::sunBakeDeclarations(), library, pieces::skyPiece(), pieces::sunBakeMain()})},
        {"sun edges", al::sunEdgesFragmentSource(),
         join ({header, pieces::sunEdgesDeclarations(), library, pieces::skyPiece(), pieces::sunEdgesMain()})},
        {"edge weights", al::edgeWeightsFragmentSource(),
         join ({header, pieces::edgeWeightsDeclarations(), library, pieces::edgeWeightsMain()})},
        {"bounce", al::bounceFragmentSource(),
         join ({header, pieces::bounceDeclarations(), library, pieces::bouncePiece(), pieces::bounceMain()})},
        {"composite", al::compositeFragmentSource(),
         join ({v, pieces::compositeDeclarations(), pieces::fog(), pieces::grain(), pieces::tone(),
                pieces::compositeMain()})},
        {"haze", al::hazeFragmentSource(), v + pieces::haze()},
        {"blur", al::blurFragmentSource(), v + pieces::blur()},
        {"ink glow", al::inkGlowFragmentSource(),
         join ({v, pieces::inkGlowDeclarations(), pieces::inkColour(), pieces::inkGlowMain()})},
        {"touch orbs", al::touchOrbsFragmentSource(),
         join ({v, pieces::orbDeclarations(), pieces::padCover(), pieces::fog(), pieces::grain(), pieces::tone(),
                pieces::orbMain()})},
        {"ink overlay", al::inkOverlayFragmentSource(),
         join ({v, pieces::overlayDeclarations(), pieces::inkColour(), pieces::padCover(), pieces::fog(),
                pieces::grain(), pieces::tone(), pieces::overlayMain()})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.text, c.expected);
        // GLSL allows only blanks and comments before the version directive, so no piece may slip
        // in ahead of it.
        EXPECT_TRUE (c.text.startsWith ("#version 150\n"));
    }

    // The pieces the programs read: the overlay's fields, the orb's disc first.
    EXPECT_TRUE (juce::String (pieces::orbMain()).indexOf ("length (vLocal)") <
                 juce::String (pieces::orbMain()).indexOf ("underAPad"));
    // A precision statement applies only to the code after it, so it has to open the piece.
    EXPECT_TRUE (juce::String (pieces::grain()).startsWith ("precision highp int;"));
}

TEST (ShaderSources, TheProgramTableHasTwelveRowsInOrder)
{
    // The order is part of the contract: the checks below address rows by index.
    const char* names[] = {"bake",   "light", "composite", "sun bake", "sun edges",  "edge weights",
                           "bounce", "haze",  "blur",      "ink glow", "touch orbs", "ink overlay"};
    const auto& table = al::programs();
    // Fatal, because the loop would otherwise run past the twelve names.
    ASSERT_EQ (table.size(), 12u);

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_STREQ (table[i].name, names[i]);
        const auto orb = juce::String (names[i]) == "touch orbs";
        // Addresses are compared, not contents, so a row must name the very source function
        // expected here. Only the touch orbs bring a vertex shader of their own.
        EXPECT_EQ (&table[i].vertexSource(), orb ? &al::orbVertexSource() : &al::fullScreenVertexSource());

        // Each row stores its program through a member pointer. Two rows with the same one would
        // make the later program replace the earlier.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE (table[i].member, table[j].member);
    }

    // Spot checks that the fragment source of a row belongs to its name, at index 2 and in the
    // last row.
    EXPECT_EQ (&table[2].fragmentSource(), &al::compositeFragmentSource());
    EXPECT_EQ (&table[11].fragmentSource(), &al::inkOverlayFragmentSource());
}

namespace
{
struct ShaderPrograms : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
        // With an empty folder there is no cached binary, so a broken source cannot hide behind an
        // earlier good build.
        al::setShaderCacheFolder ({});
    }

    vq_test::GLTestContext gl;
};

// A uniform goes to the program in use, so glUseProgram has to come first. A name the linker
// dropped has location -1, which GL ignores without an error.
void setInt (GLuint program, const char* name, int value) { glUniform1i (glGetUniformLocation (program, name), value); }
void setFloat (GLuint program, const char* name, float value)
{
    glUniform1f (glGetUniformLocation (program, name), value);
}
} // namespace

TEST_F (ShaderPrograms, EveryProgramOfTheTableCompilesAndLinksOnMesa)
{
    juce::String version;
    juce::StringArray failures;
    // GL answers -1 for an unknown attribute, so -2 means that the question was never asked.
    int attributeLocation = -2;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext& context)
        {
            version = juce::String::fromUTF8 ((const char*)glGetString (GL_VERSION));
            // Lives inside the lambda so that the programs are released while the context is still
            // current.
            al::LightPassPrograms programs;

            for (const auto& spec : al::programs())
            {
                bool fromCache = true;
                juce::String error;
                // The member pointer picks the slot of this row in the program set.
                programs.*spec.member =
                    al::buildProgramReporting (context, spec.vertexSource(), spec.fragmentSource(), fromCache, error);

                // Failures are collected instead of stopping at the first, so one run names each
                // broken program along with its compiler message.
                if (programs.*spec.member == nullptr)
                    failures.add (juce::String (spec.name) + ": " + error);
            }

            // Asked only of a linked program. The orb vertex shader must have aPos at location 0.
            if (programs.touchOrbs != nullptr)
                attributeLocation = glGetAttribLocation (programs.touchOrbs->getProgramID(), "aPos");

            bool fromCache = true;
            juce::String error;
            // The pad vertex shader is not in the table, so it is linked here with a minimal
            // fragment shader. That one reads vLocalPx, so linking fails if the vertex shader
            // stops writing it or changes its type.
            const auto pad = al::buildProgramReporting (context, vq_touchfield::padVertexSource(),
                                                        "#version 150\nin vec2 vLocalPx;\nout vec4 fragColour;\nvoid "
                                                        "main() { fragColour = vec4 (vLocalPx, 0.0, 1.0); }\n",
                                                        fromCache, error);

            if (pad == nullptr)
                failures.add ("pad vertex: " + error);
        }));

    EXPECT_TRUE (version.contains ("Core")) << version;
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
    EXPECT_EQ (attributeLocation, 0);
}

TEST_F (ShaderPrograms, TheCompositeMapsLightThroughItsToneCurves)
{
    // Grey light goes in, so one expected value serves all three colour channels.
    struct Case
    {
        int curve;
        float light;
        float expected;
    };

    // Darkness stays black under each curve. For light 1, curve 0 takes the 2.2 root of one half,
    // curve 1 gives 7/8, and curve 2 computes 1 - exp(-1.2), about 0.699, raised to 0.45.
    const Case cases[] = {
        {0, 0.0f, 0.0f},
        {1, 0.0f, 0.0f},
        {2, 0.0f, 0.0f},
        {0, 1.0f, std::pow (0.5f, 1.0f / 2.2f)},              // about 0.730
        {1, 1.0f, 0.875f},                                    // 1 - 1/8
        {2, 1.0f, std::pow (1.0f - std::exp (-1.2f), 0.45f)}, // about 0.851
        {5, 1.0f, std::pow (1.0f - std::exp (-1.2f), 0.45f)}, // larger curves count as 2
    };

    // Filled inside the GL lambda and checked outside it.
    std::vector<std::vector<float>> results;
    std::vector<float> debug;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext& context)
        {
            bool fromCache = false;
            auto program =
                al::buildProgram (context, al::fullScreenVertexSource(), al::compositeFragmentSource(), fromCache);
            // A fatal assertion only leaves the lambda, not the test. The size checks after the
            // run are what stop the test if the program is missing.
            ASSERT_NE (program, nullptr);
            const auto id = program->getProgramID();
            vq_test::GLDrawTarget target (1, 1);
            ASSERT_TRUE (target.complete);

            glUseProgram (id);
            // Exposure 1 and zero fog, haze and grain leave the tone curve as the only thing that
            // changes the light.
            setFloat (id, "uExposure", 1.0f);
            setInt (id, "uDebugView", 0);
            setFloat (id, "uFogAmount", 0.0f);
            setFloat (id, "uHazeAmount", 0.0f);
            setFloat (id, "uGrainAmount", 0.0f);
            setInt (id, "uLight", 0);
            glActiveTexture (GL_TEXTURE0);

            for (const auto& c : cases)
            {
                // Nothing binds the new texture here, so the draw relies on floatTexture leaving
                // it bound to unit 0, which uLight reads.
                const auto light = vq_test::GLDrawTarget::floatTexture (1, 1, {c.light, c.light, c.light, 1.0f});
                glUseProgram (id);
                setInt (id, "uToneCurve", c.curve);
                results.push_back (target.draw (id));
                glDeleteTextures (1, &light);
            }

            // The debug view shows the exposed light alone, clamped to 1.
            const auto light = vq_test::GLDrawTarget::floatTexture (1, 1, {2.0f, 0.5f, 0.0f, 1.0f});
            glUseProgram (id);
            setInt (id, "uDebugView", 1);
            // The tone curve is still 5 from the last case, and would lift 0.5 to about 0.70.
            // Getting 0.5 back shows that the debug view bypasses the curve, while 2.0 comes back
            // as 1.
            debug = target.draw (id);
            glDeleteTextures (1, &light);
        }));

    // Also guards the indexing of both lists in the loop below.
    ASSERT_EQ (results.size(), std::size (cases));

    for (size_t i = 0; i < results.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "curve " << cases[i].curve << " light " << cases[i].light);

        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR (results[i][(size_t)channel], cases[i].expected, 1e-4f);

        EXPECT_EQ (results[i][3], 1.0f);
    }

    // Keeps the rounded values quoted beside the cases true.
    EXPECT_NEAR (std::pow (0.5f, 1.0f / 2.2f), 0.730f, 5e-4f);
    EXPECT_NEAR (std::pow (1.0f - std::exp (-1.2f), 0.45f), 0.851f, 5e-4f);
    ASSERT_EQ (debug.size(), 4u);
    EXPECT_NEAR (debug[0], 1.0f, 1e-6f);
    EXPECT_NEAR (debug[1], 0.5f, 1e-6f);
    EXPECT_NEAR (debug[2], 0.0f, 1e-6f);
}

TEST_F (ShaderPrograms, TheGrainFactorNeverGoesBelowZero)
{
    // Compiles the grain piece on its own with a tiny main that writes the bare factor to all
    // channels, so no tone curve or clamp can disguise a negative value.
    const auto probe = juce::String (pieces::version()) + pieces::grain() +
                       "out vec4 fragColour;\nvoid main() { fragColour = vec4 (grainFactor (gl_FragCoord.xy)); }\n";

    struct Case
    {
        float noise;  // the white-noise channel, 0..1
        float amount; // uGrainAmount
        float size;   // uGrainSize
        float expected;
    };

    // At size 1 the expected factor is 1 + amount * (2 * noise - 1), cut off at 0. Noise 0 with
    // amount 0.5 gives 0.5, noise 0.5 gives 1 whatever the amount, and noise 1 with amount 5 gives
    // 6, so there is no upper limit.
    const Case cases[] = {
        {0.0f, 5.0f, 1.0f, 0.0f}, // 1 - 5 would be -4
        {0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 1.0f, 0.5f},  {1.0f, 5.0f, 1.0f, 6.0f},
        {0.5f, 5.0f, 1.0f, 1.0f}, {0.0f, 50.0f, 4.0f, 0.0f}, // the smooth channel: also 0 here, so -1.3 x 50
    };

    std::vector<float> factors;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext& context)
        {
            bool fromCache = false;
            auto program = al::buildProgram (context, al::fullScreenVertexSource(), probe, fromCache);
            ASSERT_NE (program, nullptr);
            const auto id = program->getProgramID();
            vq_test::GLDrawTarget target (1, 1);

            for (const auto& c : cases)
            {
                // All texels are alike, so the result does not depend on where the shader samples;
                // the offset of 3 and 7 below is arbitrary for the same reason.
                const std::vector<float> texels ((size_t)512 * 512 * 4, c.noise);
                const auto grain = vq_test::GLDrawTarget::floatTexture (512, 512, texels);
                glUseProgram (id);
                setInt (id, "uGrainTex", 0);
                setFloat (id, "uGrainAmount", c.amount);
                setFloat (id, "uGrainSize", c.size);
                glUniform2f (glGetUniformLocation (id, "uGrainOffset"), 3.0f, 7.0f);
                factors.push_back (target.draw (id)[0]);
                glDeleteTextures (1, &grain);
            }
        }));

    ASSERT_EQ (factors.size(), std::size (cases));

    for (size_t i = 0; i < factors.size(); ++i)
    {
        SCOPED_TRACE (i);
        // Checked without tolerance, because the comparison below would let a slightly negative
        // factor such as -0.00005 pass.
        EXPECT_GE (factors[i], 0.0f);
        EXPECT_NEAR (factors[i], cases[i].expected, 1e-4f);
    }
}

TEST_F (ShaderPrograms, TheBlurKeepsAnEvenImage)
{
    std::vector<float> pixels;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext& context)
        {
            bool fromCache = false;
            auto program =
                al::buildProgram (context, al::fullScreenVertexSource(), al::blurFragmentSource(), fromCache);
            ASSERT_NE (program, nullptr);
            const auto id = program->getProgramID();
            // Averaging equal values gives the same value only if the blur weights sum to 1, so a
            // missing normalisation would show as a brighter or darker result.
            const std::vector<float> even ((size_t)8 * 8 * 4, 0.5f);
            const auto source = vq_test::GLDrawTarget::floatTexture (8, 8, even);
            vq_test::GLDrawTarget target (2, 2);
            glUseProgram (id);
            setInt (id, "uSource", 0);
            setFloat (id, "uSourceLod", 0.0f);
            setFloat (id, "uSigma", 2.0f);
            // Steps one texel sideways, 1/8 of the texture width, so this is the horizontal pass.
            glUniform2f (glGetUniformLocation (id, "uStep"), 1.0f / 8.0f, 0.0f);
            pixels = target.draw (id);
            glDeleteTextures (1, &source);
        }));

    // Two by two pixels with four channels each.
    ASSERT_EQ (pixels.size(), 16u);

    // Walks pixel by pixel. The source alpha is 0.5, so an exact 1 means that the shader writes
    // alpha itself instead of blurring it.
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_NEAR (pixels[i], 0.5f, 1e-4f);
        EXPECT_EQ (pixels[i + 3], 1.0f);
    }
}
