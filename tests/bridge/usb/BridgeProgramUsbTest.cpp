#include "ScopedEnvironment.h"
#include "SignalledProgram.h"
#include "TestSupport.h"
#include "vq_networking/messages/Relay.h"
#include "vq_networking/peer/Peer.h"
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/link/Link.h"
#include "vq_usblink/stream/SocketStream.h"

#include <gtest/gtest.h>

#include <algorithm>

/* The bridge program as a user starts it, with nothing else set up, and a
   small phone app listening on the loopback port: the phone gets the bridge's
   hello and heartbeats, says hello and names itself, and is told the ports the
   bridge bound for it. */

namespace
{
using vq_usblink::FrameType;

struct PhoneApp
{
    std::shared_ptr<vq_usblink::SocketStream> stream;
    std::deque<vq_usblink::Frame> frames;
    vq_usblink::FrameParser parser{[this] (const vq_usblink::Frame& f) { frames.push_back (f); }};

    void send (FrameType type, const juce::MemoryBlock& payload)
    {
        const auto frame = vq_usblink::encodeFrame (type, payload.getData(), payload.getSize());
        stream->writeAll (frame.getData(), (int)frame.getSize());
    }

    /** Reads for up to the time; false when the bridge's end is gone. */
    bool readFor (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            char buffer[4096];
            const auto count = stream->read (buffer, sizeof (buffer), 20);

            if (count < 0)
                return false;

            parser.feed (buffer, (size_t)count);
        }

        return true;
    }

    /** Reads until a frame of the type has come, for up to 20 s; false when the
        bridge's end is gone or the time is up. */
    bool readUntilA (FrameType type)
    {
        const auto came = [&]
        { return std::any_of (frames.begin(), frames.end(), [&] (const auto& f) { return f.type == type; }); };
        const auto end = juce::Time::getMillisecondCounterHiRes() + 20000.0;

        while (!came())
            if (juce::Time::getMillisecondCounterHiRes() >= end || !readFor (20))
                return false;

        return true;
    }
};
} // namespace

TEST (BridgeProgramUsb, APhoneAppOnTheLoopbackPortIsLinkedAndToldItsPorts)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    vq_test::TemporaryFolder home;
    vq_test::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8());
    vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());

    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (17607, "127.0.0.1"));

    vq_test::SignalledProgram program (VQ_BRIDGE_PROGRAM, home.folder.getFullPathName().toStdString());
    ASSERT_TRUE (program.start());
    ASSERT_EQ (listener.waitUntilReady (true, 60000), 1) << "the bridge never connected";

    PhoneApp phone{std::make_shared<vq_usblink::SocketStream> (
                       std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())),
                   {}};

    // The bridge's hello first (queued before the link's threads start), then
    // its heartbeats; what the bridge relays may come before the first one.
    ASSERT_TRUE (phone.readUntilA (FrameType::heartbeat));
    EXPECT_EQ (phone.frames[0].type, FrameType::hello);
    const auto hello = juce::JSON::parse (juce::String::fromUTF8 (
        static_cast<const char*> (phone.frames[0].payload.getData()), (int)phone.frames[0].payload.getSize()));
    EXPECT_EQ (hello["platform"].toString(), "macOS");
    EXPECT_EQ (hello["app"].toString(), "VANTORQUELL");
    EXPECT_EQ (hello["appVersion"].toString(), "0.8.3");
    phone.frames.clear();

    const auto phoneHello =
        vq_usblink::Link::Identity{"test phone", "iOS", "Padwright", "2.0"}.toJson (false).toStdString();
    phone.send (FrameType::hello, juce::MemoryBlock (phoneHello.data(), phoneHello.size()));

    // The phone names itself until its relay has started and answers.
    const juce::Uuid uuid;
    std::optional<vq_networking::relay::Ports> ports;

    for (int attempt = 0; attempt < 200 && !ports.has_value(); ++attempt)
    {
        phone.send (FrameType::data, vq_networking::relay::encode (vq_networking::relay::PeerIdentity{uuid}));
        ASSERT_TRUE (phone.readFor (100));

        for (const auto& frame : phone.frames)
            if (frame.type == FrameType::data)
                if (auto record = vq_networking::relay::decode (frame.payload))
                    if (auto* answer = std::get_if<vq_networking::relay::Ports> (&*record))
                        ports = *answer;

        phone.frames.clear();
    }

    ASSERT_TRUE (ports.has_value());
    const auto announce = vq_networking::Peer::getBroadcastPort();
    EXPECT_GE (ports->udpPort, announce + 1);
    EXPECT_LE (ports->udpPort, announce + 255);
    EXPECT_GE (ports->tcpPort, announce + 1001);
    EXPECT_LE (ports->tcpPort, announce + 1255);

    // Asked to quit, the bridge closes the link and ends in order.
    const auto status = program.stopWith (SIGTERM, 20000);
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);
    EXPECT_FALSE (phone.readFor (2000));
}
