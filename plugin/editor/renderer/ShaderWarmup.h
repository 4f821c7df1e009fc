#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <utility>

/** Builds the light pass's programs once, in an OpenGL context of its own, as
    soon as the editor opens, so that every program's binary is in the shader
    cache before the playfield's renderer asks for it: the renderer then loads
    binaries instead of compiling.

    A 1 x 1 component that the editor shows at its top-left corner while the
    warm-up works; it never draws. Its context's thread runs the builds; the
    rest runs on the message thread. The warm-up ends by one of four roads: all
    programs built, one failing, a driver without program binaries, or no
    context within 4000 ms. */
class ShaderWarmup : public juce::Component, public juce::OpenGLRenderer, public juce::AsyncUpdater, public juce::Timer
{
public:
    ShaderWarmup();
    ~ShaderWarmup() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override {}
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Starts the warm-up; only the first call acts. Message thread. */
    void start();

    /** Ends the warm-up: detaches the context, hides the component and then
        tells onFinished asynchronously. Only the first call acts. */
    void finish();

    /** Builds every program of the light pass's table on the current context,
        keeping nothing but the cache files, and counts them; the GL thread's
        work between the context's arrival and the end. */
    void warmPrograms (juce::OpenGLContext& glContext);

    bool isFinished() const noexcept { return finished.load(); }

    /** Programs built from source so far, and programs that had no cache file
        when the warm-up began. */
    std::pair<int, int> progress() const noexcept { return {compiled.load(), toCompile.load()}; }

    /** Called on the message thread once the warm-up has ended; set by the editor. */
    std::function<void()> onFinished;

    /** Whether the plug-in's display setting lets OpenGL run; on when unset. */
    std::function<bool()> openGLEnabled;

    static constexpr int contextTimeoutMs = 4000;

    juce::OpenGLContext context;

private:
    bool started = false;
    bool finishCalled = false;
    std::atomic<bool> finished{false};
    std::atomic<bool> contextArrived{false};
    std::atomic<int> toCompile{0};
    std::atomic<int> compiled{0};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShaderWarmup)
    JUCE_DECLARE_NON_COPYABLE (ShaderWarmup)
};
