#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <mutex>
#include <optional>

namespace vq_touchfield
{
/** When a drawn picture changes by itself next, and whether only by motion
    that runs while nobody does anything (grain, drifting clouds, the sky,
    neon flicker, a swaying logo): such motion is what a software rasterizer
    slows down first. */
struct NextChange
{
    double inMs = 0.0;
    bool ambient = false;

    /** The sooner of two (an active change wins a tie); none when neither has one. */
    static std::optional<NextChange> sooner (std::optional<NextChange> a, std::optional<NextChange> b);
};

/** Decides, tick by tick, whether a GL view draws a frame: only when something
    it shows changed or an animation of it is due, never while the frame asked
    for last is still being drawn, and (on a software rasterizer) no more often
    than the frames' own cost allows. It also tells when the drawn look cannot be
    had at a usable rate on such a rasterizer.

    No GL and no clock of its own: the caller hands in milliseconds. `shouldRender`
    and `requestFrame` run on the message thread, `frameDone` on the render
    thread; one mutex guards the state they share, held only to read or write it. */
class FramePacer
{
public:
    /** The tick of the view's frame timer, and the fastest frame rate. */
    static constexpr double tickMs = 16.0;
    /** The slowest rate the pacer lowers a view to. */
    static constexpr double slowestIntervalMs = 160.0;
    /** A frame costing more than this, after the warm-up, counts against a usable rate. */
    static constexpr double unusableFrameMs = 100.0;
    /** The share of one processor that motion running while idle may take on a
        software rasterizer. */
    static constexpr double ambientShare = 0.08;
    /** Frames measured before the pacer judges the rate. */
    static constexpr int framesJudged = 20;
    /** A frame this slow says more than one that merely overran: a few in a
        row decide at once, rather than leaving a view seconds behind for a
        whole run of them. */
    static constexpr double grossFrameMs = 10.0 * unusableFrameMs;
    static constexpr int grossFramesJudged = 3;
    /** How long a frame asked for may stay unanswered before it is asked for again. */
    static constexpr double lostFrameMs = 1000.0;

    /** What a frame asked for has to draw. */
    enum class FrameKind
    {
        /** The whole picture. */
        whole,
        /** Only the components over the view changed: the last whole picture
            shown again under their new picture. */
        overlayOnly
    };

    /** Something shown changed: the next allowed tick draws a frame. */
    void requestFrame();

    /** Something the user did (a press): as requestFrame, but drawn as soon as
        no frame is in flight, without waiting for the frame interval. */
    void requestPromptFrame();

    /** Only the picture of the components over the view changed. On a software
        rasterizer that keeps its last whole picture, the next tick draws a frame
        that shows it again under them, without waiting for the frame interval
        (such a frame costs a copy); elsewhere the same as requestFrame. */
    void requestOverlayFrame();

    /** Called on each tick (and after a change): true when a frame is to be
        drawn now, which then counts as asked for. */
    bool shouldRender (double nowMs);

    /** A drawn frame: what it cost in milliseconds of the render thread
        (`costMs`) and of the whole process's processors (`cpuMs`, the
        rasterizer's own threads included), and when the picture changes by
        itself (nullopt: not until something changes). `measured` is false for
        frames that may not speak for the rate (shader builds, the first bake). */
    void frameDone (double nowMs, double costMs, double cpuMs, std::optional<NextChange> next, bool measured);

    /** Render thread, at the start of a frame: what the frame asked for last
        has to draw (whole for a frame the framework asked for on its own). */
    FrameKind takeFrameKind();

    /** A frame that only showed the last whole picture again under a new picture
        of the components: it ends the frame in flight and changes no measure. */
    void overlayFrameDone();

    /** Software rasterizers have their frame rate lowered when frames overrun. */
    void setSoftwareRasterizer (bool isSoftware);
    bool isSoftwareRasterizer() const;

    /** The time between two frames now. */
    double getIntervalMs() const;
    /** The smoothed cost of measured frames (0 before the first). */
    double getAverageCostMs() const;
    /** The time between two frames of idle motion now. */
    double getAmbientIntervalMs() const;
    /** True once the measured frames of a software rasterizer showed the look
        cannot be had at a usable rate; stays true. */
    bool isRateUnusable() const;

    /** True when no change waits to be drawn, no frame asked for is still being
        drawn and nothing shown changes by itself within `withinMs`: the view
        draws again only when something changes. */
    bool isResting (double nowMs, double withinMs) const;

    /** Forgets what was asked for and measured (a new context). */
    void reset();

    /** Whether a GL_RENDERER string names a software rasterizer (llvmpipe,
        softpipe, SwiftShader or one that says it is a software rasterizer). */
    static bool namesSoftwareRasterizer (const juce::String& rendererName);

    /** The interval that keeps a frame of that cost within its share of the
        render thread: whole ticks, at least one, at most the slowest rate. */
    static double intervalForCost (double costMs);

private:
    mutable std::mutex mutex;
    bool dirty = true;
    bool prompt = false;
    bool overlayDirty = false;
    FrameKind askedKind = FrameKind::whole;
    double wholeAskedAtMs = -1.0e9;
    bool inFlight = false;
    double askedAtMs = -1.0e9;
    double nextDueMs = std::numeric_limits<double>::infinity();
    bool software = false;
    double intervalMs = tickMs;
    double averageCostMs = 0.0;
    double averageCpuMs = 0.0;
    int measuredFrames = 0;
    int slowFrames = 0;
    int grossFramesInARow = 0;
    bool unusable = false;
};
} // namespace vq_touchfield
