/*
 * Provides the real clock: one stateless instance over JUCE's high-resolution counter, created on
 * first use and shared by all callers.
 */
#include "vq_usblink/clock/Clock.h"

#include <juce_core/juce_core.h>

namespace vq_usblink
{

namespace
{
    class SystemClock : public Clock
    {
    public:
        double nowMs() const override { return juce::Time::getMillisecondCounterHiRes(); }
    };
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace vq_usblink
