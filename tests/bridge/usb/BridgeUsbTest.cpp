#include "bridge/MainComponent.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "bridge/FakeMidiPorts.h"
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/stream/SocketStream.h"

#include <gtest/gtest.h>

/* The bridge's USB path as the program runs it: its host with the real
   backends, a phone app listening on the loopback port of this test's private
   network. */

namespace
{
using namespace vq_test;

struct UsbBridgeHome
{
    TemporaryFolder home;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", home.folder.getFullPathName().toRawUTF8()};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8()};
    ScopedEnvironment usbmux{"USBMUXD_SOCKET_ADDRESS", (home / "no-usbmuxd").getFullPathName().toRawUTF8()};
    ScopedEnvironment recording{"VQ_MIDI_OUTPUT_FILE", (home / "recorded-midi.txt").getFullPathName().toRawUTF8()};
};

/** A phone app's end of the link: reads frames while the message loop turns. */
struct PhoneApp
{
    explicit PhoneApp (juce::StreamingSocket* accepted)
        : stream (std::make_shared<vq_usblink::SocketStream> (std::unique_ptr<juce::StreamingSocket> (accepted)))
    {
    }

    std::optional<vq_usblink::Frame> next (vq_usblink::FrameType wanted)
    {
        std::optional<vq_usblink::Frame> found;
        pumpUntil (
            [&]
            {
                while (!frames.empty())
                {
                    auto frame = frames.front();
                    frames.pop_front();

                    if (frame.type == wanted)
                    {
                        found = frame;
                        return true;
                    }
                }

                char buffer[4096];
                const auto count = stream->read (buffer, sizeof (buffer), 1);

                if (count < 0)
                    return true;

                parser.feed (buffer, (size_t)juce::jmax (0, count));
                return false;
            });
        return found;
    }

    /** True when the bridge's end of the connection is gone. */
    bool ended()
    {
        char buffer[4096];

        for (int i = 0; i < 400; ++i)
        {
            const auto count = stream->read (buffer, sizeof (buffer), 50);

            if (count < 0)
                return true;
        }

        return false;
    }

    std::shared_ptr<vq_usblink::SocketStream> stream;
    std::deque<vq_usblink::Frame> frames;
    vq_usblink::FrameParser parser{[this] (const vq_usblink::Frame& f) { frames.push_back (f); }};
};
} // namespace

TEST (BridgeUsb, LinksToThePhoneAppOnTheLoopbackPortAndClosesTheLinkWhenItGoes)
{
    UsbBridgeHome home;
    FakeMidiPorts ports;
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (17607, "127.0.0.1"));

    auto bridge = std::make_unique<MainComponent> (MainComponent::Services{"0.8.3", &ports, {}});
    PhoneApp phone (listener.waitForNextConnection());

    auto hello = phone.next (vq_usblink::FrameType::hello);
    ASSERT_TRUE (hello.has_value());
    const auto json = juce::JSON::parse (
        juce::String::fromUTF8 (static_cast<const char*> (hello->payload.getData()), (int)hello->payload.getSize()));
    EXPECT_EQ (json["name"].toString(), juce::SystemStats::getComputerName());
    EXPECT_EQ (json["platform"].toString(), "macOS");
    EXPECT_EQ (json["app"].toString(), "VANTORQUELL");
    EXPECT_EQ (json["appVersion"].toString(), "0.8.3");
    EXPECT_EQ ((int)json["protocol"], 1);
    EXPECT_TRUE (phone.next (vq_usblink::FrameType::heartbeat).has_value());

    // Shutting the bridge down stops the host while the relays still exist:
    // the link is closed by the time the component is gone.
    bridge.reset();
    EXPECT_TRUE (phone.ended());
}
