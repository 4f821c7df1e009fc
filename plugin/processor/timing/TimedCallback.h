#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace klom
{
/** A timer that calls a function object on the message thread. Stops itself
    before its function goes away. */
class TimedCallback final : private juce::Timer
{
public:
    explicit TimedCallback (std::function<void()> callbackToUse = {})
        : callback (std::move (callbackToUse))
    {
    }
    ~TimedCallback() override { stopTimer(); }

    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;
    using juce::Timer::startTimer;
    using juce::Timer::stopTimer;

    std::function<void()> callback;

private:
    void timerCallback() override
    {
        if (callback)
            callback();
    }

    JUCE_DECLARE_NON_COPYABLE (TimedCallback)
};
} // namespace klom
