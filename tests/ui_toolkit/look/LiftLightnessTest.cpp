/*
 * Checks that colours below an OKLab lightness of 0.65 are moved 85 % of the way up to it with hue
 * and alpha kept, and that lighter ones come back as they are. Results are judged by a separate
 * conversion in oklab(). The last two tests cover the cache each thread keeps for itself: its size
 * limit, and equal results when two threads work at once.
 */
#include "ui_toolkit/look/LiftLightness.h"

#include <gmock/gmock.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct Lab
{
    double L, a, b;
};

// An independent OKLab conversion to judge the results by.
Lab oklab (juce::Colour c)
{
    // Undoes the sRGB transfer curve, since the matrices below expect linear light from 0 to 1.
    // White ends up with an L of about 1 and black with 0.
    const auto lin = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    const auto r = lin (c.getRed()), g = lin (c.getGreen()), b = lin (c.getBlue());
    const auto l = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const auto m = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const auto s = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::vector<juce::uint32> liftAll (const std::vector<juce::uint32>& colours)
{
    std::vector<juce::uint32> results;
    for (auto c : colours)
        results.push_back (liftLightness (juce::Colour (c)).getARGB());
    return results;
}
} // namespace

TEST (LiftLightness, LightColoursComeBackUnchanged)
{
    EXPECT_GT (oklab (juce::Colour (0xFF3BC9DB)).L, 0.65);
    EXPECT_EQ (liftLightness (juce::Colour (0xFF3BC9DB)), juce::Colour (0xFF3BC9DB));
    EXPECT_EQ (liftLightness (juce::Colour (0xFFFFFFFF)), juce::Colour (0xFFFFFFFF));
    // Fully transparent black has a lightness of 0 and still comes back unchanged, while opaque
    // black is lifted in the next test.
    EXPECT_EQ (liftLightness (juce::Colour (0x00000000)).getARGB(), 0u);
}

TEST (LiftLightness, DarkColoursAreLiftedKeepingHueAndAlpha)
{
    for (const juce::uint32 argb : {0xFF000080u, 0x80000080u, 0xFF400000u, 0xFF102010u, 0xFF000000u})
    {
        const auto before = oklab (juce::Colour (argb));
        const auto result = liftLightness (juce::Colour (argb));
        const auto after = oklab (result);

        ASSERT_LT (before.L, 0.65);
        // Black, for example, goes from 0 to 0.85 * 0.65 = 0.5525. The tolerance absorbs rounding
        // to 8-bit channels.
        EXPECT_NEAR (after.L, before.L + 0.85 * (0.65 - before.L), 0.01) << std::hex << argb;
        EXPECT_EQ (result.getAlpha(), juce::Colour (argb).getAlpha());

        // Near grey, a and b are almost 0 and their angle is mere noise, so black skips the hue
        // check. The angles are compared without wrapping, so a hue close to ±pi would need that
        // added.
        if (std::hypot (before.a, before.b) > 0.02)
        {
            EXPECT_NEAR (std::atan2 (after.b, after.a), std::atan2 (before.b, before.a), 0.05) << std::hex << argb;
        }
    }

    EXPECT_NEAR (oklab (liftLightness (juce::Colour (0xFF000080))).L, 0.59, 0.01);
}

TEST (LiftLightness, EachThreadsCacheHoldsAtMost513Entries)
{
    // A new thread starts with an empty cache, whatever other tests have lifted on the main
    // thread.
    std::thread worker (
        []
        {
            EXPECT_EQ (klomui::detail::liftCacheSize(), 0u);

            for (juce::uint32 i = 1; i <= 513; ++i)
                liftLightness (juce::Colour (0xFF000000u | i));
            EXPECT_EQ (klomui::detail::liftCacheSize(), 513u);

            liftLightness (juce::Colour (0xFF000001u)); // a hit adds nothing
            EXPECT_EQ (klomui::detail::liftCacheSize(), 513u);

            liftLightness (juce::Colour (0xFF00FF00u));
            // The 514th distinct colour empties the full cache and is then stored alone, rather
            // than replacing a single entry.
            EXPECT_EQ (klomui::detail::liftCacheSize(), 1u);
        });
    worker.join();
}

TEST (LiftLightness, TwoThreadsAtOnceGetTheSameResultsAsOne)
{
    std::vector<juce::uint32> colours;
    // The product wraps around in 32 bits, and an odd factor keeps the low 24 bits distinct. That
    // gives 2000 different colours, more than a cache holds.
    for (juce::uint32 i = 0; i < 2000; ++i)
        colours.push_back (0xFF000000u | (i * 2654435761u & 0x00FFFFFFu));

    const auto expected = liftAll (colours);
    std::vector<juce::uint32> first, second;

    std::thread a ([&] { first = liftAll (colours); });
    std::thread b ([&] { second = liftAll (colours); });
    // Each thread writes only its own vector, and both are read after the joins, so no lock is
    // needed.
    a.join();
    b.join();

    EXPECT_EQ (first, expected);
    EXPECT_EQ (second, expected);
}
