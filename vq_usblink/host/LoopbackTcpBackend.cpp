/*
 * Polls for its one link about once a second: each pass asks the host whether the link is still
 * registered and, if not, tries to connect, wraps the socket in a stream and hands the new link to
 * the host. The host's answer is the only memory of the link; the loop keeps no reference itself.
 */
#include "vq_usblink/host/LoopbackTcpBackend.h"

#include "vq_usblink/stream/SocketStream.h"

#include <fcntl.h>

namespace vq_usblink
{

namespace
{
    constexpr int connectTimeoutMs = 500;
    constexpr int retryPeriodMs = 1000;
} // namespace

LoopbackTcpBackend::LoopbackTcpBackend (BackendContext contextToUse)
    : Backend ("usblink tcp", std::move (contextToUse))
{
}

// Stopping only in the base destructor would be too late: the object would no longer be a
// LoopbackTcpBackend while its run could still be executing.
LoopbackTcpBackend::~LoopbackTcpBackend() { stopThread (stopTimeoutMs); }

void LoopbackTcpBackend::run()
{
    const auto deviceKey = "127.0.0.1:" + juce::String (context.appPort);
    const auto label = "loopback TCP (" + deviceKey + ")";

    while (!threadShouldExit())
    {
        if (context.hasLink && context.hasLink (transport, deviceKey))
        {
            setStatusLines ({label, "  connected"});
        }
        else
        {
            auto socket = std::make_unique<juce::StreamingSocket>();

            if (socket->connect ("127.0.0.1", context.appPort, connectTimeoutMs))
            {
                auto stream = std::make_shared<SocketStream> (std::move (socket));

                if (const auto fd = stream->getDescriptor(); fd >= 0)
                {
                    // Blocking again: the link's reads wait in poll, its writes
                    // must not return early. Sends never raise SIGPIPE (they
                    // pass the flag that suppresses it), so no socket option
                    // is needed for that.
                    const auto flags = ::fcntl (fd, F_GETFL, 0);

                    // A failed read gives -1, which has every bit set and must not be written back
                    // as flags.
                    if (flags >= 0)
                        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
                }

                auto link = Link::create (stream, transport, deviceKey, context.identity, context.linkOptions, nullptr);

                if (context.onLink)
                    context.onLink (std::move (link));

                setStatusLines ({label, "  connected"});
            }
            else
            {
                setStatusLines ({label, "  nothing listening"});
            }
        }

        wait (retryPeriodMs);
    }
}

} // namespace vq_usblink
