#include "GLTestContext.h"
#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "ui_toolkit/TimeSource.h"

#include <gtest/gtest.h>

using vq_test::GLTestContext;
using vq_test::ViewSession;
using vq_test::widgetElement;
using vq_touchfield::GLTouchFieldRenderer;
using vq_touchfield::PadRenderState;
using vq_touchfield::TouchField;
namespace IDs = vq_touchfield::IDs;
using namespace juce::gl;

namespace
{
/** A widget whose render record is whatever the test put in the shared table. */
class FixedWidget : public vq_test::RecordingWidget
{
public:
    FixedWidget (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin, int widget,
                 std::shared_ptr<std::map<int, PadRenderState>> recordsToUse)
        : RecordingWidget (p, e, plugin, widget, std::make_shared<juce::StringArray>())
        , records (std::move (recordsToUse))
    {
    }

    void publishRenderState() override
    {
        if (const auto found = records->find (widgetId); found != records->end())
            setRenderRecord (found->second);
    }

    std::shared_ptr<std::map<int, PadRenderState>> records;
};

PadRenderState padState (juce::Rectangle<float> bounds, juce::uint32 fill, juce::uint32 border)
{
    PadRenderState state;
    state.visible = true;
    state.bounds = bounds;
    state.fillColour = fill;
    state.strokeColour = border;
    state.borderWidth = 6.0f;
    state.cornerRadius = 0.0f;
    return state;
}

/** Counts what the lit pass was handed. */
struct RecordingLightPass : GLTouchFieldRenderer::LightPass
{
    explicit RecordingLightPass (std::shared_ptr<std::vector<size_t>> runsToUse)
        : runs (std::move (runsToUse))
    {
    }

    void setMapWindow (juce::Rectangle<float>) override {}
    void setNoShadows (bool) override {}
    void setStartupDeadline (double) override {}
    void run (const vq_touchfield::gl::PadLightingSettings&, const std::vector<vq_touchfield::LightEmitter>& emitters,
              unsigned int, unsigned int, std::array<float, 4>, int, int) override
    {
        runs->push_back (emitters.size());
    }
    float getOverallOpacity() const override { return 0.0f; }
    void releaseGL() override {}

    std::shared_ptr<std::vector<size_t>> runs;
};

struct Pixels
{
    int width = 0, height = 0;
    std::vector<juce::uint8> rgba;

    /** The pixel at field pixel (x, y), y down. */
    std::array<int, 4> at (int x, int y) const
    {
        const auto i = (size_t)(((height - 1 - y) * width + x) * 4);
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

struct RendererFixture : public ::testing::Test
{
    static constexpr int width = 200, height = 100;

    void SetUp() override
    {
        session.addOwnPlugin (0, {widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 0.5f}),
                                  widgetElement (IDs::PAD, 2, {0.5f, 0.0f, 0.5f, 0.5f})});
        (*records)[1] = padState ({10.0f, 10.0f, 80.0f, 80.0f}, 0xffff0000, 0xff00ff00);
        (*records)[2] = padState ({110.0f, 10.0f, 80.0f, 80.0f}, 0x800000ff, 0xffffffff);

        field = std::make_unique<TouchField> (
            session,
            [records = records] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin,
                                 int widget) -> std::unique_ptr<vq_touchfield::WidgetComponent>
            { return std::make_unique<FixedWidget> (p, e, plugin, widget, records); });
        field->setSize (width, height);
        ASSERT_EQ (field->copyRenderWidgets().size(), 2u);

        renderer = std::make_unique<GLTouchFieldRenderer> (*field);
        look.neonDepth = 0.0f;
        look.alSunFromClock = 0;
        renderer->setLook (look, true);
    }

    void republish()
    {
        for (auto& [key, widget] : field->getWidgets())
            widget->publishRenderState();
    }

    /** One frame drawn into a fresh RGBA8 target first cleared to grey. */
    Pixels frame()
    {
        Pixels pixels;
        pixels.width = width;
        pixels.height = height;
        pixels.rgba.assign ((size_t)(width * height * 4), 0);

        const auto ran = gl.run (
            [&] (juce::OpenGLContext&)
            {
                GLuint texture = 0, framebuffer = 0;
                glGenTextures (1, &texture);
                glBindTexture (GL_TEXTURE_2D, texture);
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glGenFramebuffers (1, &framebuffer);
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                glViewport (0, 0, width, height);
                glDisable (GL_SCISSOR_TEST);
                glClearColor (0.5f, 0.5f, 0.5f, 0.5f);
                glClear (GL_COLOR_BUFFER_BIT);

                renderer->newOpenGLContextCreated();
                programBuilt = renderer->hasPadProgram();
                renderer->renderOpenGL();

                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
                renderer->openGLContextClosing();

                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers (1, &framebuffer);
                glDeleteTextures (1, &texture);
            });

        EXPECT_TRUE (ran);
        return pixels;
    }

    ViewSession session;
    GLTestContext gl;
    std::shared_ptr<std::map<int, PadRenderState>> records = std::make_shared<std::map<int, PadRenderState>>();
    std::unique_ptr<TouchField> field;
    std::unique_ptr<GLTouchFieldRenderer> renderer;
    vq_touchfield::gl::PadLightingSettings look;
    bool programBuilt = false;
};

void expectNear (std::array<int, 4> pixel, std::array<int, 4> want, int tolerance, const char* what)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (pixel[i], want[i], tolerance) << what << " channel " << i;
}
} // namespace

TEST_F (RendererFixture, PadsOnAnOpaqueBlackGround)
{
    const auto pixels = frame();
    ASSERT_TRUE (programBuilt);
    EXPECT_EQ (renderer->getFramesRendered(), 1);

    expectNear (pixels.at (100, 97), {0, 0, 0, 255}, 0, "ground between and below the pads");
    expectNear (pixels.at (2, 2), {0, 0, 0, 255}, 0, "ground in the corner");
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "fill at the first pad's centre");
    // The pad reaches 3 px past its bounds (half the border); the 6 px band is border.
    expectNear (pixels.at (10, 50), {0, 255, 0, 255}, 2, "border across the left edge");
    expectNear (pixels.at (50, 89), {0, 255, 0, 255}, 2, "border across the bottom edge");
    // Source-alpha blending: half the blue over black (alpha blends the same way).
    const auto half = pixels.at (150, 50);
    expectNear ({half[0], half[1], half[2], 0}, {0, 0, 128, 0}, 3, "half-transparent fill over black");
    expectNear (pixels.at (110, 50), {255, 255, 255, 255}, 2, "the second pad's border");
}

TEST_F (RendererFixture, AHeldPadGlowsOnlyWithTriggerLight)
{
    (*records)[1].glow = 1.0f;
    republish();

    const auto lit = frame();
    EXPECT_GT (lit.at (100, 50)[0], 10) << "glow beside the held pad";
    EXPECT_EQ (lit.at (100, 50)[2], 0) << "no glow from the pad at rest";
    EXPECT_EQ (lit.at (100, 50)[1], 0);
    // The held pad's body takes no extra brightness from its glow.
    expectNear (lit.at (50, 50), {255, 0, 0, 255}, 2, "held fill");

    look.triggerLight = 0.0f;
    renderer->setLook (look, true);
    const auto dark = frame();
    expectNear (dark.at (100, 50), {0, 0, 0, 255}, 0, "no glow without trigger light");
}

TEST_F (RendererFixture, ALevelBrightensAndLightsTheBody)
{
    auto cell = std::make_shared<vq_touchfield::LevelSample> (vq_touchfield::LevelSample{2.0f, 0.0f, 0.0});
    (*records)[2].noteLevelCells = std::make_shared<std::vector<std::shared_ptr<vq_touchfield::LevelSample>>> (
        std::vector<std::shared_ptr<vq_touchfield::LevelSample>>{cell});
    (*records)[2].fillColour = 0xff000040;
    republish();

    cell->lastWriteMs = klomui::nowMs() + 10000.0; // young for the whole frame
    const auto pixels = frame();
    // Body × 1.6, plus the level light's white-tinted core.
    EXPECT_GT (pixels.at (150, 50)[2], 0x40 * 1.5);
    EXPECT_GT (pixels.at (150, 50)[0], 20);
}

TEST_F (RendererFixture, ModeZeroBuildsNoEmittersAndRunsNoLightPass)
{
    auto runs = std::make_shared<std::vector<size_t>>();
    renderer->lightPassFactory = [runs] { return std::make_unique<RecordingLightPass> (runs); };

    frame();
    ASSERT_EQ (runs->size(), 1u);
    EXPECT_EQ (runs->front(), 2u);
    EXPECT_EQ (renderer->getEmitters().size(), 2u);

    look.mode = 0;
    renderer->setLook (look, true);
    const auto pixels = frame();
    EXPECT_EQ (runs->size(), 1u) << "the light pass did not run";
    EXPECT_TRUE (renderer->getEmitters().empty());
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "pads still drawn");
}

TEST_F (RendererFixture, AZeroSizedFieldLeavesTheTargetUntouched)
{
    field->setSize (0, 0);
    const auto pixels = frame();
    expectNear (pixels.at (50, 50), {128, 128, 128, 128}, 1, "not even cleared");
    EXPECT_EQ (renderer->getFramesRendered(), 0);
}

TEST_F (RendererFixture, PolygonsSeamsCrosshairsAndTheFillTakenBorder)
{
    // A triangle pad: corners in field pixels, one seam side.
    auto& tri = (*records)[1];
    tri.pointCount = 3;
    tri.points = {{{10.0f, 90.0f}, {90.0f, 90.0f}, {50.0f, 10.0f}, {}}};
    tri.sideStyles = {1.0f, 2.0f, 0.0f, 0.0f};
    tri.shapeColour = 0xff0000ff;

    auto& bars = (*records)[2];
    bars.crosshairX = true;
    bars.crosshairPoint = {170.0f, 30.0f};
    bars.crosshairWidth = 4.0f;
    bars.fillColour = 0xff000000;
    bars.strokeColour = 0xffffff00;
    republish();

    const auto pixels = frame();
    expectNear (pixels.at (50, 70), {255, 0, 0, 255}, 2, "inside the triangle");
    expectNear (pixels.at (15, 20), {0, 0, 0, 255}, 0, "outside the triangle");
    expectNear (pixels.at (50, 87), {0, 255, 0, 255}, 2, "the bottom side is a border");
    expectNear (pixels.at (67, 50), {0, 0, 255, 255}, 2, "the right side is a seam");
    expectNear (pixels.at (33, 50), {255, 0, 0, 255}, 2, "the left side has neither");
    expectNear (pixels.at (170, 50), {255, 255, 0, 255}, 2, "the vertical crosshair line");
    expectNear (pixels.at (140, 50), {0, 0, 0, 255}, 2, "the pad's black fill beside it");

    // With its flag set the border (and seam) take the fill colour.
    bars.shapeFlag = true;
    republish();
    const auto flagged = frame();
    expectNear (flagged.at (110, 50), {0, 0, 0, 255}, 2, "border in the fill colour");
}

namespace
{
/** Dims group 0 by half, adds nothing, and copies the offscreen frame to the
    target when asked. */
struct DimmingStage : TouchField::GLStage
{
    void prepareFrame (std::vector<float>& levels, std::vector<ExtraLight>&, double, std::array<float, 4> size) override
    {
        groupsSeen = levels.size();
        fieldSize = size;

        if (!levels.empty())
            levels[0] = 0.5f;
    }

    bool wantsOffscreen() override { return offscreen; }

    void compositeFrame (unsigned int texture, unsigned int target, int w, int h, std::array<float, 4>, double) override
    {
        ++composites;
        GLint source = 0;
        GLuint read = 0;
        glGenFramebuffers (1, &read);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, read);
        glFramebufferTexture2D (GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, target);
        glBlitFramebuffer (0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)source);
        glDeleteFramebuffers (1, &read);
    }

    void releaseGL() override { ++releases; }

    bool offscreen = true;
    size_t groupsSeen = 0;
    std::array<float, 4> fieldSize{};
    int composites = 0, releases = 0;
};
} // namespace

TEST_F (RendererFixture, AnOverlayDimsItsGroupAndCompositesTheOffscreenFrame)
{
    (*records)[1].shapeValue = 0; // the first pad is in group 0
    republish();

    DimmingStage stage;
    field->setGLStage (&stage);
    const auto pixels = frame();
    field->setGLStage (nullptr);

    EXPECT_EQ (stage.groupsSeen, 1u);
    EXPECT_EQ (stage.fieldSize, (std::array<float, 4>{200.0f, 100.0f, 0.0f, 0.0f}));
    EXPECT_EQ (stage.composites, 1);
    EXPECT_EQ (stage.releases, 1) << "released while the context closed";
    expectNear (pixels.at (10, 50), {0, 128, 0, 255}, 2, "the dimmed border, through the offscreen frame");
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "the fill is not dimmed");
    expectNear (pixels.at (110, 50), {255, 255, 255, 255}, 2, "a pad outside the group");

    // Without offscreen the frame is drawn straight into the target.
    stage.offscreen = false;
    field->setGLStage (&stage);
    const auto direct = frame();
    field->setGLStage (nullptr);
    EXPECT_EQ (stage.composites, 1);
    expectNear (direct.at (10, 50), {0, 128, 0, 255}, 2, "dimmed, drawn directly");
}

TEST_F (RendererFixture, TheNeonStartUpLightsEveryTubeWithinItsWindow)
{
    klomui::SteppedTimeSource clock (5000000.0);
    const klomui::ScopedTimeSource useClock (clock);

    // Asked for: the tubes are dark before their delays, the fills are not.
    field->oneShotRequest = true;
    const auto dark = frame();
    EXPECT_FALSE (field->oneShotRequest.load()) << "the request is taken";
    expectNear (dark.at (10, 50), {0, 0, 0, 255}, 2, "the first tube before its delay");
    expectNear (dark.at (110, 50), {0, 0, 0, 255}, 2, "the second tube before its delay");
    expectNear (dark.at (50, 50), {255, 0, 0, 255}, 2, "fill");

    clock.advance (625.0);
    const auto lit = frame();
    expectNear (lit.at (10, 50), {0, 255, 0, 255}, 2, "fully on after 0.625 s");
    expectNear (lit.at (110, 50), {255, 255, 255, 255}, 2, "fully on after 0.625 s");

    // With neonStartup 0 a request starts nothing.
    look.neonStartup = 0;
    renderer->setLook (look, true);
    field->oneShotRequest = true;
    const auto plain = frame();
    expectNear (plain.at (10, 50), {0, 255, 0, 255}, 2, "no start-up");
}

TEST_F (RendererFixture, ASquashBounceOnTheSecondCodeShrinksThePadAcrossTheClockWrap)
{
    // A quarter bounce period after the trigger the pad is about 1.4 px smaller
    // (k = 0.6 for this size): 1.5 px inside its outline is then on the edge.
    const auto quarter = 1.0f / 36.0f;
    klomui::SteppedTimeSource clock;
    const klomui::ScopedTimeSource useClock (clock);

    struct Case
    {
        const char* what;
        double clockMs;
        int fx1, fx2;
        bool shrinks;
    };

    for (const auto& c :
         {Case{"bounce as the second code", 5100000.0, 0, 3, true},
          Case{"bounce just after the clock wrapped", 5000010.0, 0, 3, true},
          Case{"code 5 draws nothing special", 5100000.0, 5, 5, false}, Case{"no code", 5100000.0, 0, 0, false}})
    {
        clock.set (c.clockMs);
        auto& pad = (*records)[1];
        pad.impactFx = c.fx1;
        pad.impactFx2 = c.fx2;
        auto trigger = vq_touchfield::clockSecondsOf (c.clockMs) - quarter;

        if (trigger < 0.0f)
            trigger += 1000.0f;

        pad.trailTime = trigger;
        republish();

        const auto pixels = frame();
        const auto green = pixels.at (8, 50)[1];

        if (c.shrinks)
            EXPECT_LT (green, 200) << c.what;
        else
            EXPECT_GT (green, 240) << c.what;

        expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, c.what);
    }
}
