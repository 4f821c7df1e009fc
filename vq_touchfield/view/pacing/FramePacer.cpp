/*
 * Turns change requests and animation due times into a yes or no on each tick, with one mutex over
 * all state because two threads use it. Requests set flags; shouldRender consumes them, records
 * the kind of frame and marks it in flight; the render thread takes that kind and ends the frame
 * through frameDone or overlayFrameDone. On a software rasterizer, frameDone also feeds measured
 * costs back into the interval that shouldRender checks next.
 */
#include "vq_touchfield/view/pacing/FramePacer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vq_touchfield
{
std::optional<NextChange> NextChange::sooner (std::optional<NextChange> a, std::optional<NextChange> b)
{
    if (!a.has_value())
        return b;

    if (!b.has_value())
        return a;

    if (a->inMs != b->inMs)
        return a->inMs < b->inMs ? a : b;

    return NextChange{a->inMs, a->ambient && b->ambient};
}

void FramePacer::requestFrame()
{
    const std::lock_guard<std::mutex> guard (mutex);
    dirty = true;
}

void FramePacer::requestPromptFrame()
{
    const std::lock_guard<std::mutex> guard (mutex);
    dirty = true;
    // Set along with dirty, since prompt only waives the interval and does not by itself make a
    // frame wanted.
    prompt = true;
}

void FramePacer::requestOverlayFrame()
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (software)
        overlayDirty = true;
    else
        dirty = true;
}

bool FramePacer::shouldRender (double nowMs)
{
    const std::lock_guard<std::mutex> guard (mutex);

    // A frame asked for and not drawn yet is not asked for again: frames never
    // queue up behind a slow one. One that got lost is asked for again.
    if (inFlight && nowMs - askedAtMs < lostFrameMs)
        return false;

    // A millisecond of slack keeps a 16 ms timer that fires a little early on the tick.
    const auto wholeAllowed = prompt || nowMs - wholeAskedAtMs >= intervalMs - 1.0;
    const auto wholeWanted = dirty || nowMs >= nextDueMs;

    if (wholeAllowed && wholeWanted)
    {
        // A whole picture shows the components' newest picture as well.
        dirty = false;
        prompt = false;
        overlayDirty = false;
        askedKind = FrameKind::whole;
        wholeAskedAtMs = nowMs;
    }
    else if (overlayDirty)
    {
        // Also reached when a whole frame is wanted but its interval has not passed: dirty stays
        // set and wholeAskedAtMs is untouched, so the overlay frame does not delay the whole one.
        overlayDirty = false;
        askedKind = FrameKind::overlayOnly;
    }
    else
    {
        return false;
    }

    inFlight = true;
    askedAtMs = nowMs;
    return true;
}

FramePacer::FrameKind FramePacer::takeFrameKind()
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Reading resets the kind to whole, so a frame nobody asked for never reuses an old
    // overlayOnly.
    return std::exchange (askedKind, FrameKind::whole);
}

void FramePacer::overlayFrameDone()
{
    const std::lock_guard<std::mutex> guard (mutex);
    inFlight = false;
}

void FramePacer::frameDone (double nowMs, double costMs, double cpuMs, std::optional<NextChange> next, bool measured)
{
    const std::lock_guard<std::mutex> guard (mutex);
    inFlight = false;

    if (software && measured)
    {
        // The first measured frame seeds the average, so this must run before measuredFrames is
        // incremented. Later, an average of 20 ms and a cost of 70 ms give 16 + 14 = 30 ms, hence
        // an interval of 48 ms.
        averageCostMs = measuredFrames == 0 ? costMs : averageCostMs * 0.8 + costMs * 0.2;
        averageCpuMs = measuredFrames == 0 ? cpuMs : averageCpuMs * 0.8 + cpuMs * 0.2;
        intervalMs = intervalForCost (averageCostMs);
    }

    // Infinity leaves the next frame to requests alone. Ambient motion is stretched by its
    // processor cost: at 8 ms average, 8 / 0.08 puts it at least 100 ms away.
    if (!next.has_value())
        nextDueMs = std::numeric_limits<double>::infinity();
    else if (software && next->ambient)
        nextDueMs = nowMs + std::max (next->inMs, averageCpuMs / ambientShare);
    else
        nextDueMs = nowMs + std::max (0.0, next->inMs);

    if (!software || !measured)
        return;

    // The rate is judged on whole runs of frames, so one slow frame decides nothing.
    ++measuredFrames;

    if (costMs > unusableFrameMs)
        ++slowFrames;

    grossFramesInARow = costMs > grossFrameMs ? grossFramesInARow + 1 : 0;

    if (grossFramesInARow >= grossFramesJudged)
        unusable = true;

    if (measuredFrames % framesJudged == 0)
    {
        // More than half must be slow: 11 of 20 condemns the rate, 10 does not.
        if (slowFrames * 2 > framesJudged)
            unusable = true;

        slowFrames = 0;
    }
}

void FramePacer::setSoftwareRasterizer (bool isSoftware)
{
    const std::lock_guard<std::mutex> guard (mutex);
    software = isSoftware;

    // frameDone adjusts the interval only for software, so a lowered rate would otherwise stick.
    if (!software)
        intervalMs = tickMs;
}

bool FramePacer::isSoftwareRasterizer() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return software;
}

double FramePacer::getIntervalMs() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return intervalMs;
}

double FramePacer::getAverageCostMs() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return averageCostMs;
}

double FramePacer::getAmbientIntervalMs() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return software ? std::max (intervalMs, averageCpuMs / ambientShare) : intervalMs;
}

bool FramePacer::isRateUnusable() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return unusable;
}

bool FramePacer::isResting (double nowMs, double withinMs) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return !dirty && !overlayDirty && !inFlight && nextDueMs > nowMs + withinMs;
}

void FramePacer::reset()
{
    const std::lock_guard<std::mutex> guard (mutex);
    // A new context has drawn nothing yet, so its first tick must want a frame. The software and
    // unusable flags survive a reset.
    dirty = true;
    prompt = false;
    overlayDirty = false;
    askedKind = FrameKind::whole;
    inFlight = false;
    askedAtMs = -1.0e9;
    wholeAskedAtMs = -1.0e9;
    nextDueMs = std::numeric_limits<double>::infinity();
    intervalMs = tickMs;
    averageCostMs = 0.0;
    averageCpuMs = 0.0;
    measuredFrames = 0;
    slowFrames = 0;
    grossFramesInARow = 0;
}

bool FramePacer::namesSoftwareRasterizer (const juce::String& rendererName)
{
    for (const auto* name : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer"})
        if (rendererName.containsIgnoreCase (name))
            return true;

    return false;
}

double FramePacer::intervalForCost (double costMs)
{
    // The render thread draws at most two thirds of the time; the rest is the
    // message thread's and the rasterizer's other threads'.
    const auto wanted = std::max (costMs, 0.0) * 1.5;
    // The tiny subtraction keeps rounding noise from adding a tick to exact multiples: 32 ms wants
    // 48 ms, exactly 3 ticks. A cost of 11 ms wants 16.5 ms and gets 2 ticks, 32 ms.
    const auto ticks = std::ceil (wanted / tickMs - 1.0e-9);
    return std::clamp (ticks * tickMs, tickMs, slowestIntervalMs);
}
} // namespace vq_touchfield
