/*
 * Pins the clock-driven sky to exact numbers and ranges. A moment in milliseconds becomes a local
 * day number and hour through localMoment; the day number decides dayVariant and dayCloudiness,
 * the running hours feed weather, and clockSun combines a look, an hour, a day and a weather into
 * the final lighting. skyForMoment goes from settings and a moment straight to that result, so the
 * stages are tested both singly and together. The time zone is process-wide state, which is why
 * the tests that convert a moment to local time hold a PinnedZone, while the others pass day
 * numbers and hours directly.
 */
#include "ScopedEnvironment.h"

#include "vq_touchfield/view/gl/SkyClock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vq_touchfield::gl;

namespace
{
/** The process's time zone for one test. */
struct PinnedZone
{
    // The member sets TZ before the body runs, and tzset then makes the C library read it. Without
    // that call a zone read earlier could stay in force.
    explicit PinnedZone (const char* zone)
        : tz ("TZ", zone)
    {
        tzset();
    }
    ~PinnedZone() { tzset(); }

    vq_test::ScopedEnvironment tz;
};

constexpr std::int64_t minuteMs = 60000;
constexpr std::int64_t dayMinutes = 1440;

// Both intensities are 1, so an intensity in a result can be read directly as the sky's own
// factor. Haze is 0.5 so that a factor of 1 shows up as an unchanged 0.5.
PadLightingSettings lookWith (float variation)
{
    PadLightingSettings look;
    look.alSkyVariation = variation;
    look.alSunIntensity = 1.0f;
    look.alSkyIntensity = 1.0f;
    look.hazeAmount = 0.5f;
    return look;
}

// Clarity and hue are compared with a default-constructed day; the other fields are compared with
// literals, so changing one of those defaults fails here too. The comparisons are exact because a
// neutral value must not be the result of a blend that merely comes close.
bool isNeutral (const DayVariant& day)
{
    const DayVariant neutral;
    return day.clarity == neutral.clarity && day.overcastHue == neutral.overcastHue && day.whiteness == 0.0f &&
           day.vividness == 0.0f && day.dayFog == 0.0f && day.cloudCoverFactor == 0.0f && day.cloudDirection == 60.0f &&
           day.cloudDarkness == 0.7f && day.cloudSizeFactor == 1.0f && day.cloudSpeedFactor == 1.0f && !day.clearAir &&
           day.kind == 0;
}

bool isNeutral (const WeatherState& w)
{
    return w.skyTintHue == 0.0f && w.skyTintAmount == 0.0f && w.sunTintHue == 0.0f && w.sunTintAmount == 0.0f &&
           w.gradingMix == 0.0f && w.skySaturationFactor == 1.0f && w.sunVisibility == 1.0f && w.hazeFactor == 1.0f &&
           w.bounceTarget == 0.5f && w.bounceMix == 0.0f && w.fogWarpBase == 0.85f && w.fogScaleMix == 0.5f;
}
} // namespace

TEST (SkyClock, TheClockAndTheDayGiveOneSkyEverywhere)
{
    const PinnedZone zone ("UTC");
    const auto look = lookWith (1.0f);
    const DayVariant neutralDay;
    const WeatherState neutralWeather;
    // Day and weather are held neutral, so two results can differ through the hour alone.
    const auto at = [&] (float hour) { return clockSun (look, hour, neutralDay, neutralWeather); };

    // Hours wrap round the day.
    EXPECT_EQ (at (24.5f), at (0.5f));
    EXPECT_EQ (at (-1.0f), at (23.0f));
    EXPECT_EQ (at (24.0f), at (0.0f));

    // The sun turns once a day.
    const std::pair<float, float> angles[] = {{6.0f, 90.0f}, {12.0f, 180.0f}, {18.0f, 270.0f},
                                              {0.0f, 0.0f},  {3.0f, 45.0f},   {21.0f, 315.0f}};

    for (const auto& [hour, angle] : angles)
        EXPECT_FLOAT_EQ (at (hour).alSunAngle, angle) << hour;

    // No variation: the neutral day, neutral weather and the keyframe sky.
    EXPECT_TRUE (isNeutral (dayVariant (12345, 0.0f)));
    EXPECT_TRUE (isNeutral (weather (1234.5, dayCloudiness (12345, 0.0f), 0.0f)));
    EXPECT_EQ (dayCloudiness (12345, 0.0f), 0.0f);

    const auto plain = lookWith (0.0f);
    // Two whole days and twelve hours after the epoch is 12.0 on day 2 in UTC, and 12 x 15 degrees
    // puts the sun at 180.
    const auto noon = skyForMoment (plain, 2 * dayMinutes * minuteMs + 12 * 60 * minuteMs);
    EXPECT_EQ (noon.alSunColour, 0xFFFEFA);
    EXPECT_EQ (noon.alSkyColour, 0xCADAF0);
    EXPECT_FLOAT_EQ (noon.alSunIntensity, 1.0f);
    EXPECT_FLOAT_EQ (noon.alSkyIntensity, 1.0f);
    EXPECT_FLOAT_EQ (noon.alSunAngle, 180.0f);
    EXPECT_FLOAT_EQ (noon.hazeAmount, 0.5f);

    // Between rows, per 8-bit channel; 19.5 and later blend towards midnight.
    const auto halfPast = clockSun (plain, 12.5f, neutralDay, neutralWeather);
    // Noon is 0xFFFEFA, so in half an hour red stays, green falls by 2 and blue by 3.
    EXPECT_EQ (halfPast.alSunColour, 0xFFFCF7);
    const auto lateEvening = clockSun (plain, 21.75f, neutralDay, neutralWeather);
    EXPECT_EQ (lateEvening.alSkyColour, 0x1C3091);
    EXPECT_FLOAT_EQ (lateEvening.alSkyIntensity, 0.47f);
    const auto night = clockSun (plain, 3.0f, neutralDay, neutralWeather);
    EXPECT_EQ (night.alSunIntensity, 0.0f);
    EXPECT_FLOAT_EQ (night.fogAmount, 0.55f * 1.6f);

    // The same day number always gives the same variant; day -1 is a day too.
    const auto lastOf1969 = localMoment (-1);
    // One millisecond before the epoch is floored to whole minutes, not cut towards zero: minute
    // -1 is minute 1439 of day -1, an hour of about 23.983.
    EXPECT_EQ (lastOf1969.dayNumber, -1);
    EXPECT_FLOAT_EQ (lastOf1969.hour, 1439.0f / 60.0f);
    const auto before = dayVariant (-1, 1.0f);
    EXPECT_GE (before.kind, 1);
    EXPECT_LE (before.kind, 6);
    EXPECT_EQ (dayVariant (-1, 1.0f).clarity, before.clarity);
    EXPECT_EQ (dayVariant (-1, 1.0f).kind, before.kind);
    EXPECT_GT (dayCloudiness (-1, 1.0f), 0.0f);

    // A year's shift is the same hour 365 days later.
    const std::int64_t lockedMinute = 20000 * dayMinutes + 9 * 60 + 30;
    auto shifted = look;
    shifted.alSunClockLockedMinute = (int)lockedMinute;
    shifted.alSunClockShiftHours = 8760.0f;
    auto later = look;
    later.alSunClockLockedMinute = (int)(lockedMinute + 365 * dayMinutes);
    // The two looks reach the same moment with different lock and shift settings. Those two fields
    // are made equal first, so that the whole-struct comparison judges the sky and not the way it
    // was asked for.
    auto fromShift = skyForMoment (shifted, 0);
    fromShift.alSunClockShiftHours = later.alSunClockShiftHours;
    fromShift.alSunClockLockedMinute = later.alSunClockLockedMinute;
    EXPECT_EQ (fromShift, skyForMoment (later, 0));
    EXPECT_NE (skyForMoment (shifted, 0).alSunColour, skyForMoment (shifted, 0).alSkyColour);

    // A locked minute freezes the sky, whatever the time.
    EXPECT_EQ (skyForMoment (shifted, 1000), skyForMoment (shifted, 5'000'000'000'000));
    EXPECT_EQ (skyMomentFor (shifted, 123).dayNumber, 20000 + 365);
    EXPECT_FLOAT_EQ (skyMomentFor (shifted, 123).hour, 9.5f);
}

TEST (SkyClock, LocalTimeComesFromTheComputersZone)
{
    // In POSIX notation this is five hours behind UTC with no daylight saving rule, so the offset
    // is the same on every date.
    const PinnedZone zone ("EST5");

    // 1970-01-02 12:00 UTC is 07:00 on day 1 there; the epoch is 19:00 on day -1.
    const auto morning = localMoment ((dayMinutes + 12 * 60) * minuteMs);
    EXPECT_EQ (morning.dayNumber, 1);
    EXPECT_FLOAT_EQ (morning.hour, 7.0f);
    EXPECT_DOUBLE_EQ (morning.hoursSince1970, 31.0);

    const auto epoch = localMoment (0);
    EXPECT_EQ (epoch.dayNumber, -1);
    EXPECT_FLOAT_EQ (epoch.hour, 19.0f);
    EXPECT_DOUBLE_EQ (epoch.hoursSince1970, -5.0);
}

TEST (SkyClock, DaysOfEachKindKeepTheirRules)
{
    // Indexed by kind, so slot 0 stays empty: kind 0 is the neutral day, which full variation must
    // not give.
    int kinds[7] = {};
    bool sawKindSix = false;

    for (std::int64_t day = -400; day < 4000; ++day)
    {
        const auto variant = dayVariant (day, 1.0f);
        // These two stop the test on failure because the kind is used as an array index just
        // below.
        ASSERT_GE (variant.kind, 1);
        ASSERT_LE (variant.kind, 6);
        ++kinds[variant.kind];
        EXPECT_GE (variant.overcastHue, 0.6f);
        EXPECT_LT (variant.overcastHue, 0.82f);

        if (variant.kind == 4)
        {
            EXPECT_GE (variant.cloudCoverFactor, 0.55f);
            EXPECT_GE (variant.cloudSizeFactor, 1.2f);
        }

        if (variant.kind == 5 || variant.kind == 6)
        {
            EXPECT_EQ (variant.cloudCoverFactor, 0.0f);
        }

        if (variant.kind != 6)
            continue;

        // Kind 6: no clouds, whiteness m x 0.3, day fog m x 0.2 + 0.2.
        sawKindSix = true;
        EXPECT_GE (variant.whiteness, 0.15f);
        EXPECT_LE (variant.whiteness, 0.3f);
        EXPECT_GE (variant.dayFog, 0.2f);
        EXPECT_LE (variant.dayFog, 0.4f);
        // Both fields come from the same m, so it is recovered from whiteness: 0.24 / 0.3 is 0.8,
        // and the fog must then be 0.8 x 0.2 + 0.2 = 0.36.
        EXPECT_NEAR (variant.dayFog, variant.whiteness / 0.3f * 0.2f + 0.2f, 1e-5f);
        EXPECT_EQ (variant.cloudDirection, 60.0f);

        const auto noon = clockSun (lookWith (1.0f), 12.0f, variant, WeatherState{});
        EXPECT_EQ (noon.alCloudCover, 0.0f);
        EXPECT_GE (noon.fogAmount, variant.dayFog * 0.9f);
    }

    EXPECT_TRUE (sawKindSix);

    // The rules above are checked only on days that occur, so a kind that never came up in these
    // 4400 days would pass unnoticed without this.
    for (int kind = 1; kind <= 6; ++kind)
        EXPECT_GT (kinds[kind], 0) << kind;

    // Half the variation halves whiteness and fog, not the hue.
    for (std::int64_t day = 0; day < 200; ++day)
    {
        const auto full = dayVariant (day, 1.0f);
        const auto half = dayVariant (day, 0.5f);
        // The kind must not move with the strength of the variation, or turning the setting down
        // would change the sort of day as well as its effect.
        EXPECT_EQ (full.kind, half.kind);
        EXPECT_FLOAT_EQ (half.whiteness, full.whiteness * 0.5f);
        EXPECT_EQ (half.overcastHue, full.overcastHue);
    }
}

TEST (SkyClock, TheWeatherDriftsWithinItsBounds)
{
    // No cloudiness: no tints, no grading, whatever the variation.
    const auto clear = weather (1000.25, 0.0f, 0.7f);
    EXPECT_EQ (clear.skyTintAmount, 0.0f);
    EXPECT_EQ (clear.sunTintAmount, 0.0f);
    EXPECT_EQ (clear.gradingMix, 0.0f);
    EXPECT_EQ (clear.skySaturationFactor, 1.0f);
    // The bounce mix is not tied to cloudiness: it follows the variation, 0.7 in and 0.7 out.
    EXPECT_FLOAT_EQ (clear.bounceMix, 0.7f);

    // The uneven step lands on different fractions of an hour, and the negative start covers times
    // before 1970.
    for (double t = -50.0; t < 500.0; t += 0.37)
    {
        const auto w = weather (t, 1.0f, 1.0f);
        ASSERT_GE (w.skyTintHue, 0.0f);
        ASSERT_LT (w.skyTintHue, 1.0f);
        ASSERT_GE (w.sunVisibility, 0.0f);
        ASSERT_LE (w.sunVisibility, 1.0f);
        ASSERT_GE (w.hazeFactor, 0.0f);
        ASSERT_LE (w.hazeFactor, 1.6f + 1e-5f);
        ASSERT_GE (w.bounceTarget, 0.15f);
        ASSERT_LE (w.bounceTarget, 0.95f);
        // Asking again for the same time must give the identical value, so weather may not carry
        // state from call to call.
        ASSERT_EQ (w.skyTintHue, weather (t, 1.0f, 1.0f).skyTintHue);

        // A clock sun of any weather keeps its colours and fields in range.
        const auto look = clockSun (lookWith (1.0f), (float)std::fmod (t, 24.0), dayVariant ((std::int64_t)t, 1.0f), w);
        ASSERT_GE (look.alSunColour, 0);
        ASSERT_LE (look.alSunColour, 0xFFFFFF);
        ASSERT_LE (look.alSkyColour, 0xFFFFFF);
        ASSERT_LE (look.fogWarp, 1.2f);
        ASSERT_GE (look.alSunIntensity, 0.0f);
    }
}

TEST (SkyClock, TheDaySkyDrawPicksTheKindOfEachDay)
{
    // Day numbers (2026-03-02 on) with the kind their draw gives.
    const std::vector<std::pair<std::int64_t, int>> days{
        {20514, 2}, {20515, 6}, {20516, 1}, {20517, 4}, {20518, 3}, {20522, 5}, {-1, 4}, {0, 4}, {1, 2},
    };

    for (const auto& [day, kind] : days)
    {
        // daySkyKind takes no variation, while dayVariant reports its kind at full variation and 0
        // at none. The two have to agree, or a caller asking for the kind alone would describe
        // another day.
        EXPECT_EQ (daySkyKind (day), kind) << day;
        EXPECT_EQ (dayVariant (day, 1.0f).kind, kind) << day;
        EXPECT_EQ (dayVariant (day, 0.0f).kind, 0) << "no variation, the neutral day";
    }

    // Two draws from the table above, fixed as numbers: about 0.73 gives kind 4 and about 0.12
    // gives kind 1. A changed draw function is caught here even if the kinds happen to survive.
    EXPECT_NEAR (daySkyDraw (20517), 0.7295, 1e-4);
    EXPECT_NEAR (daySkyDraw (20516), 0.1197, 1e-4);
}
