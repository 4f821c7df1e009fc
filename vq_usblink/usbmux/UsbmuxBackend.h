#pragma once

#include "vq_usblink/clock/Clock.h"
#include "vq_usblink/host/Backend.h"

#include <atomic>
#include <map>

namespace vq_usblink
{

/** Reaches iOS devices on a cable through the USB multiplexing daemon: keeps
    one listening connection to learn which devices are attached, and for
    every cable device without a live link asks the daemon, on a second
    connection, to connect it to the phone app's port; that connection then
    carries the device's link. */
class UsbmuxBackend : public Backend
{
public:
    struct AttachedDevice
    {
        int deviceId = 0;
        juce::String serialNumber;
        juce::String connectionType;
        int productId = 0;
        double nextAttemptMs = 0;
        juce::String status;
    };

    /** The clock times the retries and the devices' attempts. */
    explicit UsbmuxBackend (BackendContext context, std::shared_ptr<Clock> clock = Clock::system());
    ~UsbmuxBackend() override;

    void run() override;

    /** Rebuilds the status lines: the header, then one line per device in
        ascending device number, or "no iOS device plugged in". */
    void publishStatus (const juce::String& header);

    /** How many passes over the devices were made; lets a test know a pass
        happened without waiting on time. */
    int getNumPasses() const noexcept { return passes.load(); }

    /** The transport word of its links. */
    static inline const juce::String transport{"usbmux"};

private:
    void listenOnce();
    void handleEvent (const juce::var& message);
    void serveDevices();
    void connectDevice (AttachedDevice& device);

    /** Waits on the clock; a stop request ends the wait at once. */
    void pauseFor (double ms);

    const std::shared_ptr<Clock> clock;
    std::map<int, AttachedDevice> devices;
    std::atomic<int> passes{0};
};

} // namespace vq_usblink
