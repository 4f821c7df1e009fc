#include "GLTestContext.h"
#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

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
    // Takes the map by shared pointer, so an edit the test makes later is seen the next time this
    // widget publishes. The base gets a string list of its own, which no test here reads.
    FixedWidget (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin, int widget,
                 std::shared_ptr<std::map<int, PadRenderState>> recordsToUse)
        : RecordingWidget (p, e, plugin, widget, std::make_shared<juce::StringArray>())
        , records (std::move (recordsToUse))
    {
    }

    // The map is read only at this moment: changing a record draws nothing new until the widget
    // publishes again.
    void publishRenderState() override
    {
        // find() rather than operator[], which would insert a default record for an unknown id. A
        // widget without a record publishes nothing.
        if (const auto found = records->find (widgetId); found != records->end())
            setRenderRecord (found->second);
    }

    // Held jointly by the fixture, the field's widget factory and the widgets, so it outlives
    // whichever of them goes first.
    std::shared_ptr<std::map<int, PadRenderState>> records;
};

// Square corners and a 6 px border centred on the bounds keep the expected pixels easy to work
// out. For bounds 10..90 the border covers 7..13 and 87..93, with plain fill between. Colours are
// 0xAARRGGBB, so 0x800000ff is blue at half alpha.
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
    // The test keeps the other reference to the list and can still read it after the renderer has
    // released the pass.
    explicit RecordingLightPass (std::shared_ptr<std::vector<size_t>> runsToUse)
        : runs (std::move (runsToUse))
    {
    }

    void setMapWindow (juce::Rectangle<float>) override {}
    void setNoShadows (bool) override {}
    void setStartupDeadline (double) override {}
    void run (const vq_touchfield::gl::PadLightingSettings&, const std::vector<vq_touchfield::LightEmitter>& emitters,
              const std::vector<vq_touchfield::TouchLight>&, unsigned int, unsigned int, std::array<float, 4>, int,
              int) override
    {
        // One entry per call: the list's length is the number of runs, and each value is the
        // number of emitters in that run.
        runs->push_back (emitters.size());
    }
    // Nothing is drawn by this pass, so it reports that none of its light is showing.
    float getOverallOpacity() const override { return 0.0f; }
    void releaseGL() override {}

    std::shared_ptr<std::vector<size_t>> runs;
};

// One frame as glReadPixels delivers it: four bytes a pixel, rows tightly packed, the bottom row
// first.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<juce::uint8> rgba;

    /** The pixel at field pixel (x, y), y down. */
    std::array<int, 4> at (int x, int y) const
    {
        // Turns the row over, because OpenGL counts rows from the bottom. In a 200 x 100 frame
        // (50, 89) is row 100 - 1 - 89 = 10, so its red byte is at (10 * 200 + 50) * 4 = 8200.
        // Both coordinates must lie inside the frame; there is no range check.
        const auto i = (size_t)(((height - 1 - y) * width + x) * 4);
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// Two pads side by side on a 200 x 100 field: a red one with a green border, and a
// half-transparent blue one with a white border. Their outlines end at x = 93 and start again at x
// = 107, so the column x = 100 is open ground, 7 px from either.
struct RendererFixture : public ::testing::Test
{
    // Used for both the field and the target, so a field pixel is a target pixel and expected
    // positions need no scaling.
    static constexpr int width = 200, height = 100;

    // The records go in before the field is built, because tests that change nothing never call
    // republish() and still expect both pads to be drawn.
    void SetUp() override
    {
        session.addOwnPlugin (0, {widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 0.5f}),
                                  widgetElement (IDs::PAD, 2, {0.5f, 0.0f, 0.5f, 0.5f})});
        (*records)[1] = padState ({10.0f, 10.0f, 80.0f, 80.0f}, 0xffff0000, 0xff00ff00);
        (*records)[2] = padState ({110.0f, 10.0f, 80.0f, 80.0f}, 0x800000ff, 0xffffffff);

        // The lambda copies the shared pointer, not the map, so every widget made through it reads
        // the records the test edits.
        field = std::make_unique<TouchField> (
            session,
            [records = records] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin,
                                 int widget) -> std::unique_ptr<vq_touchfield::WidgetComponent>
            { return std::make_unique<FixedWidget> (p, e, plugin, widget, records); });
        field->setSize (width, height);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // widget missing.
        ASSERT_EQ (field->copyRenderWidgets().size(), 2u);

        renderer = std::make_unique<GLTouchFieldRenderer> (*field);
        look.neonDepth = 0.0f;
        look.alSunFromClock = 0;
        // The second argument switches the pictograms on. Tests that change the look afterwards
        // pass it in again.
        renderer->setLook (look, true);
    }

    // Carries edited records to the widgets. Call it after the last edit and before the frame that
    // should show it.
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

        // The lambda fills the local pixels by reference, which works because run() returns true
        // only once the work has finished.
        const auto ran = gl.run (
            [&] (juce::OpenGLContext&)
            {
                GLuint texture = 0, framebuffer = 0;
                glGenTextures (1, &texture);
                glBindTexture (GL_TEXTURE_2D, texture);
                // No data is passed, so the texture's contents are undefined until the clear
                // below.
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glGenFramebuffers (1, &framebuffer);
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                glViewport (0, 0, width, height);
                // glClear respects the scissor test, so one left on from earlier work could leave
                // part of the target uncleared.
                glDisable (GL_SCISSOR_TEST);
                // Half grey with half alpha differs from the opaque black ground in every channel,
                // so a pixel shows whether the renderer has been there.
                glClearColor (0.5f, 0.5f, 0.5f, 0.5f);
                glClear (GL_COLOR_BUFFER_BIT);

                // Opening, drawing and closing all happen in this one piece of work, so nothing
                // that lives only as long as the context carries over to the next call. Tests that
                // need such state use frames() or KeptContext.
                renderer->newOpenGLContextCreated();
                // Noted while the context is still open, since the closing call further down comes
                // before any test can ask.
                programBuilt = renderer->hasPadProgram();
                renderer->renderOpenGL();

                // glReadPixels reads whichever framebuffer is bound, and the renderer may have
                // bound others while drawing.
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
                // Runs here on the GL thread, where the context is current and the renderer can
                // delete its GL objects.
                renderer->openGLContextClosing();

                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers (1, &framebuffer);
                glDeleteTextures (1, &texture);
            });

        // EXPECT because an ASSERT returns without a value and does not compile in a function that
        // returns one. If the work never ran, the caller gets a frame of zeros along with this
        // failure.
        EXPECT_TRUE (ran);
        return pixels;
    }

    // Members are destroyed from the last to the first: the renderer goes before the field it was
    // built on, the field before the GL context, and the session last. Keep this order when adding
    // members.
    ViewSession session;
    GLTestContext gl;
    std::shared_ptr<std::map<int, PadRenderState>> records = std::make_shared<std::map<int, PadRenderState>>();
    std::unique_ptr<TouchField> field;
    std::unique_ptr<GLTouchFieldRenderer> renderer;
    vq_touchfield::gl::PadLightingSettings look;
    bool programBuilt = false;
};

// Compares all four channels; a tolerance of 0 asks for an exact match. Callers that do not care
// about alpha put 0 in that channel on both sides.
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

    // Inside the gap, and 4 px below the outlines, which end at y = 93. The target started as half
    // grey, so an exact opaque black means the renderer cleared it itself.
    expectNear (pixels.at (100, 97), {0, 0, 0, 255}, 0, "ground between and below the pads");
    expectNear (pixels.at (2, 2), {0, 0, 0, 255}, 0, "ground in the corner");
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "fill at the first pad's centre");
    // The pad reaches 3 px past its bounds (half the border); the 6 px band is border.
    expectNear (pixels.at (10, 50), {0, 255, 0, 255}, 2, "border across the left edge");
    expectNear (pixels.at (50, 89), {0, 255, 0, 255}, 2, "border across the bottom edge");
    // Source-alpha blending: half the blue over black (alpha blends the same way).
    const auto half = pixels.at (150, 50);
    // 0x80 of 255 is about one half, and half of blue 255 over black gives 128. Alpha is left out
    // by setting it to 0 on both sides.
    expectNear ({half[0], half[1], half[2], 0}, {0, 0, 128, 0}, 3, "half-transparent fill over black");
    expectNear (pixels.at (110, 50), {255, 255, 255, 255}, 2, "the second pad's border");
}

TEST_F (RendererFixture, AHeldPadGlowsOnlyWithTriggerLight)
{
    (*records)[1].glow = 1.0f;
    republish();

    const auto lit = frame();
    // The held pad's fill is pure red, and its glow should be too. Blue at this point would have
    // to come from the second pad, whose fill and border both contain it; green would come from a
    // border.
    EXPECT_GT (lit.at (100, 50)[0], 10) << "glow beside the held pad";
    EXPECT_EQ (lit.at (100, 50)[2], 0) << "no glow from the pad at rest";
    EXPECT_EQ (lit.at (100, 50)[1], 0);
    // The held pad's body takes no extra brightness from its glow.
    expectNear (lit.at (50, 50), {255, 0, 0, 255}, 2, "held fill");

    // The pad is still held for this frame; only the look has changed, so the black ground is down
    // to the trigger light alone.
    look.triggerLight = 0.0f;
    renderer->setLook (look, true);
    const auto dark = frame();
    expectNear (dark.at (100, 50), {0, 0, 0, 255}, 0, "no glow without trigger light");
}

TEST_F (RendererFixture, ALevelBrightensAndLightsTheBody)
{
    // The record holds a pointer to this sample, not its values. That is why the time stamp can
    // still be set after republish() and reach the renderer.
    auto cell = std::make_shared<vq_touchfield::LevelSample> (vq_touchfield::LevelSample{2.0f, 0.0f, 0.0});
    (*records)[2].noteLevelCells = std::make_shared<std::vector<std::shared_ptr<vq_touchfield::LevelSample>>> (
        std::vector<std::shared_ptr<vq_touchfield::LevelSample>>{cell});
    (*records)[2].fillColour = 0xff000040;
    republish();

    // A stamp 10 s in the future keeps the sample from ageing, however slowly a software renderer
    // draws the frame.
    cell->lastWriteMs = klomui::nowMs() + 10000.0; // young for the whole frame
    const auto pixels = frame();
    // Body × 1.6, plus the level light's white-tinted core.
    EXPECT_GT (pixels.at (150, 50)[2], 0x40 * 1.5);
    // The pad's fill is 0xff000040, with no red at all, so red here can only come from the added
    // light. For blue, 0x40 is 64: times 1.6 gives about 102, above the limit of 96.
    EXPECT_GT (pixels.at (150, 50)[0], 20);
}

TEST_F (RendererFixture, ModeZeroBuildsNoEmittersAndRunsNoLightPass)
{
    auto runs = std::make_shared<std::vector<size_t>>();
    // Puts the recording pass in place of the real one, so the count of runs comes straight from
    // the renderer's calls.
    renderer->lightPassFactory = [runs] { return std::make_unique<RecordingLightPass> (runs); };

    frame();
    ASSERT_EQ (runs->size(), 1u);
    EXPECT_EQ (runs->front(), 2u);
    EXPECT_EQ (renderer->getEmitters().size(), 2u);

    look.mode = 0;
    renderer->setLook (look, true);
    const auto pixels = frame();
    // Still the single entry of the first frame. An entry of 0 would have meant a run without
    // emitters, which is not the same as no run.
    EXPECT_EQ (runs->size(), 1u) << "the light pass did not run";
    EXPECT_TRUE (renderer->getEmitters().empty());
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "pads still drawn");
}

TEST_F (RendererFixture, AZeroSizedFieldLeavesTheTargetUntouched)
{
    // Only the field shrinks; the target stays 200 x 100 and keeps the grey it was cleared to.
    // That 0.5 is 127.5 in eight bits, hence 128 with a tolerance of 1.
    field->setSize (0, 0);
    const auto pixels = frame();
    expectNear (pixels.at (50, 50), {128, 128, 128, 128}, 1, "not even cleared");
    EXPECT_EQ (renderer->getFramesRendered(), 0);
}

TEST_F (RendererFixture, PolygonsSeamsCrosshairsAndTheFillTakenBorder)
{
    // A triangle pad: corners in field pixels, one seam side.
    auto& tri = (*records)[1];
    // Three of the four slots are used. Side i runs from corner i to the next: side 0 is the
    // bottom, side 1 the right and side 2 the left. The styles below make them a border (1), a
    // seam in the shape colour (2) and neither (0).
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
    // Within the pad's rectangular bounds but outside the triangle, so black here shows that the
    // rectangle is no longer filled.
    expectNear (pixels.at (15, 20), {0, 0, 0, 255}, 0, "outside the triangle");
    expectNear (pixels.at (50, 87), {0, 255, 0, 255}, 2, "the bottom side is a border");
    // At y = 50 the right side is at x = 70 and the left side at x = 30. Both this point and the
    // one on the left are 3 px inside their side, so the difference in colour comes from the side
    // styles alone.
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
    // Receives one level per group of pads and may change it in place. The list is empty when no
    // pad belongs to a group, so the size is checked before the first level is written.
    void prepareFrame (std::vector<float>& levels, std::vector<ExtraLight>&, double, std::array<float, 4> size) override
    {
        groupsSeen = levels.size();
        fieldSize = size;

        if (!levels.empty())
            levels[0] = 0.5f;
    }

    bool wantsOffscreen() override { return offscreen; }

    // Copies the offscreen texture to the target unchanged: the texture is attached to a temporary
    // framebuffer for reading, and source and destination have the same size, so no pixel is
    // resampled.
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
        // Binds framebuffer 0 for both reading and drawing, so the temporary one is no longer in
        // use when it is deleted. The fixture binds its own target again before it reads the
        // pixels.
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
    // The field is given a plain pointer to a local, so it has to be set back to null before the
    // stage goes out of scope.
    field->setGLStage (&stage);
    const auto pixels = frame();
    field->setGLStage (nullptr);

    EXPECT_EQ (stage.groupsSeen, 1u);
    EXPECT_EQ (stage.fieldSize, (std::array<float, 4>{200.0f, 100.0f, 0.0f, 0.0f}));
    EXPECT_EQ (stage.composites, 1);
    EXPECT_EQ (stage.releases, 1) << "released while the context closed";
    // Half of green 255 is 128. The fill of the same pad stays at full strength, so the group
    // level acts on the border only.
    expectNear (pixels.at (10, 50), {0, 128, 0, 255}, 2, "the dimmed border, through the offscreen frame");
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "the fill is not dimmed");
    expectNear (pixels.at (110, 50), {255, 255, 255, 255}, 2, "a pad outside the group");

    // Without offscreen the frame is drawn straight into the target.
    stage.offscreen = false;
    field->setGLStage (&stage);
    const auto direct = frame();
    field->setGLStage (nullptr);
    // Still 1: the direct frame skipped the composite, yet the border is dimmed, so prepareFrame
    // runs on both paths.
    EXPECT_EQ (stage.composites, 1);
    expectNear (direct.at (10, 50), {0, 128, 0, 255}, 2, "dimmed, drawn directly");
}

TEST_F (RendererFixture, TheNeonStartUpLightsEveryTubeWithinItsWindow)
{
    // The clock is declared before the scope that installs it, so the scope ends first and the
    // clock outlives its use.
    klomui::SteppedTimeSource clock (5000000.0);
    const klomui::ScopedTimeSource useClock (clock);

    // Asked for: the tubes are dark before their delays, the fills are not.
    field->oneShotRequest = true;
    const auto dark = frame();
    EXPECT_FALSE (field->oneShotRequest.load()) << "the request is taken";
    expectNear (dark.at (10, 50), {0, 0, 0, 255}, 2, "the first tube before its delay");
    expectNear (dark.at (110, 50), {0, 0, 0, 255}, 2, "the second tube before its delay");
    expectNear (dark.at (50, 50), {255, 0, 0, 255}, 2, "fill");

    // Time moves only here, so the first frame shows the very start of the sequence and the next
    // one 625 ms later, however long the drawing takes.
    clock.advance (625.0);
    const auto lit = frame();
    expectNear (lit.at (10, 50), {0, 255, 0, 255}, 2, "fully on after 0.625 s");
    expectNear (lit.at (110, 50), {255, 255, 255, 255}, 2, "fully on after 0.625 s");

    // With neonStartup 0 a request starts nothing.
    look.neonStartup = 0;
    renderer->setLook (look, true);
    // The clock has not moved since the last frame. A start-up begun by this request would show
    // dark borders again, as in the first frame.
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

    // The first two cases put code 3 in the second slot and leave the first at 0. The last two use
    // the same kind of recent trigger with code 5 or no code, so a recent trigger by itself must
    // not shrink the pad.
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

        // The clock in seconds wraps at 1000, so a trigger just before the wrap has to be given as
        // a large number. At 5000010 ms the clock reads 0.01 s; minus 1/36 s that is -0.018, which
        // becomes 999.982.
        if (trigger < 0.0f)
            trigger += 1000.0f;

        pad.trailTime = trigger;
        republish();

        const auto pixels = frame();
        // The outline is at x = 7 and this pixel's centre at 8.5. Shrunk by about 1.4 px the
        // outline passes close to the centre and the green is only partly covered; at full size
        // the pixel is all border.
        const auto green = pixels.at (8, 50)[1];

        if (c.shrinks)
            EXPECT_LT (green, 200) << c.what;
        else
            EXPECT_GT (green, 240) << c.what;

        // The centre stays plain fill in all four cases, so the effect changes the pad's size and
        // not its body colour.
        expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, c.what);
    }
}

namespace
{
/** Frames of the renderer in one context (the light pass keeps its state
    between them), each 16 ms after the last on a stepped clock; the pixels of
    the last. */
struct LitRendererFixture : public RendererFixture
{
    void SetUp() override
    {
        // The base builds the field and renderer first. The shader cache folder is set through a
        // free function and so outlasts a test; setting it here keeps one chosen by an earlier
        // test out of these frames.
        RendererFixture::SetUp();
        vq_touchfield::aldetail::setShaderCacheFolder ({});
    }

    // breakProgram() is static as well: without this reset a program broken by one test would stay
    // broken for those after it.
    void TearDown() override { vq_touchfield::AnalyticLightPass::breakProgram ({}); }

    // Draws the given number of frames, at least one, and reads back only the last, since the
    // target has no defined contents before that. The callback gets the frame's index and runs on
    // the GL thread, after the clock has moved and before the frame is drawn.
    Pixels frames (int count, std::function<void (int)> beforeFrame = {})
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
                renderer->newOpenGLContextCreated();

                for (int i = 0; i < count; ++i)
                {
                    clock.advance (16.0);

                    if (beforeFrame)
                        beforeFrame (i);

                    // Set again for every frame, because the passes of the frame before may have
                    // left another framebuffer or viewport. There is no clear here: the renderer
                    // paints its own black ground.
                    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                    glViewport (0, 0, width, height);
                    renderer->renderOpenGL();
                }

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

    // Both exist before SetUp runs, so the renderer is built on the stepped clock too. The scope
    // comes second and is therefore removed before the clock it points to.
    klomui::SteppedTimeSource clock{10000.0};
    klomui::ScopedTimeSource clockScope{clock};
};
} // namespace

TEST_F (LitRendererFixture, TheLitLookLightsTheGroundBetweenThePads)
{
    // One program a frame, a bake over a frame or two, then 600 ms of fade-in.
    const auto pixels = frames (60);
    const auto ground = pixels.at (100, 50);
    EXPECT_GT (ground[0] + ground[1] + ground[2], 30) << "the ground between the pads is lit";
    EXPECT_EQ (ground[3], 255);
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "the pads are drawn over it");
}

TEST_F (LitRendererFixture, ATouchLightsTheGroundThroughTheRealPass)
{
    look.trailSource = 0; // held touches shine as round lights
    look.trailRadiusPx = 8.0f;
    look.trailLag = 0.0f;
    renderer->setLook (look, true);
    // Measured before the touch, over as many frames as the later run. The light is then equally
    // far along in both, and the difference between them is the touch. At y = 95 the point is just
    // below the pads' outlines.
    const auto ground = frames (60).at (100, 95);

    field->touchDown (4, {100.0f, 95.0f}, 1.0f, juce::Time::getCurrentTime());
    const auto touched = frames (60);
    ASSERT_EQ (renderer->getTouchLights().size(), 1u);
    const auto lit = touched.at (100, 95);
    EXPECT_GT (lit[0] + lit[1] + lit[2], ground[0] + ground[1] + ground[2] + 60)
        << "the touch light over the lit ground";
    expectNear (touched.at (50, 50), {255, 0, 0, 255}, 2, "the pads are drawn over it");
}

TEST_F (LitRendererFixture, AStrokeIsInkOfTheRealPassOverTheLitGround)
{
    look.trailSource = 1;
    look.trailRadiusPx = 6.0f;
    look.trailLag = 0.0f;
    renderer->setLook (look, true);
    const auto ground = frames (60).at (100, 50);

    // A finger moving up and down the gap between the pads on every frame.
    const auto now = juce::Time::getCurrentTime();
    field->touchDown (6, {100.0f, 20.0f}, 1.0f, now);
    const auto inked = frames (60,
                               [&] (int i)
                               {
                                   // Moving between y = 20 and y = 80 on every frame makes each
                                   // stroke cross y = 50, so the ink at the checked pixel is
                                   // renewed each time and cannot fade away before the last frame.
                                   const auto y = i % 2 == 0 ? 20.0f : 80.0f;
                                   field->touchMove (6, {100.0f, y}, 1.0f, now);
                               });
    EXPECT_TRUE (renderer->didTrailStep());
    const auto pixel = inked.at (100, 50);
    EXPECT_GT (pixel[0] + pixel[1] + pixel[2], ground[0] + ground[1] + ground[2] + 60) << "ink along the stroke";
    expectNear (inked.at (50, 50), {255, 0, 0, 255}, 2, "the pads lie over the ink");
}

TEST_F (LitRendererFixture, AFailedLightPassLeavesThePlainLook)
{
    // Has to come before the frames, since programs are built while they are drawn. The first
    // frame builds none and the next three build bake, light and composite, so the failure falls
    // on the fourth of these eight.
    vq_touchfield::AnalyticLightPass::breakProgram ("composite");
    const auto pixels = frames (8);
    expectNear (pixels.at (100, 97), {0, 0, 0, 255}, 0, "the ground stays black");
    expectNear (pixels.at (50, 50), {255, 0, 0, 255}, 2, "the pads still draw");
    expectNear (pixels.at (10, 50), {0, 255, 0, 255}, 2, "with their borders");
}

namespace
{
/** Frames drawn one after another on one context, as the render thread does. */
struct KeptContext
{
    // Opens the renderer's context here and closes it in the destructor. Declare it as a local in
    // the test body, so that it closes while the fixture's renderer and GL context still exist.
    explicit KeptContext (RendererFixture& f)
        : fixture (f)
    {
        EXPECT_TRUE (fixture.gl.run ([&] (juce::OpenGLContext&) { fixture.renderer->newOpenGLContextCreated(); }));
    }

    ~KeptContext()
    {
        // Closing also goes through the GL thread. EXPECT is used because an ASSERT cannot be used
        // in a constructor or destructor.
        EXPECT_TRUE (fixture.gl.run ([&] (juce::OpenGLContext&) { fixture.renderer->openGLContextClosing(); }));
    }

    // The target is new for each call but the renderer is not, so a trail painted in one frame is
    // still there to fade in the next.
    Pixels frame()
    {
        const int w = RendererFixture::width, h = RendererFixture::height;
        Pixels pixels;
        pixels.width = w;
        pixels.height = h;
        pixels.rgba.assign ((size_t)(w * h * 4), 0);

        EXPECT_TRUE (fixture.gl.run (
            [&] (juce::OpenGLContext&)
            {
                GLuint texture = 0, framebuffer = 0;
                glGenTextures (1, &texture);
                glBindTexture (GL_TEXTURE_2D, texture);
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glGenFramebuffers (1, &framebuffer);
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                glViewport (0, 0, w, h);
                fixture.renderer->renderOpenGL();
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers (1, &framebuffer);
                glDeleteTextures (1, &texture);
            }));

        return pixels;
    }

    RendererFixture& fixture;
};
} // namespace

TEST_F (RendererFixture, ATouchLeavesAWhiteTrailInThePlainLookThatFadesToBlack)
{
    look.mode = 0;
    renderer->setLook (look, true);
    KeptContext kept (*this);

    const auto now = juce::Time::getCurrentTime();
    // All three events arrive before the first frame, which has to paint the whole stroke from y =
    // 30 to y = 70 at once.
    field->touchDown (5, {100.0f, 30.0f}, 1.0f, now);
    field->touchMove (5, {100.0f, 50.0f}, 1.0f, now);
    field->touchMove (5, {100.0f, 70.0f}, 1.0f, now);
    const auto drawn = kept.frame();
    ASSERT_NE (renderer->getTrail(), nullptr);
    EXPECT_FALSE (renderer->getTrail()->isOff());
    EXPECT_TRUE (renderer->didTrailStep());

    // Painted in three sub-steps, the earliest part has faded the most.
    for (const auto y : {30, 50, 70})
    {
        const auto pixel = drawn.at (100, y);
        // The newest part, at y = 70, must be brighter than the older ones, which have already
        // faded over the sub-steps of this frame.
        EXPECT_GT (pixel[0], y == 70 ? 180 : 100) << "the stroke at y " << y;
        EXPECT_EQ (pixel[0], pixel[1]) << "white";
        EXPECT_EQ (pixel[1], pixel[2]) << "white";
    }

    EXPECT_LT (drawn.at (100, 97)[0], drawn.at (100, 70)[0] / 2) << "fainter away from the stroke";
    expectNear (drawn.at (50, 50), {255, 0, 0, 255}, 2, "the pads lie over the trail");

    field->touchUp (5, {100.0f, 70.0f}, now);

    // With the one below, ten frames after the finger is lifted. By then the trail must have
    // stopped stepping, and the ground must be exactly black, with no faint remainder.
    for (int i = 0; i < 9; ++i)
        kept.frame();

    const auto after = kept.frame();
    EXPECT_FALSE (renderer->didTrailStep()) << "idle and cleared";
    expectNear (after.at (100, 50), {0, 0, 0, 255}, 0, "black again");
}

TEST_F (RendererFixture, PictogramDotsAndEdgeMarkersInTheBorderColour)
{
    auto& first = (*records)[1];
    // All four bits are set for the pictogram, while the single bit 8 in edges asks for the right
    // edge's marker only. Both are drawn in the border's green, over the red fill.
    first.shakes = 1 | 2 | 4 | 8;
    first.edges = 8;
    republish();

    const auto shown = frame();
    expectNear (shown.at (50, 50), {0, 255, 0, 255}, 2, "the pictogram's dot at the centre");
    // Outer 86 px: m 1.376, dot radius about 4, triangles from 11.7 to 22.7 px out.
    expectNear (shown.at (50, 47), {0, 255, 0, 255}, 2, "inside the dot");
    // The centre is at 50 and this pixel's middle at 42.5, so it lies 7.5 px out: past the dot's 4
    // px and short of the triangle's 11.7. The next point, at 33.5, is 16.5 px out and inside the
    // triangle.
    expectNear (shown.at (50, 42), {255, 0, 0, 255}, 2, "fill between the dot and the top triangle");
    expectNear (shown.at (50, 33), {0, 255, 0, 255}, 2, "the top triangle");
    expectNear (shown.at (67, 50), {0, 255, 0, 255}, 2, "the right triangle");
    // Right marker: T 3, outer 7..93, inset 12: along x = 81.
    expectNear (shown.at (81, 50), {0, 255, 0, 255}, 2, "the right edge's marker");
    expectNear (shown.at (81, 20), {255, 0, 0, 255}, 2, "the marker stops short of the corner");
    // The mirror image of the right marker's place: 12 px in from the outer edge at 7 is x = 19,
    // just as 93 - 12 is 81.
    expectNear (shown.at (19, 50), {255, 0, 0, 255}, 2, "no marker on the left edge");

    // Pictograms off: the markers stay.
    renderer->setLook (look, false);
    const auto hidden = frame();
    expectNear (hidden.at (50, 50), {255, 0, 0, 255}, 2, "no dot");
    expectNear (hidden.at (81, 50), {0, 255, 0, 255}, 2, "the marker remains");
}

namespace
{
/** A light pass with targets and the real touch-orb program, nothing else. */
struct OrbLightPass : GLTouchFieldRenderer::LightPass
{
    // Compiles a shader program, so it must be constructed on the GL thread with the context
    // current.
    explicit OrbLightPass (juce::OpenGLContext& c, std::shared_ptr<std::vector<vq_touchfield::TouchLight>> seenToUse)
        : context (c)
        , seen (std::move (seenToUse))
    {
        bool fromCache = false;
        orbs = vq_touchfield::aldetail::buildProgram (context, vq_touchfield::aldetail::orbVertexSource(),
                                                      vq_touchfield::aldetail::touchOrbsFragmentSource(), fromCache);
    }

    void setMapWindow (juce::Rectangle<float>) override {}
    void setNoShadows (bool) override {}
    void setStartupDeadline (double) override {}
    // Replaces the list instead of adding to it: its size is the number of touch lights in the
    // latest frame, not the number of runs.
    void run (const vq_touchfield::gl::PadLightingSettings&, const std::vector<vq_touchfield::LightEmitter>&,
              const std::vector<vq_touchfield::TouchLight>& lights, unsigned int, unsigned int, std::array<float, 4>,
              int, int) override
    {
        *seen = lights;
    }
    float getOverallOpacity() const override { return 0.0f; }
    // The program is deleted here, while the context is still current, and not left to the
    // destructor.
    void releaseGL() override { orbs.reset(); }
    bool hasTargets() const override { return true; }
    // This pass draws nothing itself. It reports targets, full strength for the extras and a
    // program, and the renderer draws the touch lights with that.
    float getExtrasOpacity() const override { return 1.0f; }
    juce::OpenGLShaderProgram* getTouchOrbsProgram() const override { return orbs.get(); }

    juce::OpenGLContext& context;
    std::shared_ptr<std::vector<vq_touchfield::TouchLight>> seen;
    std::unique_ptr<juce::OpenGLShaderProgram> orbs;
};
} // namespace

TEST_F (RendererFixture, ATouchBecomesARoundLightHandedToTheLightPass)
{
    auto seen = std::make_shared<std::vector<vq_touchfield::TouchLight>>();
    renderer->lightPassFactory = [this, seen] { return std::make_unique<OrbLightPass> (gl.context, seen); };
    look.trailSource = 0;
    look.trailRadiusPx = 8.0f;
    look.trailLag = 0.0f;
    // No warmth keeps the light white, so red and blue can be compared directly; fog and grain are
    // off so that neither alters the ground.
    look.trailWarmth = 0.0f;
    look.fogAmount = 0.0f;
    look.grainAmount = 0.0f;
    renderer->setLook (look, true);
    KeptContext kept (*this);

    field->touchDown (2, {100.0f, 50.0f}, 1.0f, juce::Time::getCurrentTime());
    const auto lit = kept.frame();
    ASSERT_EQ (seen->size(), 1u);
    EXPECT_EQ ((*seen)[0].position, juce::Point<float> (100.0f, 50.0f));
    EXPECT_FLOAT_EQ ((*seen)[0].radius, 8.0f);
    EXPECT_FLOAT_EQ ((*seen)[0].release, 0.0f);
    EXPECT_GT (lit.at (100, 50)[0], 40) << "the light over the ground";
    EXPECT_EQ (lit.at (100, 50)[0], lit.at (100, 50)[2]) << "white";
    // 20 px below the touch, well outside its radius of 8, and still in the gap between the pads.
    const auto outside = lit.at (100, 70);
    expectNear ({outside[0], outside[1], outside[2], 0}, {0, 0, 0, 0}, 1, "outside its radius");
}

namespace
{
/** The touch-orb pass plus the real ink overlay, with a plain white tint. */
struct InkLightPass : OrbLightPass
{
    // The base is constructed first and sets the context reference that the ink program is then
    // built with. Like the base, it needs the GL thread.
    InkLightPass (juce::OpenGLContext& c, std::shared_ptr<std::vector<vq_touchfield::TouchLight>> seenToUse,
                  std::shared_ptr<std::vector<unsigned int>> trailsToUse)
        : OrbLightPass (c, std::move (seenToUse))
        , trails (std::move (trailsToUse))
    {
        bool fromCache = false;
        ink = vq_touchfield::aldetail::buildProgram (context, vq_touchfield::aldetail::fullScreenVertexSource(),
                                                     vq_touchfield::aldetail::inkOverlayFragmentSource(), fromCache);
    }

    void run (const vq_touchfield::gl::PadLightingSettings& look,
              const std::vector<vq_touchfield::LightEmitter>& emitters,
              const std::vector<vq_touchfield::TouchLight>& lights, unsigned int trailTexture, unsigned int target,
              std::array<float, 4> fieldSize, int width, int height) override
    {
        OrbLightPass::run (look, emitters, lights, trailTexture, target, fieldSize, width, height);
        // One texture name per run, so the list gives both the number of frames and the trail each
        // was handed; 0 would mean no texture.
        trails->push_back (trailTexture);
    }

    void releaseGL() override
    {
        ink.reset();
        OrbLightPass::releaseGL();
    }

    juce::OpenGLShaderProgram* getInkOverlayProgram() const override { return ink.get(); }

    // Fully lit: the plain white trail display stays off.
    float getOverallOpacity() const override { return 1.0f; }

    // glUniform calls act on the program in use, so the caller must have made this one current.
    // The same gain goes to all three colour channels, which gives white, and the tints from the
    // sun and the pads are switched off.
    void setTrailTintUniforms (juce::OpenGLShaderProgram& program, const vq_touchfield::gl::PadLightingSettings&,
                               float gain, std::array<float, 4>) override
    {
        const auto id = program.getProgramID();
        glUniform3f (glGetUniformLocation (id, "uColour"), gain, gain, gain);
        glUniform1i (glGetUniformLocation (id, "uTintSun"), 0);
        glUniform1i (glGetUniformLocation (id, "uTintPads"), 0);
        glUniform1f (glGetUniformLocation (id, "uTintGain"), gain);
        glUniform1f (glGetUniformLocation (id, "uPadReachPx"), 1.0f);
    }

    std::shared_ptr<std::vector<unsigned int>> trails;
    std::unique_ptr<juce::OpenGLShaderProgram> ink;
};
} // namespace

TEST_F (RendererFixture, WithTrailSourceAHeldTouchShowsInkAndNoRoundLight)
{
    auto seen = std::make_shared<std::vector<vq_touchfield::TouchLight>>();
    auto trails = std::make_shared<std::vector<unsigned int>>();
    renderer->lightPassFactory = [this, seen, trails]
    { return std::make_unique<InkLightPass> (gl.context, seen, trails); };
    // Source 1 shows a held touch as ink. The touch light is still handed to the pass, as the
    // check on seen confirms.
    look.trailSource = 1;
    look.trailEmission = 1.0f;
    look.trailInkFloor = 0.25f;
    look.trailRadiusPx = 8.0f;
    look.trailLag = 0.0f;
    look.fogAmount = 0.0f;
    look.grainAmount = 0.0f;
    renderer->setLook (look, true);
    KeptContext kept (*this);

    const auto now = juce::Time::getCurrentTime();
    field->touchDown (3, {100.0f, 20.0f}, 1.0f, now);
    // A single move covers the whole stroke, so the pixel at y = 50 is inked by the line between
    // the two points and not by either of them.
    field->touchMove (3, {100.0f, 80.0f}, 1.0f, now);
    const auto inked = kept.frame();
    ASSERT_EQ (trails->size(), 1u);
    EXPECT_NE (trails->back(), 0u) << "the trail's texture is handed to the pass";
    ASSERT_EQ (seen->size(), 1u);
    EXPECT_FLOAT_EQ ((*seen)[0].release, 0.0f) << "held";

    // Ink along the stroke from the overlay alone (the plain trail display is off);
    // beside it only the faint halo.
    EXPECT_GT (inked.at (100, 50)[0], 60) << "ink on the stroke";
    // 17 px past the end of the stroke at y = 80, more than twice the 8 px radius.
    EXPECT_LT (inked.at (100, 97)[0], inked.at (100, 50)[0] / 2) << "fainter away from it";
    expectNear (inked.at (50, 50), {255, 0, 0, 255}, 2, "the pads lie over the ink");
}
