/*
 * Tries a real-time start first and falls back to an ordinary one at the highest priority, for
 * either kind of thread.
 */
#include "platform/ThreadStarting.h"

namespace platform
{

bool startRealtimeThread (juce::Thread& thread, int realtimePriority)
{
    juce::Thread::RealtimeOptions options;
    // Requests outside the range are clamped: 15 becomes 10, -1 becomes 0.
    options.priority = juce::jlimit (0, 10, realtimePriority);

    if (thread.startRealtimeThread (options))
        return true;

    return thread.startThread (juce::Thread::Priority::highest);
}

bool startRealtimeThread (JoinableThread& thread, int realtimePriority)
{
    if (thread.startRealtimeThread (realtimePriority))
        return true;

    return thread.startThread (juce::Thread::Priority::highest);
}

} // namespace platform
