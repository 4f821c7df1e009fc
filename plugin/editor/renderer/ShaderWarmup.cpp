/*
 * Runs the warm-up as a hand-over between two threads. start() attaches the context and arms a
 * timeout on the message thread; the GL thread builds the programs as soon as its context exists
 * and then posts an async update, which leads to finish(). The timer covers a context that does
 * not come. All endings meet in finish(), which must run on the message thread because it detaches
 * the context and stops the timer.
 */
#include "plugin/editor/renderer/ShaderWarmup.h"

#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"
#include "vq_touchfield/view/pacing/GLHandOver.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <iostream>

namespace
{
/** One flushed line on standard error: the warm-up's own trouble. */
void report (const juce::String& line) { std::cerr << line.toStdString() << std::endl; }

/** What the warm-up built goes to the diagnostics log with the light pass's
    own lines: it comes with every editor that opens. */
void logPassLine (const juce::String& text) { vq_networking::Diagnostics::log ("AnalyticLightPass: " + text); }

juce::String milliseconds (double ms) { return juce::String (ms, 1); }
} // namespace

// Clicks pass through to whatever lies beneath this component.
ShaderWarmup::ShaderWarmup() { setInterceptsMouseClicks (false, false); }

ShaderWarmup::~ShaderWarmup()
{
    stopTimer();
    cancelPendingUpdate();
    // The context calls back into this object as its renderer, so it is detached while the members
    // are still alive.
    context.detach();
    onFinished = nullptr;
    // A callback that finish() has queued but that has not run yet then finds a null reference.
    masterReference.clear();
}

void ShaderWarmup::start()
{
    if (started)
        return;

    started = true;

    if (openGLEnabled != nullptr && !openGLEnabled())
    {
        // Even with OpenGL off the owner still gets onFinished, as after a real warm-up.
        finish();
        return;
    }

    // JUCE wants the renderer and version set before attachTo(). No repainting is needed, since
    // the work happens in the context's creation callback.
    context.setRenderer (this);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (*this);
    startTimer (contextTimeoutMs);
}

void ShaderWarmup::newOpenGLContextCreated()
{
    // The builds hold the render thread every GL view shares.
    const vq_touchfield::GLHandOver::FrameScope inFlight;
    // Set before the builds, so that builds lasting longer than the timeout are not mistaken for a
    // missing context.
    contextArrived = true;
    warmPrograms (context);
    finished = true;
    // Detaching waits for the GL thread, so it cannot be done from here.
    triggerAsyncUpdate();
}

void ShaderWarmup::warmPrograms (juce::OpenGLContext& glContext)
{
    using namespace vq_touchfield::aldetail;

    if (!driverKeepsProgramBinaries())
    {
        report ("ShaderWarmup: this driver keeps no shader binaries, nothing to warm");
        return;
    }

    const auto& table = programs();
    int missing = 0;

    // A first pass over the files gives progress() its total before any build starts: with 5
    // programs and 2 files present it reads {0, 3}.
    for (const auto& row : table)
    {
        const auto file = shaderCacheFile (row.vertexSource(), row.fragmentSource());

        if (file == juce::File() || !file.existsAsFile())
            ++missing;
    }

    toCompile = missing;

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    int builtFromSource = 0;

    for (const auto& row : table)
    {
        const auto rowStartMs = juce::Time::getMillisecondCounterHiRes();
        bool fromCache = false;
        auto program = buildProgram (glContext, row.vertexSource(), row.fragmentSource(), fromCache);

        // The first failure ends the pass: later programs are not tried and no summary is logged,
        // but the warm-up still finishes normally.
        if (program == nullptr)
        {
            logPassLine ("warm-up: the " + juce::String (row.name) + " shader failed to build");
            return;
        }

        // Only the cache file is kept.
        program.reset();

        if (!fromCache)
        {
            logPassLine ("warm-up: " + juce::String (row.name) + " shader built in " +
                         milliseconds (juce::Time::getMillisecondCounterHiRes() - rowStartMs) + " ms");
            ++builtFromSource;
            ++compiled;
        }
    }

    auto summary = "warm-up: " + juce::String (builtFromSource) + " of " + juce::String ((int)table.size()) +
                   " shaders compiled, " + milliseconds (juce::Time::getMillisecondCounterHiRes() - startMs) + " ms";

    if (shaderCacheFolder() == juce::File())
        summary << " (no cache folder set)";

    logPassLine (summary);
}

void ShaderWarmup::handleAsyncUpdate() { finish(); }

void ShaderWarmup::timerCallback()
{
    // JUCE timers repeat, and this one is meant to fire once.
    stopTimer();

    // The builds are running or done, so their async update will end the warm-up.
    if (contextArrived)
        return;

    report ("ShaderWarmup: no OpenGL context after 4000 ms, not warming");
    finished = true;
    finish();
}

void ShaderWarmup::finish()
{
    // The timer, the async update and start() can each lead here, but onFinished must be queued
    // only once.
    if (finishCalled)
        return;

    finishCalled = true;
    finished = true;
    stopTimer();

    context.detach();
    setVisible (false);

    // Queued so that onFinished runs after this method has returned, which lets the owner delete
    // the warm-up inside it. If the object goes earlier, the weak reference turns the call into
    // nothing.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ShaderWarmup> (this)]
        {
            if (auto* warmup = weak.get(); warmup != nullptr && warmup->onFinished != nullptr)
                warmup->onFinished();
        });
}
