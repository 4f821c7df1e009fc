#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/BroadcastPort.h"

#include <cstdlib>

namespace vq_networking
{

int Peer::getBroadcastPort()
{
    // Read once: every socket of the process must agree on the port even if the
    // environment changes while it runs.
    static const int port = broadcastPortFromEnvironmentValue (std::getenv ("VQ_NETWORKING_BROADCAST_PORT"));
    return port;
}

} // namespace vq_networking
