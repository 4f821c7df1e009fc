#include "bridge/usb/BridgeUsbOptions.h"

#ifndef VQ_ACCESSORY_URI
#error "VQ_ACCESSORY_URI is a build setting of the bridge"
#endif

vq_usblink::Host::Options makeBridgeUsbOptions()
{
    vq_usblink::Host::Options options;
    // Phones may read the platform word, and they know the bridge by "macOS".
    options.identity = {juce::SystemStats::getComputerName(), "macOS", "VANTORQUELL", "0.8.3"};
    options.appPort = 17607;
    options.useUsbmux = true;
    options.useAoa = true;
    options.useLoopbackTcp = true;
    options.link = {250, 3000, 0};
    options.accessory = {"VANTORQUELL", "Padwright", "VANTORQUELL USB link", "1", VQ_ACCESSORY_URI, "0"};
    return options;
}
