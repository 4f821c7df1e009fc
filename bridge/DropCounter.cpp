#include "bridge/DropCounter.h"

#include "vq_networking/diagnostics/Diagnostics.h"

DropCounter::DropCounter (juce::String whatToName)
    : what (std::move (whatToName))
{
}

void DropCounter::drop (juce::int64 nowMs)
{
    const auto total = ++count;
    auto last = lastLogMs.load();

    // Whoever moves the last log time forward writes the line; racing droppers lose the exchange.
    if (last != std::numeric_limits<juce::int64>::min() && nowMs - last < logIntervalMs)
        return;

    if (!lastLogMs.compare_exchange_strong (last, nowMs))
        return;

    if (vq_networking::Diagnostics::isEnabled())
        vq_networking::Diagnostics::log ("JitterBuffer: " + what + " is full, dropped the newest; " +
                                         juce::String (total) + " dropped so far");
}
