#pragma once

#include <juce_core/juce_core.h>

/** Named timing scopes around editor actions the user waits for. They are
    written to the UI timing trace while it is on; while no trace exists
    nothing is written and a scope costs one call. Message thread. */
namespace klom::ui
{
/** One measured action: its label and when it began (0 while the trace is off). */
struct TimingScope
{
    juce::String label;
    double startMs = 0.0;
};

/** The trace's output stream, or nullptr while the trace is off. */
juce::OutputStream* timingScopeOpen();

/** A scope that begins now. */
TimingScope beginTimingScope (const juce::String& label);

/** Writes the scope's label and elapsed milliseconds to the trace when it is on. */
void timingScopeEnd (const TimingScope& scope);

/** Begins a scope on construction and ends it on destruction. */
class ScopedTiming
{
public:
    explicit ScopedTiming (const juce::String& label)
        : scope (beginTimingScope (label))
    {
    }
    ~ScopedTiming() { timingScopeEnd (scope); }

private:
    TimingScope scope;

    JUCE_DECLARE_NON_COPYABLE (ScopedTiming)
};
} // namespace klom::ui
