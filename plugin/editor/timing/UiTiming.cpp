#include "plugin/editor/timing/UiTiming.h"

namespace klom::ui
{
juce::OutputStream* timingScopeOpen()
{
    // The trace itself is not kept yet: every scope finds it off.
    return nullptr;
}

TimingScope beginTimingScope (const juce::String& label)
{
    return {label, timingScopeOpen() != nullptr ? juce::Time::getMillisecondCounterHiRes() : 0.0};
}

void timingScopeEnd (const TimingScope& scope)
{
    auto* trace = timingScopeOpen();

    if (trace == nullptr)
        return;

    *trace << scope.label << " " << juce::String (juce::Time::getMillisecondCounterHiRes() - scope.startMs, 3) << "\n";
    trace->flush();
}
} // namespace klom::ui
