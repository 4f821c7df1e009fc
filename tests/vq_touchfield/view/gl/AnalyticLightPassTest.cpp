#include "DiagnosticsLines.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include "ui_toolkit/TimeSource.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>

namespace al = vq_touchfield::aldetail;
using vq_touchfield::AnalyticLightPass;
using vq_touchfield::LightEmitter;
using namespace juce::gl;

namespace
{
/** The pass's lines in the diagnostics log, from the start of one test. */
using CaughtLines = vq_test::DiagnosticsLines;

/** A light pass on a 120 x 80 field of two pads, drawn over an RGBA8 target
    cleared to black each frame, on a stepped clock. */
struct LightPassFixture : public ::testing::Test
{
    static constexpr int width = 120, height = 80;

    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
        al::setShaderCacheFolder (temp.folder.getChildFile ("Shader Cache"));
        look.alSunFromClock = 0;
        look.alDownscale = 2;
        emitters = {pad (30.0f, 40.0f), pad (90.0f, 40.0f)};
        pass = std::make_unique<AnalyticLightPass> (gl.context, &grain);
    }

    void TearDown() override
    {
        release();
        al::setShaderCacheFolder ({});
        al::setProgramBinaryCalls (nullptr);
        AnalyticLightPass::breakProgram ({});
    }

    static LightEmitter pad (float x, float y)
    {
        LightEmitter e;
        e.centreX = x;
        e.centreY = y;
        e.halfWidth = 15.0f;
        e.halfHeight = 15.0f;
        e.colour = 0xffff8040;
        e.intensity = 1.2f;
        return e;
    }

    void release()
    {
        gl.run (
            [&] (juce::OpenGLContext&)
            {
                if (pass != nullptr)
                    pass->releaseGL();

                if (grain != 0)
                    glDeleteTextures (1, &grain);

                if (framebuffer != 0)
                    glDeleteFramebuffers (1, &framebuffer);

                if (texture != 0)
                    glDeleteTextures (1, &texture);

                grain = framebuffer = texture = 0;
            });
    }

    /** One frame 16 ms after the last; the picture's red channel at field pixel (x, y). */
    void frame (double stepMs = 16.0)
    {
        clock.advance (stepMs);
        ASSERT_TRUE (gl.run (
            [&] (juce::OpenGLContext&)
            {
                if (framebuffer == 0)
                {
                    glGenTextures (1, &texture);
                    glBindTexture (GL_TEXTURE_2D, texture);
                    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                    glBindTexture (GL_TEXTURE_2D, 0);
                    glGenFramebuffers (1, &framebuffer);
                    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                }

                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glViewport (0, 0, width, height);
                glDisable (GL_SCISSOR_TEST);
                glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
                glClear (GL_COLOR_BUFFER_BIT);

                pass->run (look, emitters, {}, 0, framebuffer, {(float)width, (float)height, 0.0f, 0.0f}, width,
                           height);

                GLint bound = 0;
                glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
                leftBound = (GLuint)bound;
                scissorOn = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                pixels.assign ((size_t)(width * height * 4), 0);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                glError = glGetError();
            }));
    }

    int red (int x, int y) const { return pixels[(size_t)(((height - 1 - y) * width + x) * 4)]; }

    /** The ground between the two pads. */
    int between() const { return red (60, 40); }

    vq_test::TemporaryFolder temp{"light-pass"};
    klomui::SteppedTimeSource clock{5000.0};
    klomui::ScopedTimeSource clockScope{clock};
    vq_test::GLTestContext gl;
    vq_touchfield::gl::PadLightingSettings look;
    std::vector<LightEmitter> emitters;
    std::unique_ptr<AnalyticLightPass> pass;
    GLuint grain = 0, framebuffer = 0, texture = 0;
    std::vector<juce::uint8> pixels;
    GLuint leftBound = 0;
    bool scissorOn = false;
    GLenum glError = GL_NO_ERROR;
};

const al::ProgramBinaryCalls noBinaries{[] { return false; }, [] { return (GLint)0; }, nullptr, nullptr, nullptr};
} // namespace

TEST_F (LightPassFixture, WithoutBinariesOneProgramAFrameThenAFadeInOver600Ms)
{
    al::setProgramBinaryCalls (&noBinaries);
    CaughtLines errors;

    frame();
    EXPECT_TRUE (pass->hasTargets());
    EXPECT_EQ (pass->getProgramsBuilt(), 0);
    EXPECT_EQ (pass->getOverallOpacity(), 0.0f);
    EXPECT_EQ (between(), 0);
    EXPECT_EQ (leftBound, framebuffer);
    EXPECT_TRUE (scissorOn);

    for (int built = 1; built <= 3; ++built)
    {
        frame();
        EXPECT_EQ (pass->getProgramsBuilt(), built);
    }

    // Bake, light and composite exist: the two pads are baked over frames, one
    // emitter in the first frame, the rest once the budget has grown.
    EXPECT_TRUE (pass->isBakeRunning() || pass->isFirstBakeShown());
    int frames = 0;

    while (!pass->isFirstBakeShown() && frames++ < 10)
        frame();

    ASSERT_TRUE (pass->isFirstBakeShown());
    EXPECT_EQ (pass->getOverallOpacity(), 0.0f);
    EXPECT_EQ (between(), 0);

    frame (300.0 - 16.0);
    EXPECT_NEAR (pass->getOverallOpacity(), 0.5f, 0.03f);
    const auto half = between();
    EXPECT_GT (half, 0);

    frame (316.0);
    EXPECT_EQ (pass->getOverallOpacity(), 1.0f);
    EXPECT_GT (between(), half);
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);

    while (pass->getProgramsBuilt() < 12 && frames++ < 30)
        frame();

    EXPECT_EQ (pass->getProgramsBuilt(), 12);
    EXPECT_FALSE (pass->wasEverythingCachedInFirstFrame());
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);

    const std::string time = R"(\d+\.\d ms)";
    EXPECT_EQ (errors.count ("AnalyticLightPass: bake shader built in " + time), 1) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: .* shader built in " + time), 12) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: 2 pads baked in " + time + R"( over 2 frames)"), 1) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: shown " + time + " after it started"), 1) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: all shaders built, " + time + " after it started"), 1) << errors.all();
    EXPECT_EQ (errors.count (".*from the cache.*"), 0);
}

TEST_F (LightPassFixture, AWarmedCacheLoadsEverythingAndShowsAtOnce)
{
    // A first pass compiles every program and leaves its binary in the cache.
    for (int i = 0; i < 16 && pass->getProgramsBuilt() < 12; ++i)
        frame();

    ASSERT_EQ (pass->getProgramsBuilt(), 12);
    release();
    pass = std::make_unique<AnalyticLightPass> (gl.context, &grain);

    CaughtLines errors;
    frame();
    EXPECT_EQ (pass->getProgramsBuilt(), 12);
    EXPECT_TRUE (pass->wasEverythingCachedInFirstFrame());
    EXPECT_TRUE (pass->isFirstBakeShown());
    EXPECT_EQ (pass->getOverallOpacity(), 1.0f);
    EXPECT_EQ (pass->getExtrasOpacity(), 1.0f);
    EXPECT_GT (between(), 0);
    EXPECT_EQ (red (30, 40), 0) << "inside a pad the ground is not lit";
    EXPECT_GT (red (60, 40), red (60, 5)) << "nearer the pads the ground is brighter";
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);

    const std::string time = R"(\d+\.\d ms)";
    EXPECT_EQ (errors.count ("AnalyticLightPass: .* shader loaded from the cache in " + time), 12) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: 2 pads baked in " + time + " over 1 frames"), 1) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: all shaders built, " + time + " after it started"), 1);
    EXPECT_EQ (errors.count ("AnalyticLightPass: shown " + time + " after it started"), 1);

    // A pad that moves starts a new bake, cross-faded in.
    emitters[1].centreX = 80.0f;
    frame();
    frame();
    EXPECT_FALSE (pass->isBakeRunning());
    EXPECT_EQ (errors.count ("AnalyticLightPass: 2 pads baked in .*"), 2);
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);
}

TEST_F (LightPassFixture, AProgramThatFailsSendsThePassIntoItsFallBackForGood)
{
    al::setProgramBinaryCalls (&noBinaries);
    AnalyticLightPass::breakProgram ("light");
    CaughtLines errors;

    for (int i = 0; i < 4; ++i)
        frame();

    EXPECT_TRUE (pass->hasFailed());
    EXPECT_FALSE (pass->hasTargets());
    EXPECT_EQ (pass->getOverallOpacity(), 0.0f);
    EXPECT_EQ (errors.count ("AnalyticLightPass: the light shader failed to build -- falling back to the shipping "
                             "renderer"),
               1)
        << errors.all();

    // Nothing more is tried or drawn; the caller's frame is left as it was.
    frame();
    EXPECT_EQ (between(), 0);
    EXPECT_EQ (leftBound, framebuffer);
    EXPECT_EQ (errors.lines().size(), 2) << errors.all(); // the bake line, the fall-back
}

TEST_F (LightPassFixture, OtherModesDrawNothing)
{
    look.mode = 0;
    CaughtLines errors;
    frame();
    EXPECT_FALSE (pass->hasTargets());
    EXPECT_EQ (pass->getOverallOpacity(), 0.0f);
    EXPECT_EQ (between(), 0);
    EXPECT_TRUE (errors.lines().isEmpty());
}

TEST_F (LightPassFixture, HazeNoiseDrawsTheFogMapWithoutFog)
{
    look.fogAmount = 0.0f;
    look.hazeAmount = 0.5f;
    look.hazeNoise = 1.0f;

    for (int i = 0; i < 16 && pass->getProgramsBuilt() < 12; ++i)
        frame();

    EXPECT_TRUE (pass->isFogLive());
    EXPECT_NE (pass->getFogDensityTexture(), 0u);
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);

    look.hazeNoise = 0.0f;
    release();
    pass = std::make_unique<AnalyticLightPass> (gl.context, &grain);
    frame();
    EXPECT_FALSE (pass->isFogLive()) << "neither fog nor noisy haze: no map";
}

TEST_F (LightPassFixture, WhileStartingUpASceneThatKeepsChangingRestartsTheBake)
{
    al::setProgramBinaryCalls (&noBinaries);
    CaughtLines errors;

    for (int i = 0; i < 3; ++i)
        frame();

    // Bake, light and composite are there; the field has just asked for its
    // start-up. Twelve small pads and slow frames: one emitter a frame.
    pass->setStartupDeadline (clock.getMillisecondCounterHiRes() + 1000.0);
    emitters.clear();

    for (int i = 0; i < 12; ++i)
    {
        emitters.push_back (pad (8.0f + 9.0f * (float)i, 20.0f));
        emitters.back().halfWidth = emitters.back().halfHeight = 3.0f;
    }

    // A pad sliding in for longer than a whole bake takes.
    for (int i = 0; i < 14; ++i)
    {
        emitters[0].centreY = 20.0f + (float)i;
        frame (45.0);
        EXPECT_EQ (pass->getBakeBudget(), 1);
    }

    EXPECT_FALSE (pass->isFirstBakeShown()) << errors.all();
    EXPECT_EQ (errors.count ("AnalyticLightPass: 12 pads baked in .*"), 0);

    // Once the scene holds still the bake finishes.
    for (int i = 0; i < 14 && !pass->isFirstBakeShown(); ++i)
        frame (45.0);

    EXPECT_TRUE (pass->isFirstBakeShown());
    EXPECT_EQ (errors.count ("AnalyticLightPass: 12 pads baked in .* over 12 frames"), 1) << errors.all();
}

TEST_F (LightPassFixture, LightBouncesOffTheEdgesThatFaceAnotherPad)
{
    // A bright red pad and a faint white one: with bounce, the white pad's edge
    // that faces the red one throws red light back onto the ground before it.
    emitters = {pad (30.0f, 40.0f), pad (90.0f, 40.0f)};
    emitters[0].colour = 0xffff0000;
    emitters[0].intensity = 4.0f;
    emitters[1].colour = 0xffffffff;
    emitters[1].intensity = 0.05f;
    look.alBounce = 0.0f;
    look.hazeAmount = 0.0f;
    look.grainAmount = 0.0f;
    look.fogAmount = 0.0f;

    for (int i = 0; i < 16 && (pass->getProgramsBuilt() < 12 || pass->getOverallOpacity() < 1.0f); ++i)
        frame (100.0);

    ASSERT_EQ (pass->getOverallOpacity(), 1.0f);
    const auto before = red (71, 40), beyond = red (112, 40);

    look.alBounce = 0.9f;

    for (int i = 0; i < 6; ++i)
        frame();

    EXPECT_GT (red (71, 40), before + 10) << "red thrown back off the white pad's left edge";
    EXPECT_LE (red (112, 40), beyond + 1) << "its right edge faces away from the red pad";
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);
}

TEST_F (LightPassFixture, AMovedPadKeepsItsLightWhileTheNewBakeFadesIn)
{
    // Warm the cache, then a pass that shows at once.
    for (int i = 0; i < 16 && pass->getProgramsBuilt() < 12; ++i)
        frame();

    release();
    pass = std::make_unique<AnalyticLightPass> (gl.context, &grain);
    look.hazeAmount = 0.0f;
    look.fogAmount = 0.0f;
    look.grainAmount = 0.0f;
    look.alBounce = 0.0f;
    frame();
    ASSERT_EQ (pass->getOverallOpacity(), 1.0f);
    const auto leftOfPad = red (50, 40);

    // The right pad moves 8 px further right: the next frame bakes the new scene
    // and starts the cross-fade from the old bake, read where the pad was.
    emitters[1].centreX = 98.0f;
    frame();
    ASSERT_FALSE (pass->isBakeRunning());
    const auto swapped = std::vector<int>{red (117, 40), red (50, 40), red (80, 40)};

    frame (90.0);
    const auto halfway = red (117, 40);

    frame (200.0);
    const auto settled = std::vector<int>{red (117, 40), red (50, 40), red (80, 40)};

    // Right of the moved pad its light is there from the first frame, through
    // the pad's transform into the old bake, and stays through the fade.
    EXPECT_GT (swapped[0], 0);
    EXPECT_NEAR (swapped[0], settled[0], 6);
    EXPECT_NEAR (halfway, settled[0], 6);
    // Left of the left pad nothing changed much.
    EXPECT_NEAR (settled[1], leftOfPad, 6);
    // The ground the pad left is lit by now.
    EXPECT_GT (settled[2], 0);
    EXPECT_EQ (glError, (GLenum)GL_NO_ERROR);
}
