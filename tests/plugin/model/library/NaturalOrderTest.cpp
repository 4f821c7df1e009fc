/*
 * Compares klom::NaturalKey with a table of fixed pairs and with JUCE's own natural comparison on
 * random strings. The table checks both orders against the same expected sign, so a disagreement
 * shows which side moved.
 */
#include "plugin/model/library/NaturalOrder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Comparison results are only meaningful by sign, so they are reduced to -1, 0 or 1 before being
// compared.
int sign (int v) { return (v > 0) - (v < 0); }

int frameworkOrder (const juce::String& a, const juce::String& b)
{
    // Case is folded beforehand, so the case-sensitive comparison finds "KICK" and "kick" equal.
    return sign (a.toLowerCase().compareNatural (b.toLowerCase(), true));
}
} // namespace

TEST (NaturalKey, SortsNumbersByValueAndIgnoresCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };

    // Equal values still have an order: "Kick 007" sorts before "Kick 7". A name sorts before its
    // own extension, and a blank before an underscore.
    for (const auto& c : std::initializer_list<Case>{{"Snare 2", "Snare 10", -1},
                                                     {"snare 10", "Snare 2", 1},
                                                     {"KICK", "kick", 0},
                                                     {"Kick 007", "Kick 7", -1},
                                                     {"Kick", "Kick 1", -1},
                                                     {"Kick_1", "Kick 1", 1},
                                                     {"", "a", -1},
                                                     {"a", "a", 0}})
    {
        EXPECT_EQ (sign (klom::NaturalKey::compare (klom::NaturalKey (c.a), klom::NaturalKey (c.b))), c.order)
            << c.a << " / " << c.b;
        EXPECT_EQ (frameworkOrder (c.a, c.b), c.order) << c.a << " / " << c.b;
    }
}

TEST (NaturalKey, AgreesWithTheFrameworksNaturalComparisonOnRandomNames)
{
    // Blanks, digit runs with and without leading zeros, punctuation, case
    // and letters beyond ASCII: the cases where the rules differ.
    const juce::String alphabet = juce::CharPointer_UTF8 ("aB z09 1_-.\xc3\xa9\xc3\x89\t0");
    // A fixed seed, so a failing pair comes back on every run.
    std::mt19937 random (7);

    const auto draw = [&]
    {
        juce::String name;
        // Lengths run from 0 to 8, so empty names are drawn too.
        const int length = (int)(random() % 9);
        for (int i = 0; i < length; ++i)
            name += alphabet[(int)(random() % (unsigned)alphabet.length())];
        return name;
    };

    for (int i = 0; i < 20000; ++i)
    {
        const auto a = draw(), b = draw();
        ASSERT_EQ (sign (klom::NaturalKey::compare (klom::NaturalKey (a), klom::NaturalKey (b))), frameworkOrder (a, b))
            << "\"" << a << "\" / \"" << b << "\"";
    }
}
