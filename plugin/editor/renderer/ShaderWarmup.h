#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <utility>

/** Builds the light pass's programs once, when the editor opens, so that the
    playfield's first frame finds them cached. For now there is nothing to
    build: start finishes at once and tells onFinished. */
class ShaderWarmup : public juce::Component
{
public:
    ShaderWarmup() { setInterceptsMouseClicks (false, false); }

    std::function<void()> onFinished;

    void start()
    {
        finished = true;

        if (onFinished)
            onFinished();
    }

    bool isFinished() const noexcept { return finished.load(); }

    /** Programs compiled and programs to compile. */
    std::pair<int, int> progress() const noexcept { return {compiled.load(), toCompile.load()}; }

private:
    std::atomic<bool> finished{false};
    std::atomic<int> compiled{0};
    std::atomic<int> toCompile{0};
};
