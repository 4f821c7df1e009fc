#include "ui_toolkit/TimeSource.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace klomui
{
namespace
{
    // Render and network threads of the touch field may read the time too.
    std::atomic<const TimeSource*> installed{nullptr};
} // namespace

double nowMs()
{
    if (const auto* source = installed.load (std::memory_order_acquire))
        return source->getMillisecondCounterHiRes();

    return juce::Time::getMillisecondCounterHiRes();
}

ScopedTimeSource::ScopedTimeSource (const TimeSource& source)
    : previous (installed.exchange (&source, std::memory_order_acq_rel))
{
}

ScopedTimeSource::~ScopedTimeSource() { installed.store (previous, std::memory_order_release); }
} // namespace klomui
