/*
 * Checks that Address's less-than compares hosts as text and looks at the port only between equal
 * hosts. Each host is paired with each, itself included, and juce::String's own less-than gives
 * the expected answer.
 */
#include "vq_networking/messages/Address.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq_networking
{
namespace
{
    // Maps keyed by address keep the order the hosts' texts have as
    // juce::String: reports list them in it.
    TEST (Address, OrdersByHostAsTextThenByPort)
    {
        // Some entries are prefixes of others, and the last three hold characters of two, three
        // and four UTF-8 bytes, so a comparison by length or by number would disagree.
        const std::vector<juce::String> hosts{"",
                                              "10.0.0.2",
                                              "10.0.0.10",
                                              "198.18.0.1",
                                              "198.18.0.12",
                                              "198.18.0.1x",
                                              "host",
                                              "hostname",
                                              juce::String::fromUTF8 ("h\xc3\xa9te"),
                                              juce::String::fromUTF8 ("h\xe2\x82\xacte"),
                                              juce::String::fromUTF8 ("h\xf0\x9f\x8e\xb5te")};

        for (const auto& a : hosts)
        {
            for (const auto& b : hosts)
            {
                SCOPED_TRACE (a + " / " + b);
                EXPECT_EQ ((Address{a, 5} < Address{b, 5}), a < b);
                // A higher port on the left must not outweigh the host.
                EXPECT_EQ ((Address{a, 9} < Address{b, 1}), a < b);
                EXPECT_EQ ((Address{a, 1} < Address{b, 9}), a < b || a == b);
            }
        }
    }
} // namespace
} // namespace vq_networking
