/*
 * Runs the usbmux backend on its own thread against a fake daemon and checks what it sends, which
 * links it hands over and the status lines it shows. Two kinds of time are in play: waitFor polls
 * in real time for the backend's thread to catch up, while retry intervals are measured on a
 * SteppedClock that moves when a test advances it. A typical test accepts the Listen connection,
 * answers it, sends Attached or Detached packets down that same stream, and accepts a separate
 * connection for each Connect. The last test reaches the backend through Host and its default
 * factory instead.
 */
#include "FakeDaemon.h"
#include "vq_usblink/host/KeptLinks.h"

#include "vq_usblink/host/DefaultBackends.h"
#include "vq_usblink/host/Host.h"
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/usbmux/UsbmuxBackend.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vq_usblink;
using vq_test::FakeDaemon;

namespace
{
// Polls in real time, 2 ms apart, and returns false once the time is up. The condition is looked
// at before the deadline, so it is tested at least once. The long default costs nothing when a
// test passes, since the wait ends as soon as the condition holds.
template <typename Predicate>
bool waitFor (Predicate&& predicate, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!predicate())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

using Links = vq_test::KeptLinks;

/** Moves the clock on in steps of 50 ms until the condition holds (each
    step looked at for a while in real time); how far it was moved. */
template <typename Predicate>
double stepUntil (SteppedClock& clock, Predicate&& predicate)
{
    double stepped = 0;

    // The condition is tested before each step, so one that already holds returns 0. At most 400
    // steps of 50 ms are made, which is 20 seconds of clock time; the caller must then check the
    // condition itself, because the returned sum doesn't tell success from giving up.
    for (int i = 0; i < 400 && !predicate(); ++i)
    {
        clock.advance (50);
        stepped += 50;
    }

    return stepped;
}

/** Waits until the backend made `count` more passes over its devices. */
bool passesGo (const UsbmuxBackend& backend, int count)
{
    // Counted from the present number. A pass may be under way at the time of the call and may
    // have read the clock before a change, so tests ask for several passes to be sure that a later
    // one saw it.
    const auto target = backend.getNumPasses() + count;
    return waitFor ([&] { return backend.getNumPasses() >= target; });
}

juce::StringArray lines (std::initializer_list<const char*> texts)
{
    juce::StringArray result;

    for (auto* t : texts)
        result.add (t);

    return result;
}

/** A daemon that took the backend's Listen and answered it. */
std::shared_ptr<FdStream> acceptListen (FakeDaemon& daemon)
{
    auto listening = daemon.accept();

    if (listening == nullptr)
        return nullptr;

    // The answer carries tag 1, the tag of the backend's Listen packet. The request itself isn't
    // read here. Callers keep the returned stream, because device events are sent down it.
    FakeDaemon::send (*listening, FakeDaemon::result (0), 1);
    return listening;
}
} // namespace

// Walks through three states: no daemon, a daemon that takes the connection but never answers, and
// no daemon again. The first status needs no step of the clock, so the first attempt is made at
// once on start.
TEST (UsbmuxBackend, WithoutADaemonItRetriesEveryTwoSecondsAndStopsAtOnce)
{
    FakeDaemon daemon;
    Links links;
    auto clock = std::make_shared<SteppedClock>();
    UsbmuxBackend backend (links.context(), clock);
    EXPECT_EQ (backend.getThreadName(), "usbmux");
    backend.startThread();

    ASSERT_TRUE (waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd not reachable"}); }));

    daemon.startListening();
    std::shared_ptr<FdStream> listening;
    // The lambda both tests and stores: each step offers the backend 30 ms of real time to
    // connect, and the accepted stream stays in listening for the lines below.
    const auto stepped = stepUntil (*clock, [&] { return (listening = daemon.accept (30)) != nullptr; });
    ASSERT_NE (listening, nullptr);
    EXPECT_GE (stepped, 2000.0) << "the retry waits two seconds";

    // No answer to Listen; then the daemon is gone, and the backend sits in its
    // two-second wait on a clock that no longer moves: a stop still ends it.
    EXPECT_EQ (FakeDaemon::read (*listening)["MessageType"], juce::var ("Listen"));
    listening->close();
    daemon.stopListening();
    ASSERT_TRUE (waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd didn't answer Listen"}); }))
        << backend.getStatusLines().joinIntoString ("|");
    // The sum and the outcome are ignored here; the assertion that follows decides whether the
    // state was reached.
    stepUntil (*clock, [&]
               { return waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd not reachable"}); }, 30); });
    ASSERT_EQ (backend.getStatusLines(), lines ({"usbmuxd not reachable"}));
    // This limit is in real time. stopThread gives true when the thread ended by itself within it,
    // so a backend that slept until the stepped clock moved would fail here.
    EXPECT_TRUE (backend.stopThread (20000));
    EXPECT_FALSE (backend.isThreadRunning());
}

TEST (UsbmuxBackend, ListensAndDescribesEveryDevice)
{
    FakeDaemon daemon;
    daemon.startListening();
    Links links;
    auto clock = std::make_shared<SteppedClock>();
    UsbmuxBackend backend (links.context(), clock);
    backend.startThread();

    auto listening = daemon.accept();
    ASSERT_NE (listening, nullptr);

    // The Listen packet, byte for byte.
    juce::MemoryBlock got (4096);
    // The expected bytes come from the same encoder the backend uses, so this checks the choice of
    // message and tag 1. The layout of a packet is checked in the packet tests.
    const auto expected = usbmux::encodePacket (usbmux::makeRequest ("Listen"), 1);
    int have = 0;

    // A stream read may deliver just part of the packet, so the loop collects until the expected
    // size is there. It never asks for more than what is still due, which keeps it within the
    // buffer.
    while (have < (int)expected.getSize())
    {
        const auto n =
            listening->read (static_cast<char*> (got.getData()) + have, (int)expected.getSize() - have, 20000);
        ASSERT_GT (n, 0);
        have += n;
    }

    got.setSize ((size_t)have);
    EXPECT_EQ (got, expected);

    FakeDaemon::send (*listening, FakeDaemon::result (0), 1);
    ASSERT_TRUE (waitFor (
        [&] {
            return backend.getStatusLines() == lines ({"usbmux: listening", "  no iOS device plugged in"});
        }));

    // Every Connect now finds no daemon: the devices keep a status of their own.
    daemon.stopListening();
    // Sent in the order 7, 3, 5 but shown as 3, 5, 7: the lines are sorted by device number, not
    // by arrival. The device whose connection type is Network is listed and ignored.
    FakeDaemon::send (*listening, FakeDaemon::attached (7, "serial7", "USB"));
    FakeDaemon::send (*listening, FakeDaemon::attached (3, "serial3", "USB"));
    FakeDaemon::send (*listening, FakeDaemon::attached (5, "serial5", "Network"));

    ASSERT_TRUE (waitFor (
        [&]
        {
            return backend.getStatusLines() ==
                   lines ({"usbmux: listening", "  iOS device serial3 (#3): usbmuxd not reachable",
                           "  iOS device serial5 (#5): ignored (Network)",
                           "  iOS device serial7 (#7): usbmuxd not reachable"});
        }))
        << backend.getStatusLines().joinIntoString ("|");

    // A repeated Attached replaces the record; Detached of an unknown device does nothing.
    FakeDaemon::send (*listening, FakeDaemon::attached (5, "serial5b", "Wi-Fi"));
    // Packets on one stream arrive in order, so once the removal of device 7 shows below, this one
    // has been handled as well, and the list proves that it changed nothing.
    FakeDaemon::send (*listening, FakeDaemon::detached (42));
    ASSERT_TRUE (waitFor (
        [&]
        {
            return backend.getStatusLines() ==
                   lines ({"usbmux: listening", "  iOS device serial3 (#3): usbmuxd not reachable",
                           "  iOS device serial5b (#5): ignored (Wi-Fi)",
                           "  iOS device serial7 (#7): usbmuxd not reachable"});
        }))
        << backend.getStatusLines().joinIntoString ("|");

    FakeDaemon::send (*listening, FakeDaemon::detached (7));
    ASSERT_TRUE (waitFor (
        [&]
        {
            return backend.getStatusLines() ==
                   lines ({"usbmux: listening", "  iOS device serial3 (#3): usbmuxd not reachable",
                           "  iOS device serial5b (#5): ignored (Wi-Fi)"});
        }))
        << backend.getStatusLines().joinIntoString ("|");

    // Losing the Listen connection clears the devices: a single status line is left, without the
    // ones for 3 and 5.
    listening->close();
    ASSERT_TRUE (waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd connection lost"}); }));
    EXPECT_TRUE (links.all().empty());
    backend.stopThread (20000);
}

// Two ways for Listen to fail: a result other than 0, whose text is shown, and a packet that is no
// result at all.
TEST (UsbmuxBackend, ListenThatIsRefusedOrUnansweredIsShown)
{
    FakeDaemon daemon;
    daemon.startListening();
    Links links;
    auto clock = std::make_shared<SteppedClock>();
    UsbmuxBackend backend (links.context(), clock);
    backend.startThread();

    auto first = daemon.accept();
    ASSERT_NE (first, nullptr);
    FakeDaemon::read (*first);
    FakeDaemon::send (*first, FakeDaemon::result (6), 1);
    ASSERT_TRUE (
        waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd refused Listen: bad protocol version"}); }));

    // Listening again only after a second.
    std::shared_ptr<FdStream> second;
    const auto stepped = stepUntil (*clock, [&] { return (second = daemon.accept (30)) != nullptr; });
    ASSERT_NE (second, nullptr);
    EXPECT_GE (stepped, 1000.0);
    FakeDaemon::read (*second);
    // An Attached packet in place of the result counts as no answer, even with the right tag 1,
    // and its device isn't listed.
    FakeDaemon::send (*second, FakeDaemon::attached (1, "x", "USB"), 1);
    ASSERT_TRUE (waitFor ([&] { return backend.getStatusLines() == lines ({"usbmuxd didn't answer Listen"}); }))
        << backend.getStatusLines().joinIntoString ("|");
    backend.stopThread (20000);
}

TEST (UsbmuxBackend, ARefusedConnectIsRetriedOnceASecondThenTheLinkRuns)
{
    FakeDaemon daemon;
    daemon.startListening();
    Links links;
    auto clock = std::make_shared<SteppedClock>();
    UsbmuxBackend backend (links.context (17607), clock);
    backend.startThread();

    auto listening = acceptListen (daemon);
    ASSERT_NE (listening, nullptr);
    FakeDaemon::send (*listening, FakeDaemon::attached (3, "phone3", "USB"));

    // The app does not listen yet.
    {
        auto connection = daemon.accept();
        ASSERT_NE (connection, nullptr);
        const auto request = FakeDaemon::read (*connection);
        EXPECT_EQ (request["MessageType"], juce::var ("Connect"));
        EXPECT_EQ ((int)request["DeviceID"], 3);
        // The port goes out with its two bytes swapped, in network order: 17607 is 0x44C7, swapped
        // 0xC744, which is 51012.
        EXPECT_EQ ((int)request["PortNumber"], 51012);
        // Connect packets carry tag 2, while Listen carries 1. Result 3 is the refusal that the
        // status line below spells out.
        FakeDaemon::send (*connection, FakeDaemon::result (3), 2);
    }

    ASSERT_TRUE (waitFor (
        [&]
        {
            return backend.getStatusLines() ==
                   lines ({"usbmux: listening", "  iOS device phone3 (#3): connection refused (app not running?)"});
        }));

    // The clock hasn't moved since the refusal, so these passes must not connect. 999 ms more
    // still isn't enough, and the last single millisecond makes 1000, which pins the interval from
    // both sides.
    ASSERT_TRUE (passesGo (backend, 3));
    EXPECT_FALSE (daemon.hasPendingConnection());
    clock->advance (999);
    ASSERT_TRUE (passesGo (backend, 3));
    EXPECT_FALSE (daemon.hasPendingConnection()) << "not before a second passed";
    clock->advance (1);

    // Now the app answers: the daemon's connection becomes the link.
    auto phone = daemon.accept();
    ASSERT_NE (phone, nullptr);
    EXPECT_EQ (FakeDaemon::read (*phone)["MessageType"], juce::var ("Connect"));
    FakeDaemon::send (*phone, FakeDaemon::result (0), 2);

    std::optional<Frame> hello;
    // After the daemon's result the same stream carries link frames. The parser may get them in
    // pieces or with others around, so it keeps state between reads and the callback picks out the
    // hello.
    FrameParser parser (
        [&] (const Frame& frame)
        {
            if (frame.type == FrameType::hello)
                hello = frame;
        });
    ASSERT_TRUE (waitFor (
        [&]
        {
            char buffer[4096];
            // The 10 ms limit hands control back to waitFor, so its deadline holds even when
            // nothing arrives.
            const auto n = phone->read (buffer, sizeof (buffer), 10);

            if (n > 0)
                parser.feed (buffer, (size_t)n);

            return hello.has_value();
        }));
    const auto helloText =
        juce::String::fromUTF8 (static_cast<const char*> (hello->payload.getData()), (int)hello->payload.getSize());
    // The quotes are part of the search, so the name must stand as a whole quoted string and not
    // as part of a longer word.
    EXPECT_TRUE (helloText.contains ("\"studio\"")) << helloText;

    // The link's own thread sends the hello before the backend hands the link
    // over, so the hello can arrive first.
    ASSERT_TRUE (waitFor ([&] { return !links.all().empty(); }));
    ASSERT_EQ (links.all().size(), 1u);
    EXPECT_EQ (links.all()[0]->getInfo().transport, "usbmux");
    EXPECT_EQ (links.all()[0]->getInfo().deviceId, "phone3");
    ASSERT_TRUE (waitFor (
        [&] {
            return backend.getStatusLines() == lines ({"usbmux: listening", "  iOS device phone3 (#3): connected"});
        }));

    // No second Connect while the link lives.
    clock->advance (5000);
    ASSERT_TRUE (passesGo (backend, 3));
    EXPECT_FALSE (daemon.hasPendingConnection());

    // The app goes: the next pass connects again.
    phone->close();
    ASSERT_TRUE (waitFor ([&] { return links.all()[0]->isClosed(); }));
    // The clock isn't moved between the close and this connection; the 5000 ms added above already
    // lie behind the last Connect.
    auto again = daemon.accept();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ ((int)FakeDaemon::read (*again)["DeviceID"], 3);
    backend.stopThread (20000);
}

TEST (UsbmuxBackend, AConnectWithoutAnAnswerIsShown)
{
    FakeDaemon daemon;
    daemon.startListening();
    Links links;
    auto clock = std::make_shared<SteppedClock>();
    UsbmuxBackend backend (links.context(), clock);
    backend.startThread();

    auto listening = acceptListen (daemon);
    ASSERT_NE (listening, nullptr);
    FakeDaemon::send (*listening, FakeDaemon::attached (4, "quiet", "USB"));
    auto connection = daemon.accept();
    ASSERT_NE (connection, nullptr);
    FakeDaemon::read (*connection);
    // The request is read first, so the backend sees its Connect delivered and then the stream
    // ended with no result. The device stays listed with this text as its own status, and
    // listening goes on.
    connection->close();

    ASSERT_TRUE (waitFor (
        [&]
        {
            return backend.getStatusLines() ==
                   lines ({"usbmux: listening", "  iOS device quiet (#4): Connect: no answer from usbmuxd"});
        }));
    backend.stopThread (20000);
}

// No stepped clock is passed in here, so the test sticks to states that are reached without
// waiting out a retry interval.
TEST (UsbmuxBackend, TheHostsFactoryMakesItWhenEnabled)
{
    FakeDaemon daemon;
    daemon.startListening();

    Host::Options options;
    options.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
    options.appPort = 17607;
    options.useUsbmux = true;
    Host host (options, makeDefaultBackendFactory());
    host.start();
    // Exactly one backend shows that the factory made this one and no other from these options.
    // After stop the count must be back to 0.
    ASSERT_EQ (host.getNumBackends(), 1u);

    auto listening = acceptListen (daemon);
    ASSERT_NE (listening, nullptr);
    ASSERT_TRUE (waitFor (
        [&] {
            return host.getStatusLines() == lines ({"usbmux: listening", "  no iOS device plugged in"});
        }));
    host.stop();
    EXPECT_EQ (host.getNumBackends(), 0u);
}
