/*
 * Starts the real bridge program as a child process and plays the usbmux daemon on the sockets it
 * opens. The first connection is the event channel: Listen is answered there, then the attach is
 * announced. That makes the bridge open a second one, which asks for the phone's port and, once
 * accepted, carries link frames instead of daemon messages.
 */
#include "ScopedEnvironment.h"
#include "SignalledProgram.h"
#include "TestSupport.h"
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/usbmux/FakeDaemon.h"

#include <gtest/gtest.h>

/* The bridge program as a user starts it, with USBMUXD_SOCKET_ADDRESS naming a
   daemon of the test's own: the bridge listens there for devices, names itself
   by its executable, and connects an attached phone to the app's port; the
   daemon's connection then carries the link. */

TEST (BridgeProgramUsbmux, TalksToTheDaemonItIsToldOfAndLinksAnAttachedPhone)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    vq_test::TemporaryFolder home;
    // Set before the program starts, since a child takes its environment at launch.
    vq_test::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8());
    vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());

    vq_test::FakeDaemon daemon;
    daemon.startListening();

    vq_test::SignalledProgram program (VQ_BRIDGE_PROGRAM, home.folder.getFullPathName().toStdString());
    ASSERT_TRUE (program.start());

    auto listening = daemon.accept (60000);
    ASSERT_NE (listening, nullptr) << "the bridge never asked the daemon";
    const auto listen = vq_test::FakeDaemon::read (*listening);
    EXPECT_EQ (listen["MessageType"], juce::var ("Listen"));
    EXPECT_EQ (listen["ProgName"], juce::var ("VANTORQUELL"));
    EXPECT_EQ (listen["ClientVersionString"], juce::var ("vq_usblink"));
    vq_test::FakeDaemon::send (*listening, vq_test::FakeDaemon::result (0), 1);
    vq_test::FakeDaemon::send (*listening, vq_test::FakeDaemon::attached (5, "ios-serial", "USB"));

    auto phone = daemon.accept (20000);
    ASSERT_NE (phone, nullptr);
    const auto connect = vq_test::FakeDaemon::read (*phone);
    EXPECT_EQ (connect["MessageType"], juce::var ("Connect"));
    EXPECT_EQ ((int)connect["DeviceID"], 5);
    // This is 17607 in network byte order, read as a little-endian number: 0x44C7 with its bytes
    // swapped is 0xC744, or 51012.
    EXPECT_EQ ((int)connect["PortNumber"], 51012);
    vq_test::FakeDaemon::send (*phone, vq_test::FakeDaemon::result (0), 2);

    std::optional<vq_usblink::Frame> hello;
    // A read may end in the middle of a frame or hold several, so the parser collects bytes and
    // calls back for a whole frame.
    vq_usblink::FrameParser parser (
        [&] (const vq_usblink::Frame& frame)
        {
            if (frame.type == vq_usblink::FrameType::hello)
                hello = frame;
        });
    const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;

    while (!hello && juce::Time::getMillisecondCounterHiRes() < end)
    {
        char buffer[4096];
        const auto count = phone->read (buffer, sizeof (buffer), 50);
        // A count of 0 only means that nothing came within the wait; a negative one means the
        // connection is gone.
        ASSERT_GE (count, 0);
        parser.feed (buffer, (size_t)count);
    }

    ASSERT_TRUE (hello.has_value());
    const auto identity = juce::JSON::parse (
        juce::String::fromUTF8 (static_cast<const char*> (hello->payload.getData()), (int)hello->payload.getSize()));
    EXPECT_EQ (identity["app"].toString(), "VANTORQUELL");

    const auto status = program.stopWith (SIGTERM, 20000);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);
}
