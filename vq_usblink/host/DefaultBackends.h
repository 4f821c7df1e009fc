#pragma once

#include "vq_usblink/host/Host.h"

namespace vq_usblink
{

/** The backends a host runs in the program: the usbmux, Android accessory and
    loopback TCP backends, as the options enable them. */
Host::BackendFactory makeDefaultBackendFactory();

} // namespace vq_usblink
