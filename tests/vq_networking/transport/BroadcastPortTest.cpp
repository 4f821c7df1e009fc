/*
 * Checks how the text of an environment variable becomes a broadcast port. A table of raw values
 * goes straight to the parser, so those cases do not depend on the environment the tests run in.
 * The Peer test then changes the real variable, to show that a port which has been read once stays
 * fixed.
 */
#include "vq_networking/transport/BroadcastPort.h"
#include "vq_networking/peer/Peer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace vq_networking
{
namespace
{

    struct PortCase
    {
        const char* value;
        int expected;
    };

    void PrintTo (const PortCase& c, std::ostream* os)
    {
        // Blanks are spelled out so that the test names stay readable.
        const auto shown = c.value != nullptr ? juce::String (c.value).replace ("\t", "<tab>").replace (" ", "<space>")
                                              : juce::String ("unset");
        *os << shown << " -> " << c.expected;
    }

    class BroadcastPortParsing : public testing::TestWithParam<PortCase>
    {
    };

    TEST_P (BroadcastPortParsing, TakesTheLeadingNumberWhenItIsAPort)
    {
        EXPECT_EQ (broadcastPortFromEnvironmentValue (GetParam().value), GetParam().expected)
            << "value: " << (GetParam().value != nullptr ? GetParam().value : "(unset)");
    }

    // A number from 1 to 65535 is taken after blanks and a plus sign, and reading stops at the
    // first character that is not a digit: "17700abc" gives 17700. With no such number at the
    // front, as in " x17700" or "65536", the result is 17606.
    INSTANTIATE_TEST_SUITE_P (Values, BroadcastPortParsing,
                              testing::Values (PortCase{nullptr, 17606}, PortCase{"", 17606}, PortCase{"0", 17606},
                                               PortCase{"65536", 17606}, PortCase{"-5", 17606}, PortCase{"-0", 17606},
                                               PortCase{"port", 17606}, PortCase{" x17700", 17606},
                                               PortCase{"99999999999999999999999", 17606}, PortCase{"17700", 17700},
                                               PortCase{"17700abc", 17700}, PortCase{"  +17700", 17700},
                                               PortCase{"\t17700 ", 17700}, PortCase{"1", 1}, PortCase{"65535", 65535},
                                               PortCase{"0017606.5", 17606}));

    TEST (PeerBroadcastPort, KeepsTheFirstValueForTheLifeOfTheProcess)
    {
        const auto first = Peer::getBroadcastPort();
        // The new value has to differ from the first one, or an unchanged result would prove
        // nothing. If the process started with 17700, 17701 is set instead.
        const auto other = first == 17700 ? "17701" : "17700";

        ASSERT_EQ (::setenv ("VQ_NETWORKING_BROADCAST_PORT", other, 1), 0);
        EXPECT_EQ (Peer::getBroadcastPort(), first);
    }

} // namespace
} // namespace vq_networking
