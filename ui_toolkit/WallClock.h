#pragma once

#include <juce_core/juce_core.h>

namespace klomui
{
/** Where the editor and the renderer read the calendar time: milliseconds
    since 1970-01-01 00:00 UTC, the system clock unless a test or a tool has
    moved it. Any thread. */
juce::int64 wallClockMs();

/** From now on the wall clock reads `ms`; when `running` it goes on from there
    at the system clock's pace, else it stands still at `ms`. */
void setWallClock (juce::int64 ms, bool running);

/** Back to the system clock. */
void resetWallClock();
} // namespace klomui
