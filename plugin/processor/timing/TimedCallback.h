#pragma once

#include "vq_networking/timing/SharedTimer.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace klom
{
/** A timer that calls a function object on the message thread. Stops itself
    before its function goes away. */
class TimedCallback final : private vq_networking::SharedTimer
{
public:
    explicit TimedCallback (std::function<void()> callbackToUse = {})
        : callback (std::move (callbackToUse))
    {
    }
    ~TimedCallback() override { stopTimer(); }

    using vq_networking::SharedTimer::getTimerInterval;
    using vq_networking::SharedTimer::isTimerRunning;
    using vq_networking::SharedTimer::startTimer;
    using vq_networking::SharedTimer::stopTimer;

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
