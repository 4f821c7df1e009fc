// Kept out of the probe's other sources: Xlib's macros clash with the
// framework's and the project's names, so only this file sees them.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "../ProbeWindowEvents.h"

namespace vq_probe
{
bool handleSentWindowEvents (juce::ComponentPeer& peer, int timeoutMs)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return true;

    const auto window = (::Window)peer.getNativeHandle();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        // Every event the display made before this reply is then in the
        // connection's queue...
        XSync (display, False);

        // ...where the framework reads it only once the connection has more
        // to read: a message to the window, which the framework ignores.
        XEvent nudge{};
        nudge.xclient.type = ClientMessage;
        nudge.xclient.window = window;
        nudge.xclient.message_type = XInternAtom (display, "VQ_PROBE_NUDGE", False);
        nudge.xclient.format = 32;
        XSendEvent (display, window, False, NoEventMask, &nudge);
        XFlush (display);
    }

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);

    for (;;)
    {
        int queued = 0;

        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = XEventsQueued (display, QueuedAlready);
        }

        // The framework takes the queue's events one after another on this
        // thread, so an empty queue means each of them has been handled.
        if (queued == 0)
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
} // namespace vq_probe
