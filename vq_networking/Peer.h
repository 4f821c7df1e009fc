#pragma once

namespace vq_networking
{

class Peer
{
public:
    /** The UDP port on which every peer announces itself and listens for others. */
    static int getBroadcastPort();
};

} // namespace vq_networking
