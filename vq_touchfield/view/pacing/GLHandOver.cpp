#include "vq_touchfield/view/pacing/GLHandOver.h"

namespace vq_touchfield
{
namespace
{
    std::atomic<int> framesInFlight{0};

    /** How often waiting steps look whether the frame in flight is done. */
    constexpr int pollMs = 4;
} // namespace

GLHandOver::~GLHandOver() { stopTimer(); }

void GLHandOver::run (std::function<void()> step, bool takesContextOff)
{
    steps.push_back ({std::move (step), takesContextOff});
    runDue();
}

void GLHandOver::runDue()
{
    // A step may ask for another: it runs after the ones already waiting.
    if (running)
        return;

    running = true;

    while (!steps.empty())
    {
        if (steps.front().takesContextOff && isFrameInFlight())
        {
            if (!isTimerRunning())
                startTimer (pollMs);

            running = false;
            return;
        }

        auto step = std::move (steps.front());
        steps.pop_front();

        if (step.run != nullptr)
            step.run();
    }

    stopTimer();
    running = false;
}

bool GLHandOver::isFrameInFlight() noexcept { return framesInFlight.load() > 0; }

GLHandOver::FrameScope::FrameScope() noexcept { ++framesInFlight; }

GLHandOver::FrameScope::~FrameScope() noexcept { --framesInFlight; }
} // namespace vq_touchfield
