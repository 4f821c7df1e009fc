/*
 * Ends a thread by request only: it raises the exit flag, wakes the thread and joins it once a
 * wait has succeeded.
 */
#include "plugin/model/library/ThreadStopping.h"

#include "vq_networking/diagnostics/Diagnostics.h"

namespace klom
{
bool stopThreadWithoutForce (platform::JoinableThread& thread, int timeoutMs)
{
    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (timeoutMs))
    {
        thread.join();
        return true;
    }

    if (vq_networking::Diagnostics::isEnabled())
        vq_networking::Diagnostics::log ("Thread \"" + thread.getThreadName() + "\" did not end within " +
                                         juce::String (timeoutMs) + " ms; waiting for it");

    // Each pass wakes the thread again, in case it has gone back to waiting.
    while (!thread.waitForThreadToExit (1000))
        thread.notify();

    thread.join();
    return false;
}
} // namespace klom
