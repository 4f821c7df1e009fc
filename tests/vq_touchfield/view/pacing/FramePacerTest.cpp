#include "vq_touchfield/view/pacing/FramePacer.h"
#include "vq_touchfield/view/gl/PadAnimation.h"

#include <gtest/gtest.h>

#include <random>

using vq_touchfield::FramePacer;
using vq_touchfield::NextChange;

namespace
{
/** Ticks the pacer every 16 ms from `fromMs` for `ms`; the frames it asked for,
    each answered at once as costing `costMs` and changing next as `next` says. */
int framesOverTicks (FramePacer& pacer, double fromMs, double ms, double costMs, std::optional<NextChange> next)
{
    int frames = 0;

    for (double now = fromMs; now < fromMs + ms; now += FramePacer::tickMs)
    {
        if (!pacer.shouldRender (now))
            continue;

        ++frames;
        pacer.frameDone (now, costMs, costMs, next, true);
    }

    return frames;
}
} // namespace

TEST (FramePacer, AnIdleTickDrawsNothingAndAChangeOneFrame)
{
    FramePacer pacer;

    // The first tick draws the view once; then nothing changes for a second.
    EXPECT_EQ (framesOverTicks (pacer, 0.0, 1000.0, 2.0, std::nullopt), 1);
    EXPECT_EQ (framesOverTicks (pacer, 1000.0, 1000.0, 2.0, std::nullopt), 0);

    pacer.requestFrame();
    pacer.requestFrame();
    EXPECT_EQ (framesOverTicks (pacer, 2000.0, 1000.0, 2.0, std::nullopt), 1);
}

TEST (FramePacer, AnimationDrawsEveryTickUntilItEnds)
{
    FramePacer pacer;
    EXPECT_EQ (framesOverTicks (pacer, 0.0, 160.0, 2.0, NextChange{0.0, false}), 10);

    // Motion that changes the picture every 100 ms draws about ten frames a second.
    EXPECT_NEAR (framesOverTicks (pacer, 160.0, 1000.0, 2.0, NextChange{100.0, false}), 9, 1);

    pacer.frameDone (1200.0, 2.0, 2.0, std::nullopt, true);
    EXPECT_EQ (framesOverTicks (pacer, 1216.0, 1000.0, 2.0, std::nullopt), 0);
}

TEST (FramePacer, AFrameInFlightIsNotAskedForAgainUntilItIsLost)
{
    FramePacer pacer;
    ASSERT_TRUE (pacer.shouldRender (0.0));
    pacer.requestFrame();

    for (double now = 16.0; now < FramePacer::lostFrameMs; now += FramePacer::tickMs)
        EXPECT_FALSE (pacer.shouldRender (now)) << now;

    EXPECT_TRUE (pacer.shouldRender (FramePacer::lostFrameMs + 16.0));
}

TEST (FramePacer, RestsOnlyWithNothingAskedNothingInFlightAndNothingDueSoon)
{
    FramePacer pacer;
    EXPECT_FALSE (pacer.isResting (0.0, 1000.0)) << "a new view has its first picture to draw";

    ASSERT_TRUE (pacer.shouldRender (0.0));
    EXPECT_FALSE (pacer.isResting (0.0, 1000.0)) << "a frame in flight";

    pacer.frameDone (10.0, 2.0, 2.0, NextChange{500.0, false}, true);
    EXPECT_FALSE (pacer.isResting (10.0, 1000.0)) << "a change due within the second";
    EXPECT_TRUE (pacer.isResting (10.0, 100.0));

    pacer.frameDone (20.0, 2.0, 2.0, std::nullopt, true);
    EXPECT_TRUE (pacer.isResting (20.0, 1.0e9));

    pacer.requestOverlayFrame();
    EXPECT_FALSE (pacer.isResting (20.0, 1000.0)) << "the components' new picture waits";
}

TEST (FramePacer, SoftwareFramesThatOverrunLowerTheRate)
{
    struct Case
    {
        bool software;
        double costMs;
        double intervalMs;
    };

    for (const auto& c : {Case{false, 40.0, 16.0}, Case{true, 5.0, 16.0}, Case{true, 20.0, 32.0},
                          Case{true, 40.0, 64.0}, Case{true, 90.0, 144.0}, Case{true, 400.0, 160.0}})
    {
        FramePacer pacer;
        pacer.setSoftwareRasterizer (c.software);
        framesOverTicks (pacer, 0.0, 2000.0, c.costMs, NextChange{0.0, false});
        EXPECT_EQ (pacer.getIntervalMs(), c.intervalMs) << c.costMs;

        // At most one frame per interval.
        const auto frames = framesOverTicks (pacer, 2000.0, 1600.0, c.costMs, NextChange{0.0, false});
        EXPECT_LE (frames, (int)std::ceil (1600.0 / c.intervalMs)) << c.costMs;
        EXPECT_GE (frames, (int)(1600.0 / c.intervalMs) - 1) << c.costMs;
    }
}

TEST (FramePacer, OnSoftwareAChangeOfTheComponentsAloneShowsWithoutWaitingForTheInterval)
{
    using Kind = FramePacer::FrameKind;

    // Whole frames of 400 ms: one every 160 ms at most, and each in flight for a while.
    FramePacer pacer;
    pacer.setSoftwareRasterizer (true);
    framesOverTicks (pacer, 0.0, 2000.0, 400.0, std::nullopt);
    ASSERT_EQ (pacer.getIntervalMs(), FramePacer::slowestIntervalMs);
    pacer.takeFrameKind();

    // Right after a whole frame: the components' change alone is drawn at the next tick.
    pacer.requestOverlayFrame();
    ASSERT_TRUE (pacer.shouldRender (2016.0));
    EXPECT_EQ (pacer.takeFrameKind(), Kind::overlayOnly);
    EXPECT_EQ (pacer.takeFrameKind(), Kind::whole) << "taken once";

    // While it is in flight nothing else is asked for; done, it changed no measure.
    pacer.requestOverlayFrame();
    EXPECT_FALSE (pacer.shouldRender (2032.0));
    pacer.overlayFrameDone();
    EXPECT_EQ (pacer.getAverageCostMs(), 400.0);
    ASSERT_TRUE (pacer.shouldRender (2048.0));
    EXPECT_EQ (pacer.takeFrameKind(), Kind::overlayOnly);
    pacer.overlayFrameDone();

    // A whole frame due and allowed takes the components' change with it.
    pacer.requestFrame();
    pacer.requestOverlayFrame();
    ASSERT_TRUE (pacer.shouldRender (2200.0));
    EXPECT_EQ (pacer.takeFrameKind(), Kind::whole);
    pacer.frameDone (2200.0, 400.0, 400.0, std::nullopt, true);
    EXPECT_FALSE (pacer.shouldRender (2400.0));

    // On a GPU there is no kept picture: the change asks for a whole frame at the usual pace.
    FramePacer gpu;
    framesOverTicks (gpu, 0.0, 100.0, 2.0, std::nullopt);
    gpu.requestOverlayFrame();
    ASSERT_TRUE (gpu.shouldRender (200.0));
    EXPECT_EQ (gpu.takeFrameKind(), Kind::whole);
}

TEST (FramePacer, IdleMotionOnSoftwareKeepsToItsShareOfAProcessor)
{
    FramePacer pacer;
    pacer.setSoftwareRasterizer (true);

    // Frames of 20 ms of processor time: idle motion gets 8 % of one, a frame
    // every 250 ms; an active animation still draws every other tick.
    const auto idle = framesOverTicks (pacer, 0.0, 10000.0, 20.0, NextChange{0.0, true});
    EXPECT_NEAR (idle, 40, 2);
    EXPECT_NEAR (pacer.getAmbientIntervalMs(), 250.0, 1.0);
    pacer.requestFrame();
    EXPECT_NEAR (framesOverTicks (pacer, 10000.0, 1600.0, 20.0, NextChange{0.0, false}), 50, 2);

    FramePacer hardware;
    EXPECT_EQ (framesOverTicks (hardware, 0.0, 1600.0, 20.0, NextChange{0.0, true}), 100);
}

TEST (FramePacer, TheRateIsUnusableOnlyAfterARunOfSlowMeasuredFrames)
{
    struct Case
    {
        bool software;
        double costMs;
        bool measured;
        int frames;
        bool unusable;
    };

    for (const auto& c :
         {Case{true, 150.0, true, FramePacer::framesJudged, true},
          Case{true, 150.0, true, FramePacer::framesJudged - 1, false}, Case{true, 150.0, false, 100, false},
          Case{true, 60.0, true, 100, false}, Case{false, 400.0, true, 100, false},
          // Frames of seconds decide after a few.
          Case{true, 1500.0, true, FramePacer::grossFramesJudged, true},
          Case{true, 1500.0, true, FramePacer::grossFramesJudged - 1, false}, Case{true, 1500.0, false, 100, false},
          Case{false, 1500.0, true, 100, false}})
    {
        FramePacer pacer;
        pacer.setSoftwareRasterizer (c.software);

        for (int i = 0; i < c.frames; ++i)
            pacer.frameDone (i * 200.0, c.costMs, c.costMs, std::nullopt, c.measured);

        EXPECT_EQ (pacer.isRateUnusable(), c.unusable) << c.costMs << " " << c.frames;

        // Once chosen it stays, through a new context.
        pacer.reset();
        EXPECT_EQ (pacer.isRateUnusable(), c.unusable);
    }
}

TEST (FramePacer, SoftwareRasterizersAreKnownByTheirRendererString)
{
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"Apple Software Rasterizer", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
    };

    for (const auto& [name, software] : cases)
        EXPECT_EQ (FramePacer::namesSoftwareRasterizer (name), software) << name;
}

TEST (FramePacer, TheSoonerChangeWinsAndActiveWinsATie)
{
    using Next = std::optional<NextChange>;
    EXPECT_FALSE (NextChange::sooner (Next{}, Next{}).has_value());
    EXPECT_EQ (NextChange::sooner (Next{}, NextChange{5.0, true})->inMs, 5.0);
    EXPECT_EQ (NextChange::sooner (NextChange{7.0, false}, NextChange{5.0, true})->inMs, 5.0);
    EXPECT_TRUE (NextChange::sooner (NextChange{7.0, false}, NextChange{5.0, true})->ambient);
    EXPECT_FALSE (NextChange::sooner (NextChange{0.0, false}, NextChange{0.0, true})->ambient);
}

TEST (NeonFlicker, TheFlickerHoldsUntilItsNextChange)
{
    std::mt19937_64 random (7);

    for (int trial = 0; trial < 400; ++trial)
    {
        const auto seed = random();
        const auto t = std::uniform_real_distribution<double> (0.0, 900.0) (random);
        const auto next = vq_touchfield::neonNextChange (seed, t, 0.2f, 0.5f);
        ASSERT_TRUE (next.has_value());
        ASSERT_GT (*next, 0.0);
        ASSERT_LE (*next, 2.0 * 120.0);

        const auto now = vq_touchfield::neonFlicker (seed, t, 0.2f, 0.5f);

        for (int k = 1; k < 50; ++k)
            ASSERT_EQ (vq_touchfield::neonFlicker (seed, t + *next * k / 50.0 * 0.999, 0.2f, 0.5f), now)
                << seed << " " << t;
    }

    EXPECT_FALSE (vq_touchfield::neonNextChange (1, 3.0, 0.0f, 0.5f).has_value());
    EXPECT_FALSE (vq_touchfield::neonNextChange (1, 3.0, 0.2f, 0.0f).has_value());
}

TEST (FramePacer, APressIsDrawnOnceTheFrameInFlightIsDoneWithoutWaitingForTheInterval)
{
    FramePacer pacer;
    pacer.setSoftwareRasterizer (true);

    // Frames of 100 ms lower the pace to one every 160 ms.
    for (int i = 0; i < 5; ++i)
    {
        pacer.requestFrame();
        ASSERT_TRUE (pacer.shouldRender (i * 160.0));
        pacer.frameDone (i * 160.0 + 100.0, 100.0, 100.0, std::nullopt, true);
    }

    ASSERT_EQ (pacer.getIntervalMs(), 160.0);
    const auto lastAsked = 4 * 160.0;

    // A press while a frame is in flight waits for it...
    pacer.requestFrame();
    ASSERT_TRUE (pacer.shouldRender (lastAsked + 160.0));
    pacer.requestPromptFrame();
    EXPECT_FALSE (pacer.shouldRender (lastAsked + 176.0)) << "never over a frame in flight";
    pacer.frameDone (lastAsked + 260.0, 100.0, 100.0, std::nullopt, true);

    // ...and is drawn at the next tick after it, where a change waits for the interval.
    EXPECT_TRUE (pacer.shouldRender (lastAsked + 272.0));
    pacer.frameDone (lastAsked + 372.0, 100.0, 100.0, std::nullopt, true);
    pacer.requestFrame();
    EXPECT_FALSE (pacer.shouldRender (lastAsked + 384.0));
}
