#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>

namespace vq_touchfield
{
/** Puts GL views on and takes them off the render thread without the message
    thread ever waiting for a frame in flight.

    Every GL view of the process is drawn by the framework's one render thread,
    and taking a context off it waits until the frame it is drawing is done,
    whichever view that frame is of: on a software rasterizer that is up to
    seconds. So a step that takes a context off runs only once no frame is in
    flight, and the steps asked for after it wait for it, in order; while any
    step waits, the views start no new frame, so the one in flight is the last.

    One per process while any view holds it, as the render thread is. Message
    thread, apart from FrameScope, which the render thread holds over each
    frame. */
class GLHandOver : private juce::Timer
{
public:
    ~GLHandOver() override;

    /** Runs `step` now when nothing waits (and, for one that takes a context
        off the render thread, no frame is in flight), else after those asked
        for before it. */
    void run (std::function<void()> step, bool takesContextOff);

    /** True while steps wait: views hold their frames back meanwhile. */
    bool isWaiting() const noexcept { return !steps.empty(); }

    /** Whether the render thread is drawing a frame (or making a context) now. */
    static bool isFrameInFlight() noexcept;

    /** Held by the render thread while it draws a frame or makes a context. */
    struct FrameScope
    {
        FrameScope() noexcept;
        ~FrameScope() noexcept;
    };

private:
    struct Step
    {
        std::function<void()> run;
        bool takesContextOff = false;
    };

    void runDue();
    void timerCallback() override { runDue(); }

    std::deque<Step> steps;
    bool running = false;
};
} // namespace vq_touchfield
