#include "vq_networking/GuardedBytes.h"
#include "vq_networking/sync/BoundedValueTreeReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

/* The smallest received trees that once made the reader look past the bytes it
   was given. Each input ends where an unreadable page begins, so that any such
   read crashes, in the framework's code too. */

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct TreeCase
{
    const char* name;
    Bytes input;
    bool valid;
    const char* value; // the property "p", when valid
};

std::ostream& operator<< (std::ostream& os, const TreeCase& c) { return os << c.name; }

class BoundedValueTreeReaderRegression : public testing::TestWithParam<TreeCase>
{
};

TEST_P (BoundedValueTreeReaderRegression, ReadsNothingPastTheInput)
{
    const auto& param = GetParam();
    const vq_networking::test::GuardedBytes input (param.input);
    ASSERT_TRUE (input.isValid());
    const auto tree = vq_networking::readBoundedValueTree (input.data(), input.getSize());
    ASSERT_EQ (tree.isValid(), param.valid);

    if (param.valid)
    {
        ASSERT_TRUE (tree.hasProperty ("p"));
        EXPECT_EQ (tree["p"].toString(), juce::String (param.value));
    }
}

// A tree "T" with one property "p" (type, property count 1, name), then the value.
Bytes treeWithOneProperty (const Bytes& value)
{
    Bytes bytes{'T', 0, 0x01, 0x01, 'p', 0};
    bytes.insert (bytes.end(), value.begin(), value.end());
    return bytes;
}

Bytes withNoChildren (Bytes bytes)
{
    bytes.push_back (0x00);
    return bytes;
}

// A string value of declared size 1 is its kind marker alone: an empty text
// whose range ends where the input does.
const Bytes markerOnly{0x01, 0x01, 0x05};
const Bytes terminatorOnly{0x01, 0x02, 0x05, 0x00};

INSTANTIATE_TEST_SUITE_P (
    Inputs, BoundedValueTreeReaderRegression,
    testing::Values (
        TreeCase{"emptyTextAtTheEnd", treeWithOneProperty (markerOnly), false, nullptr},
        TreeCase{"emptyTextBeforeTheChildCount", withNoChildren (treeWithOneProperty (markerOnly)), true, ""},
        TreeCase{"terminatorAtTheEnd", treeWithOneProperty (terminatorOnly), false, nullptr},
        TreeCase{"terminatorBeforeTheChildCount", withNoChildren (treeWithOneProperty (terminatorOnly)), true, ""},
        TreeCase{"emptyTypeAtTheEnd", Bytes{0x00}, false, nullptr}),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
