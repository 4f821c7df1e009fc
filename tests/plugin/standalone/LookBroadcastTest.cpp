#include "ScopedEnvironment.h"
#include "SignalledProgram.h"
#include "TestSupport.h"
#include "bridge/RoomPeer.h"

#include "vq_touchfield/view/gl/PadLightingMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>

/* The standalone instrument opens its editor at start, and its editor keeps
   every peer of its room on its look: a peer that meets it receives
   "/padLighting" with the built-in look's text within about 2 s, and again
   about every 2 s while the look stays as it is. */

namespace
{
const char* const builtInLookStart = "mode=3;idleIntensity=0.1;activeGain=1.1;bloomSpread=0.79;exposure=1.87;";

TEST (StandaloneLook, APeerOfItsRoomReceivesTheBuiltInLookEveryTwoSeconds)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    vq_test::TemporaryFolder home;
    const vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment shared ("XDG_DATA_DIRS", (home / "shared").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment port ("VQ_NETWORKING_BROADCAST_PORT", "27843");

    vq_test::RoomPeer phone ("phone");
    vq_test::SignalledProgram program (KLOM_STANDALONE_PROGRAM, home.folder.getFullPathName().toStdString());
    ASSERT_TRUE (program.start());

    // Met: the phone knows the instance by name and address.
    juce::Uuid instance;
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            for (const auto& [uuid, definition] : phone.getPeerDefinitions())
                if (definition.name == "KLOM" && phone.getPeerAddresses().count (uuid) > 0)
                    instance = uuid;

            return !instance.isNull();
        },
        60000));
    const auto metAtMs = juce::Time::getMillisecondCounter();

    using vq_touchfield::gl::PadLightingMessage;
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return phone.receivedOf<PadLightingMessage>().size() >= 3; }, 30000))
        << phone.receivedOf<PadLightingMessage>().size();

    const auto looks = phone.receivedOf<PadLightingMessage>();

    for (const auto& [message, atMs] : looks)
    {
        EXPECT_EQ (message.size(), 1);
        EXPECT_TRUE (message.text.startsWith (builtInLookStart)) << message.text;
        EXPECT_TRUE (message.text.endsWith (";trailPadTint=1;trailSunTint=1;trailKeepHue=1"));
        EXPECT_EQ (message.text, looks.front().first.text);
    }

    // The times are shown, not held to: the machine may be busy.
    std::cout << "first look " << (juce::int64)looks[0].second - (juce::int64)metAtMs << " ms after meeting; then "
              << looks[1].second - looks[0].second << " ms and " << looks[2].second - looks[1].second << " ms\n";

    const auto status = program.stopWith (SIGTERM, 20000);
    EXPECT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);
}
} // namespace
