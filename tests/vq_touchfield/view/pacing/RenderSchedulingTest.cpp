// When the touch field's GL view draws: only on change or while an animation
// runs, never while hidden or covered, and never with the message thread held.
// Each case runs on a virtual display of its own with Mesa's renderer.

#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/pacing/ComponentOverlay.h"

#include "OwnDisplayRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

using vq_test::ViewSession;
using vq_test::widgetElement;
using vq_touchfield::FramePacer;
using vq_touchfield::TouchField;
namespace IDs = vq_touchfield::IDs;
namespace gl = vq_touchfield::gl;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void pump (double ms)
{
    const auto end = nowMs() + ms;

    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** A look that moves only when touched: the plain GL look, no neon flicker. */
gl::PadLightingSettings stillLook()
{
    gl::PadLightingSettings look;
    look.mode = 0;
    look.neonDepth = 0.0f;
    look.neonStartup = 0;
    return look;
}

struct Window : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** A red square over the field, as the editor's buttons sit over it. */
struct RedSquare : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

/** A frame asked for and not drawn within a second is asked for again: on a
    busy machine that can hold the render thread up that long, one or two more
    frames may come after the view looked quiet. Drawing on every tick, or on
    while hidden, gives dozens. */
constexpr int strayFrames = 2;

struct Scheduling : public ::testing::Test
{
    void open (int width, int height, const gl::PadLightingSettings& look)
    {
        session.emplace();
        session->addOwnPlugin (0, {widgetElement (IDs::PAD, 1, {0.1f, 0.1f, 0.3f, 0.3f})});
        field = std::make_unique<TouchField> (*session);
        field->fitMode = 2;
        window.setOpaque (true);
        window.setSize (width, height);
        window.addToDesktop (0);
        window.setVisible (true);
        window.addAndMakeVisible (*field);
        field->setBounds (window.getLocalBounds());
        field->pushLightSettings (look);
        field->attachGLRenderer();
        field->getRenderer()->afterFrame = [this]
        {
            const auto held = juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
            framesWithMessageThreadHeld += held ? 1 : 0;
        };
    }

    ~Scheduling() override
    {
        if (field != nullptr)
            field->detachGLRenderer();

        window.removeFromDesktop();
    }

    int frames() const { return field->getRenderer()->getFramesRendered(); }

    /** Pumps until the field rests: nothing waits to be drawn, no frame is in
        flight, nothing changes by itself soon, and no frame came while the
        message loop ran for `quietMs` (two seconds: start-up frames held up by
        a busy machine also leave gaps). Only time in which the loop ran counts:
        on a loaded machine this process can go unscheduled for seconds, which
        is no quiet. False when it never rested within the deadline. */
    bool waitUntilQuiet (double quietMs = 2000.0, double deadlineMs = 60000.0)
    {
        // A slice of the loop is asked to run for 5 ms; one that took longer
        // waited for a processor for the rest.
        constexpr double sliceCreditMs = 20.0;
        const auto deadline = nowMs() + deadlineMs;
        auto count = frames();
        double quietFor = 0.0;

        while (nowMs() < deadline)
        {
            const auto sliceStart = nowMs();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const auto now = nowMs();

            if (frames() != count || !field->getFramePacer().isResting (now, quietMs))
            {
                count = frames();
                quietFor = 0.0;
            }
            else if ((quietFor += std::min (now - sliceStart, sliceCreditMs)) >= quietMs)
            {
                return true;
            }
        }

        return false;
    }

    void touchThePad()
    {
        const juce::Point<float> centre (field->getWidth() * 0.25f, field->getWidth() * 0.25f);
        field->touchDown (0, centre, 1.0f, juce::Time::getCurrentTime());
        field->touchMove (0, centre + juce::Point<float> (6.0f, 3.0f), 1.0f, juce::Time::getCurrentTime());
        field->touchUp (0, centre + juce::Point<float> (6.0f, 3.0f), juce::Time::getCurrentTime());
    }

    // Made by open(): a case run again on a display of its own makes none here.
    std::optional<ViewSession> session;
    Window window;
    std::unique_ptr<TouchField> field;
    std::atomic<int> framesWithMessageThreadHeld{0};
};
} // namespace

TEST_F (Scheduling, WithNothingChangingASecondOfTicksDrawsNoFrame)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    open (320, 200, stillLook());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 20000));
    ASSERT_TRUE (waitUntilQuiet());

    const auto before = frames();
    pump (1000.0);
    EXPECT_TRUE (field->isTimerRunning());
    EXPECT_LE (frames(), before + strayFrames);
    EXPECT_EQ (framesWithMessageThreadHeld.load(), 0);
}

TEST_F (Scheduling, ATouchDrawsFramesUntilItsAnimationEnds)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    open (320, 200, stillLook());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 20000));
    ASSERT_TRUE (waitUntilQuiet());

    const auto before = frames();
    touchThePad();

    // The touch, its trail fading and the pad's impact take several frames...
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return frames() >= before + 5; }, 30000));

    // ...and then the view rests again.
    EXPECT_TRUE (waitUntilQuiet());
    const auto after = frames();
    pump (500.0);
    EXPECT_LE (frames(), after + strayFrames);
    EXPECT_EQ (framesWithMessageThreadHeld.load(), 0);
}

TEST_F (Scheduling, AHiddenOrCoveredViewDrawsNone)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    open (320, 200, stillLook());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 20000));
    ASSERT_TRUE (waitUntilQuiet());

    // An opaque component over all of it: touches draw nothing.
    juce::Component cover;
    cover.setOpaque (true);
    window.addAndMakeVisible (cover);
    cover.setBounds (window.getLocalBounds());
    auto before = frames();
    touchThePad();
    pump (600.0);
    EXPECT_LE (frames(), before + strayFrames);

    // Uncovered, it draws what changed.
    window.removeChildComponent (&cover);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return frames() > before; }, 10000));
    ASSERT_TRUE (waitUntilQuiet());

    // Hidden: nothing either.
    field->setVisible (false);
    before = frames();
    touchThePad();
    pump (600.0);
    EXPECT_LE (frames(), before + strayFrames);
}

TEST_F (Scheduling, ComponentsOverTheFieldArePaintedIntoThePictureOnlyWhenTheyChange)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    open (320, 200, stillLook());
    RedSquare square;
    field->addAndMakeVisible (square);
    square.setBounds (200, 20, 40, 40);

    // What the render thread reads back after each frame. The renderer keeps
    // its callback until the fixture takes the field down, after this body's
    // locals are gone, so the callback holds what it writes to.
    struct Pixels
    {
        std::mutex lock;
        juce::uint8 centre[4] = {};
        juce::uint32 onThePad = 0;
    };
    const auto pixels = std::make_shared<Pixels>();
    auto& pixelLock = pixels->lock;
    auto& centre = pixels->centre;
    auto& onThePad = pixels->onThePad;
    field->getRenderer()->afterFrame = [pixels]
    {
        GLint viewport[4] = {};
        juce::gl::glGetIntegerv (juce::gl::GL_VIEWPORT, viewport);
        juce::uint8 rgba[4] = {};
        juce::gl::glReadPixels (220, viewport[3] - 1 - 40, 1, 1, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, rgba);
        juce::uint32 pad = 0;
        juce::gl::glReadPixels (80, viewport[3] - 1 - 80, 1, 1, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, &pad);
        const std::lock_guard<std::mutex> guard (pixels->lock);
        std::copy (rgba, rgba + 4, pixels->centre);
        pixels->onThePad = pad;
    };

    const auto red = [&]
    {
        const std::lock_guard<std::mutex> guard (pixelLock);
        return centre[0] > 200 && centre[1] < 40 && centre[2] < 40;
    };

    EXPECT_TRUE (vq_test::pumpUntil (red, 20000));
    ASSERT_TRUE (waitUntilQuiet());
    auto* overlay = field->getComponentOverlay();
    ASSERT_NE (overlay, nullptr);
    const auto paints = overlay->getPaintCount();

    // A pad's repaint changes nothing over the picture; the square's does.
    for (auto* widget : field->getStageWidgets())
        widget->repaint();

    pump (200.0);
    EXPECT_EQ (overlay->getPaintCount(), paints);

    square.repaint();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return overlay->getPaintCount() == paints + 1; }, 5000));

    // Moved away, the square leaves the field's own black. On a software
    // rasterizer that frame shows the kept picture again instead of drawing it.
    const auto kept = field->getRenderer()->getKeptPicturesShown();
    const auto padBefore = [&]
    {
        const std::lock_guard<std::mutex> guard (pixelLock);
        return onThePad;
    }();
    square.setTopLeftPosition (20, 140);
    EXPECT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const std::lock_guard<std::mutex> guard (pixelLock);
            return centre[0] < 40;
        },
        10000));

    if (field->getFramePacer().isSoftwareRasterizer())
    {
        EXPECT_GT (field->getRenderer()->getKeptPicturesShown(), kept);
    }

    const std::lock_guard<std::mutex> guard (pixelLock);
    EXPECT_EQ (onThePad, padBefore) << "the field under the components is the picture drawn before";
}

TEST_F (Scheduling, TwoSecondsOfTheLitLookNeverHoldTheMessageThread)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    // The lit look at the editor's size, kept drawing by a moving touch.
    open (1216, 704, gl::PadLightingSettings::fromJson());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 30000));

    // The start-up (shader builds, the first bake, the fades) is over once
    // frames are measured; a touch keeps them coming meanwhile.
    field->touchDown (0, {300.0f, 200.0f}, 1.0f, juce::Time::getCurrentTime());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return field->getFramePacer().getAverageCostMs() > 0.0; }, 120000));

    // A timer of one frame's tick: how late its calls come is how long the
    // message thread was kept from them.
    struct Lateness : juce::Timer
    {
        void timerCallback() override
        {
            const auto now = nowMs();

            if (last > 0.0)
                worst = std::max (worst, now - last - FramePacer::tickMs);

            last = now;
        }

        double last = 0.0, worst = 0.0;
    };

    // Two seconds of a moving touch: how much later the message thread's
    // timer came at worst than a thread that waits on nothing but the same
    // tick. A machine busy with other work keeps both from a processor alike;
    // only what held the message thread itself is left.
    int step = 0;
    int drawn = 0;
    const auto lateBeyondAnIdleThread = [&]
    {
        std::atomic<bool> measuring{true};
        double idleWorst = 0.0;
        std::thread idleThread (
            [&]
            {
                auto last = nowMs();

                while (measuring.load())
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds ((int)FramePacer::tickMs));
                    const auto now = nowMs();
                    idleWorst = std::max (idleWorst, now - last - FramePacer::tickMs);
                    last = now;
                }
            });

        Lateness lateness;
        const auto before = frames();
        const auto start = nowMs();
        lateness.startTimer ((int)FramePacer::tickMs);

        while (nowMs() - start < 2000.0)
        {
            const juce::Point<float> at (300.0f + (float)(step % 200), 200.0f + (float)(step % 50));
            field->touchMove (0, at, 1.0f, juce::Time::getCurrentTime());
            ++step;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        lateness.stopTimer();
        measuring = false;
        idleThread.join();
        drawn += frames() - before;
        std::cout << "[ INFO     ] " << frames() - before << " frames in 2 s on \""
                  << field->getRenderer()->getRendererName() << "\", frame cost "
                  << field->getFramePacer().getAverageCostMs() << " ms, interval "
                  << field->getFramePacer().getIntervalMs() << " ms; the worst timer lateness " << lateness.worst
                  << " ms, of an idle thread " << idleWorst << " ms" << std::endl;
        return lateness.worst - idleWorst;
    };

    // A frame's budget: the slowest interval the pacer gives a view. Frames
    // that held the thread would be late in every run; a single run can be
    // unlucky, so the best of three counts.
    auto best = lateBeyondAnIdleThread();

    for (int run = 1; run < 3 && best >= FramePacer::slowestIntervalMs; ++run)
        best = std::min (best, lateBeyondAnIdleThread());

    field->touchUp (0, {300.0f, 200.0f}, juce::Time::getCurrentTime());
    EXPECT_GT (drawn, 0);
    EXPECT_EQ (framesWithMessageThreadHeld.load(), 0);
    EXPECT_LT (best, FramePacer::slowestIntervalMs);
}

TEST_F (Scheduling, TakingTheViewOffReturnsWhileASlowFrameIsStillInFlight)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    open (320, 200, stillLook());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 20000));
    ASSERT_TRUE (waitUntilQuiet());

    // A frame made slow: it holds the render thread until let go (or, so that
    // a view that waits for it is still let go, after ten seconds).
    std::atomic<bool> inSlowFrame{false}, letGo{false};
    field->getRenderer()->afterFrame = [&]
    {
        inSlowFrame = true;
        const auto until = nowMs() + 10000.0;

        while (!letGo.load() && nowMs() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        inSlowFrame = false;
    };
    touchThePad();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return inSlowFrame.load(); }, 20000));

    field->detachGLRenderer();
    const auto returnedInFlight = inSlowFrame.load();
    EXPECT_TRUE (returnedInFlight) << "taking the view off waited for the frame in flight";
    EXPECT_FALSE (field->isGLChosen());

    // Its context goes once the frame is done, and it can come back.
    letGo = true;
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return field->getRenderer() == nullptr; }, 20000));
    field->attachGLRenderer();
    ASSERT_NE (field->getRenderer(), nullptr);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return frames() > 0; }, 20000));
}

TEST_F (Scheduling, ANewViewsWindowStaysOffTheScreenUntilItsFirstFrameIsDrawn)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    // Its first frame made slow: until it is drawn, the window would show
    // whatever lay under it.
    std::atomic<bool> inSlowFrame{false}, letGo{false};
    open (320, 200, stillLook());
    field->getRenderer()->afterFrame = [&]
    {
        inSlowFrame = true;
        const auto until = nowMs() + 10000.0;

        while (!letGo.load() && nowMs() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        inSlowFrame = false;
    };
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return inSlowFrame.load(); }, 30000));
    pump (100.0);

    const auto window = field->getRenderer()->getNativeWindow();
    ASSERT_TRUE (window.isKnown());
    EXPECT_FALSE (gl::isNativeGLWindowShown (window)) << "shown before its first frame was drawn";

    letGo = true;
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return gl::isNativeGLWindowShown (window); }, 20000));
    field->getRenderer()->afterFrame = nullptr;
}
