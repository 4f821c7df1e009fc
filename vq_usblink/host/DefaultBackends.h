#pragma once

#include "vq_usblink/host/Host.h"

namespace vq_usblink
{

/** The backends a host runs in the program: for now the loopback TCP backend,
    whatever else the options enable. */
Host::BackendFactory makeDefaultBackendFactory();

} // namespace vq_usblink
