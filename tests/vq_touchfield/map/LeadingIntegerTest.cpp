#include "vq_touchfield/map/LeadingInteger.h"

#include <gtest/gtest.h>

#include <vector>

using vq_touchfield::leadingIntegerOf;
using vq_touchfield::LeadingIntegerRule;

// One reader for the numbers at the start of texts from peers, with the rule
// of each place named: node attributes read as atoi, address segments as the
// framework's getIntValue.
TEST (LeadingInteger, EachRuleReadsTheNumberAtTheStart)
{
    struct Case
    {
        const char* text;
        int likeAtoi;
        int likeGetIntValue;
    };

    const std::vector<Case> cases{
        {"62", 62, 62},
        {"  -7", -7, -7},
        {"+5x", 5, 0},
        {"x5", 0, 0},
        {"", 0, 0},
        {"\t\n12 3", 12, 12},
        {"-", 0, 0},
        {"--3", 0, 0},
        {"007", 7, 7},
        {"2147483647", 2147483647, 2147483647},
        {"99999999999", 2147483647, 2147483647},
        {"-2147483648", -2147483647 - 1, -2147483647 - 1},
        {"-99999999999", -2147483647 - 1, -2147483647 - 1},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (leadingIntegerOf (c.text, LeadingIntegerRule::likeAtoi), c.likeAtoi) << c.text;
        EXPECT_EQ (leadingIntegerOf (c.text, LeadingIntegerRule::likeGetIntValue), c.likeGetIntValue) << c.text;
    }
}
