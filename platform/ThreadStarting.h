#pragma once

#include "platform/JoinableThread.h"

#include <juce_core/juce_core.h>

namespace platform
{

/** Starts a thread with real-time priority (0 to 10) when the process may, and
    otherwise as the highest ordinary priority, so a caller never ends up with a
    thread that did not start just because it lacks real-time rights.
    Returns false only when no thread could be started at all. */
bool startRealtimeThread (juce::Thread& thread, int realtimePriority);
bool startRealtimeThread (JoinableThread& thread, int realtimePriority);

} // namespace platform
