#pragma once

namespace vq_networking
{

constexpr int defaultBroadcastPort = 17606;

/** The announce port that a value of VQ_NETWORKING_BROADCAST_PORT asks for:
    its leading whole number (blanks and a sign may come first, anything after
    the digits is ignored) when that is from 1 to 65535, otherwise the default.
    A null value (the variable is not set) gives the default. */
int broadcastPortFromEnvironmentValue (const char* value);

} // namespace vq_networking
