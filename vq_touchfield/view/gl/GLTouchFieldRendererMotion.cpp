#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <algorithm>
#include <cmath>

/* When the picture changes by itself, worked out after each frame so that the
   field draws the next one only then; and which GL the context runs on. */
namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    /** How long after its trigger a pad's impact, flash, shake or bump can still move. */
    constexpr double padMotionSeconds = 2.0;

    /** The rates of the slow motion of the lit look. */
    constexpr double fogStepMs = 50.0;
    constexpr double cloudStepMs = 100.0;
    constexpr double skyClockStepMs = 1000.0;

    /** Seconds since a time of the wrapped 1000 s frame clock, as the pad
        program counts them. */
    double secondsSince (float then, float now)
    {
        if (then < 0.0f)
            return 1.0e9;

        auto age = (double)now - (double)then;

        if (age < 0.0)
            age += 1000.0;

        return age;
    }

    bool padMoves (const PadRenderItem& item, float nowSeconds)
    {
        const auto& state = item.state;

        if (item.level > 0.0f || state.glow > 0.0f)
            return true;

        for (const auto then : {state.trailTime, state.impactTime, state.edgeFlashTime, state.shakeFlashTime})
            if (secondsSince (then, nowSeconds) < padMotionSeconds)
                return true;

        return false;
    }

    std::optional<NextChange> ambientIn (double ms) { return NextChange{ms, true}; }
} // namespace

std::optional<NextChange> GLTouchFieldRenderer::nextChange (double nowMs, TouchField::GLStage* stage) const
{
    const std::optional<NextChange> now = NextChange{0.0, false};
    const auto nowSeconds = clockSecondsOf (nowMs);
    const auto& look = frameLookNow;

    if (!liveTouches.empty() || trailStepped || !glows.empty() ||
        neonStartupRunning (nowMs * 0.001 - neonStartSeconds, field.renderScale) ||
        (litFrame && lightPass != nullptr && lightPass->isSettling()))
        return now;

    for (const auto& item : items)
        if (padMoves (item, nowSeconds))
            return now;

    std::optional<NextChange> next;

    if (stage != nullptr)
        next = stage->nextChange (nowMs * 0.001);

    // The tubes' flicker: the next step of a burst or the next burst.
    const auto depth = juce::jlimit (0.0f, 1.0f, look.neonDepth);

    for (const auto& item : items)
        if (const auto seconds = neonNextChange (item.neonSeed, nowSeconds, depth, std::max (look.neonRate, 0.0f)))
            next = NextChange::sooner (next, ambientIn (*seconds * 1000.0));

    if (litFrame && lightPass != nullptr && lightPass->hasTargets())
    {
        if (look.grainAmount > 0.0f && look.grainSpeed > 0.0f)
        {
            // The grain moves in whole steps of its own clock.
            const auto stepsPerSecond = std::clamp ((double)look.grainSpeed, 0.0, 1.0) * 60.0;
            const auto position = nowMs * 0.001 * stepsPerSecond;
            next = NextChange::sooner (next,
                                       ambientIn ((std::floor (position) + 1.0 - position) / stepsPerSecond * 1000.0));
        }

        if (look.fogAmount > 0.0f && look.fogSpeed > 0.0f)
            next = NextChange::sooner (next, ambientIn (fogStepMs));

        if (look.alCloudCover > 0.0f && look.alCloudDarkness > 0.0f && look.alSunIntensity > 0.0f &&
            look.alCloudSpeed > 0.0f)
            next = NextChange::sooner (next, ambientIn (cloudStepMs));

        if (look.alSunFromClock != 0 && look.mode == 3)
            next = NextChange::sooner (next, ambientIn (skyClockStepMs));
    }

    // The frame clock wraps every 1000 s; a frame then starts the timings afresh.
    return NextChange::sooner (next, ambientIn ((1000.0 - nowSeconds) * 1000.0));
}

void GLTouchFieldRenderer::noteRenderer()
{
    const auto* text = glGetString (GL_RENDERER);
    const juce::String name (text != nullptr ? juce::String::fromUTF8 ((const char*)text) : juce::String());
    const auto software = FramePacer::namesSoftwareRasterizer (name);

    {
        const juce::SpinLock::ScopedLockType sl (rendererNameLock);

        if (rendererName == name)
            return;

        rendererName = name;
    }

    field.framePacer.setSoftwareRasterizer (software);
    vq_networking::Diagnostics::log ("Touch field: OpenGL renderer \"" + name + "\"; " +
                                     (software ? "a software rasterizer: frames only on change, their rate "
                                                 "lowered when they overrun, idle motion kept to a small share "
                                                 "of one processor"
                                               : "frames only on change, at up to 60 per second"));
}

juce::String GLTouchFieldRenderer::getRendererName() const
{
    const juce::SpinLock::ScopedLockType sl (rendererNameLock);
    return rendererName;
}
} // namespace vq_touchfield

#endif
