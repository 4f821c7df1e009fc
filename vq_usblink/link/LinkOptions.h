#pragma once

namespace vq_usblink
{

/** Plain values copied into every link. */
struct LinkOptions
{
    /** Period of outgoing heartbeats; 0 or less sends none. */
    int heartbeatIntervalMs = 0;

    /** Once a hello came, close the link after this long without a byte; 0 or less never. */
    int closeAfterSilenceMs = 0;

    /** Once a hello came, report silence after this long; 0 or less runs no watcher. */
    int silentAfterMs = 0;
};

} // namespace vq_usblink
