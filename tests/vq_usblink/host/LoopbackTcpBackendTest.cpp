/*
 * Runs the real loopback backend against a listener in the test and follows it from no listener,
 * through a first connection, to a new one after the phone's side closes. The port is picked first
 * and left closed, so the backend's failed tries show in the status lines. AcceptedPhone then
 * reads what the host's link sends on each accepted connection.
 */
#include "vq_usblink/host/DefaultBackends.h"
#include "vq_usblink/host/Host.h"

#include "TestSupport.h"
#include "vq_usblink/link/FakePhone.h"
#include "vq_usblink/stream/SocketStream.h"

#include <gtest/gtest.h>

using namespace vq_usblink;

namespace
{
// Port 0 makes the system choose a port. The probe closes on return, which leaves that port
// without a listener, as the test needs at its start.
int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort();
}

Host::Options loopbackOnly (int port)
{
    Host::Options options;
    options.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
    options.appPort = port;
    options.useLoopbackTcp = true;
    options.link = {250, 3000, 0};
    return options;
}

/** Reads the link's frames on an accepted connection. */
struct AcceptedPhone
{
    // Takes ownership of the socket, which the listener's wait returns as a plain pointer.
    explicit AcceptedPhone (juce::StreamingSocket* accepted)
        : stream (std::make_shared<SocketStream> (std::unique_ptr<juce::StreamingSocket> (accepted)))
    {
    }

    // Returns a frame already queued without reading. Otherwise it reads in steps of at most 100
    // ms, so the 20 s limit is checked between them, and gives nothing when time runs out or the
    // stream ends. One read may bring several frames; the rest stay queued for later calls.
    std::optional<Frame> next()
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;

        while (frames.empty() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            char buffer[4096];
            const auto count = stream->read (buffer, sizeof (buffer), 100);

            if (count < 0)
                break;

            parser.feed (buffer, (size_t)juce::jmax (0, count));
        }

        if (frames.empty())
            return std::nullopt;

        auto frame = frames.front();
        frames.pop_front();
        return frame;
    }

    std::shared_ptr<SocketStream> stream;
    std::deque<Frame> frames;
    // The callback holds this, so the object must not be copied or moved.
    FrameParser parser{[this] (const Frame& f) { frames.push_back (f); }};
};
} // namespace

TEST (LoopbackTcpBackend, LinksToTheAppPortOnceAndAgainAfterTheLinkCloses)
{
    const auto port = freeLoopbackPort();
    Host host (loopbackOnly (port), makeDefaultBackendFactory());
    host.start();

    // The other backends are off, so the status lines are the loopback's alone.
    EXPECT_EQ (host.getNumBackends(), 1u);
    const auto label = "loopback TCP (127.0.0.1:" + juce::String (port) + ")";
    ASSERT_TRUE (vq_test::pumpUntil (
        [&] {
            return host.getStatusLines() == juce::StringArray{label, "  nothing listening"};
        }));

    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (port, "127.0.0.1"));

    AcceptedPhone first (listener.waitForNextConnection());
    auto hello = first.next();
    ASSERT_TRUE (hello.has_value());
    EXPECT_EQ (hello->type, FrameType::hello);
    // The hello's payload is the host's identity as JSON, in the form without the reply field.
    EXPECT_EQ (vq_test::textOf (hello->payload), host.getOptions().identity.toJson (false));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return host.getStatusLines() == juce::StringArray{label, "  connected"}; }));

    // One link: the backend checks every second and keeps it.
    ASSERT_EQ (host.getLinks().size(), 1u);
    EXPECT_EQ (host.getLinks()[0]->getInfo().transport, "tcp");
    EXPECT_EQ (host.getLinks()[0]->getInfo().deviceId, "127.0.0.1:" + juce::String (port));
    // Waits 2.5 s, long enough for at least two of the backend's checks. A result of 1 would mean
    // that another connection is waiting to be accepted.
    EXPECT_FALSE (listener.isConnected() && listener.waitUntilReady (true, 2500) == 1);
    EXPECT_EQ (host.getLinks().size(), 1u);

    // The phone app closes the connection: a new link comes about a second later.
    const auto closedAt = juce::Time::getMillisecondCounterHiRes();
    first.stream->close();
    AcceptedPhone second (listener.waitForNextConnection());
    const auto reconnectedAfter = juce::Time::getMillisecondCounterHiRes() - closedAt;
    ASSERT_TRUE (second.next().has_value());
    // The new connection can be accepted before the host has swapped its links, so this polls
    // until one open link is left.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const auto links = host.getLinks();
            return links.size() == 1 && !links[0]->isClosed();
        }));
    // A wide margin over the expected second, for loaded machines.
    EXPECT_LT (reconnectedAfter, 10000.0);

    host.stop();
    EXPECT_TRUE (host.getLinks().empty());
    EXPECT_EQ (host.getNumBackends(), 0u);
}
