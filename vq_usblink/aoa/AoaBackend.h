#pragma once

#include "vq_usblink/aoa/AccessoryStrings.h"
#include "vq_usblink/aoa/AoaSwitchSchedule.h"
#include "vq_usblink/aoa/UsbApi.h"
#include "vq_usblink/clock/Clock.h"
#include "vq_usblink/host/Backend.h"

#include <map>
#include <set>

namespace vq_usblink
{

/** Reaches Android phones on a cable: every half second it lists the USB
    devices, asks each plausible phone to switch into accessory mode (a few
    times, seconds apart), and opens the bulk pipes of every accessory-mode
    device as the stream of a new link. */
class AoaBackend : public Backend
{
public:
    using AccessoryStrings = vq_usblink::AccessoryStrings;
    using Usb = UsbContext;

    AoaBackend (BackendContext context, AccessoryStrings strings, std::shared_ptr<UsbApi> api = UsbApi::makeLibusb(),
                std::shared_ptr<Clock> clock = Clock::system());
    ~AoaBackend() override;

    void run() override;

    /** One pass over the USB devices. */
    void scan();

    /** Rebuilds the status lines from the last scan. */
    void publishStatus();

    const juce::String& getHeader() const noexcept { return header; }

    /** The transport word of its links. */
    static inline const juce::String transport{"aoa"};

    static constexpr int scanPeriodMs = 500;
    static constexpr int switchSpacingMs = 3000;
    static constexpr int openSpacingMs = 2000;

private:
    void switchSteps (UsbApi& api, UsbApi::Device device, const juce::String& key, const juce::String& vendorProduct);
    void accessorySteps (UsbApi& api, UsbApi::Device device, const juce::String& key);
    void pauseFor (double ms);

    const AccessoryStrings accessoryStrings;
    std::shared_ptr<Usb> usb;
    juce::String header;
    AoaSwitchSchedule schedule;
    std::map<juce::String, double> nextOpenTimes;
    std::map<juce::String, juce::String> deviceStatuses;
    juce::StringArray deviceLines;
    juce::String libusbError;
    const std::shared_ptr<Clock> clock;
};

} // namespace vq_usblink
