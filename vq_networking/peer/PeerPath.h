#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vq_networking
{

/** One way to reach a peer: the host it has on that way and how alive it is. */
struct PeerPath
{
    juce::String host;
    int64_t lastHeardMs = 0; // wall clock; 0 = never
    int64_t upSinceMs = 0;   // start of the current unbroken run of traffic
    bool usb = false;        // we reach the host through a local USB tethering interface
    bool viaUsb = false;     // the peer's greeting said its connection runs over USB

    bool isUsbPath() const noexcept { return usb || viaUsb; }
};

} // namespace vq_networking
