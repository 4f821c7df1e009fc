#pragma once

#include "platform/JoinableThread.h"
#include "vq_usblink/host/BackendContext.h"

#include <mutex>

namespace vq_usblink
{

/** A way to reach phones (the USB multiplexer, Android accessories, loopback
    TCP), run on a thread of its own, which stopping joins. */
class Backend : public platform::JoinableThread
{
public:
    /** How long stopping waits for the thread before it stops counting: it
        waits on, as the thread is never killed. */
    static constexpr int stopTimeoutMs = 4000;

    Backend (const juce::String& threadName, BackendContext context);

    /** Stops the thread first: a subclass's members must not go while its loop runs. */
    ~Backend() override;

    /** What the backend last said about itself: one line about the whole, then
        detail lines indented by two spaces. */
    juce::StringArray getStatusLines() const;

protected:
    void setStatusLines (juce::StringArray lines);

    const BackendContext context;

private:
    mutable std::mutex statusLock;
    juce::StringArray statusLines;
};

} // namespace vq_usblink
