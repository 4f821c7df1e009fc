/*
 * Checks how comma-separated `cuts` texts are split into numbers or instrument ids, either as
 * written or reduced to distinct entries in order of first appearance.
 */
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/placement/InstrumentPlacement.h"

#include <gtest/gtest.h>

#include <vector>

using klom::cuts::ListEntries;

// The sampler, the kit's edits and the instrument chokes read `cuts` texts
// through one reader; each names the entries it keeps.
TEST (CutLists, OneReaderWithTheRuleOfEachList)
{
    struct Case
    {
        const char* text;
        std::vector<int> asWritten;
        std::vector<int> distinctIds;
    };

    // Blank pieces vanish, text without digits reads as 0, and numbers too large for an int stop
    // at its limits. The distinct form also drops negatives and repeats, so "3,1,3,-2,,x" leaves
    // 3, 1, 0, and "05,5" is one entry.
    const std::vector<Case> cases{
        {"", {}, {}},
        {" 3, ,x,7 ", {3, 0, 7}, {3, 0, 7}},
        {"5,5,-2", {5, 5, -2}, {5}},
        {" 3,1,3,-2,,x", {3, 1, 3, -2, 0}, {3, 1, 0}},
        {"12abc, +7 ,99999999999", {12, 7, 2147483647}, {12, 7, 2147483647}},
        {"-99999999999,05,5", {-2147483647 - 1, 5, 5}, {5}},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (klom::cuts::readList (c.text, ListEntries::asWritten), c.asWritten) << c.text;
        EXPECT_EQ (klom::cuts::readList (c.text, ListEntries::distinctIds), c.distinctIds) << c.text;
        EXPECT_EQ (klom::cuts::parseList (c.text), c.distinctIds) << c.text;
    }
}

TEST (CutLists, PiecesOfAnInstrumentsList)
{
    EXPECT_EQ (klom::cuts::listPieces (" a ,, b,a , c", ListEntries::asWritten),
               juce::StringArray ("a", "b", "a", "c"));
    EXPECT_EQ (klom::cuts::listPieces (" a ,, b,a , c", ListEntries::distinctIds), juce::StringArray ("a", "b", "c"));
    // splitCuts follows the distinct rule: the second inst_2 is dropped despite its leading blank.
    EXPECT_EQ (klom::splitCuts ("inst_2,inst_10, inst_2"), juce::StringArray ("inst_2", "inst_10"));
}
