#pragma once

#include "vq_usblink/host/Host.h"

/** The bridge's USB host options: its identity in every link's hello, the
    phone app's port, all three backends, and the accessory strings the phone
    app's filter expects. */
vq_usblink::Host::Options makeBridgeUsbOptions();
