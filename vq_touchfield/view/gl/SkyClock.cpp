/*
 * Works out the lighting for a point in time by reshaping a base look. skyForMoment turns the
 * clock into a local day and hour, draws the day's character from the day number, takes the
 * weather from the running hours and lets clockSun blend it all over a table of keyframes. Nothing
 * is stored between calls: the apparent randomness is a hash of the day number or of a time cell,
 * so the same moment, settings and time zone give the same sky. Day and weather draws differ only
 * by their salts, so changing a salt changes the skies.
 */
#include "vq_touchfield/view/gl/SkyClock.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace vq_touchfield::gl
{
namespace
{
    // The step SplitMix64 adds to its state. Being odd, its multiples do not repeat modulo 2^64,
    // so different day numbers or noise cells start from different seeds.
    constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

    /** The 64-bit mix of SplitMix64's output step; its top 24 bits as [0, 1). */
    float u (std::uint64_t z)
    {
        z ^= z >> 30;
        z *= 0xbf58476d1ce4e5b9ull;
        z ^= z >> 27;
        z *= 0x94d049bb133111ebull;
        // The shift leaves 24 bits, which a float holds exactly, and 16777216 is 2^24, so the
        // result stays below 1. SplitMix64's last step, z ^= z >> 31, touches just bits 0 to 32
        // and would not alter these.
        return (float)(z >> 40) * (1.0f / 16777216.0f);
    }

    float clamp01 (float value) { return std::clamp (value, 0.0f, 1.0f); }

    // --- weather noise ---------------------------------------------------------------

    float noise (double t, double period, std::uint64_t salt)
    {
        // Random values from -1 to 1 sit one period apart and are joined by a smoothstep curve.
        // With t = 6 and period 4, scaled is 1.5, so the result lies midway between values 1 and
        // 2. Adding golden to base gives the seed of the next cell, so this cell's b is the next
        // one's a and the curve has no jumps. The time stays a double until its whole part is
        // removed, because hours since 1970 would cost a float its fine steps.
        const auto scaled = t / period;
        const auto j = (std::int64_t)std::floor (scaled);
        const auto f = (float)(scaled - (double)j);
        const auto base = (std::uint64_t)j * golden + salt;
        const auto a = 2.0f * u (base) - 1.0f;
        const auto b = 2.0f * u (base + golden) - 1.0f;
        return a + (b - a) * (3.0f - 2.0f * f) * f * f;
    }

    float mix (double t, double p1, std::uint64_t k1, double p2, std::uint64_t k2)
    {
        // The weights add up to 1, so the sum stays within -1 to 1 and the result within 0 to 1.
        return (0.75f * noise (t, p1, k1) + 0.25f * noise (t, p2, k2)) * 0.5f + 0.5f;
    }

    // floor makes negative values wrap upwards: -0.25 gives 0.75, as a hue needs.
    float fraction (float value) { return value - std::floor (value); }

    // --- keyframes -------------------------------------------------------------------

    struct Keyframe
    {
        float hour;
        juce::uint32 sunColour;
        // A factor on the look's alSunIntensity, as sky is on alSkyIntensity. clockSun also
        // derives its daylight weight from it, so changing a value here shifts fog, clouds and
        // grading too.
        float sun;
        juce::uint32 skyColour;
        float sky;
        float hazeNoise;
        float nightFog;
    };

    // Hours must rise strictly from 0 to 24, as clockSun looks for the last row not past the hour
    // and divides by the gap to the next. The first and last rows agree in everything but the
    // hour, which keeps midnight free of a jump.
    constexpr std::array<Keyframe, 23> keyframes{{
        {0.0f, 0x8AA6FF, 0.10f, 0x1A2C8C, 0.46f, 0.65f, 0.55f},
        {2.0f, 0x8AA6FF, 0.07f, 0x162680, 0.40f, 0.65f, 0.55f},
        {2.5f, 0x8AA6FF, 0.0f, 0x162680, 0.0f, 0.65f, 0.55f},
        {3.5f, 0x8AA6FF, 0.0f, 0x162680, 0.0f, 0.65f, 0.55f},
        {4.25f, 0x9AA6EF, 0.05f, 0x22307E, 0.40f, 0.65f, 0.55f},
        {4.75f, 0x9AA6EF, 0.06f, 0x283682, 0.44f, 0.65f, 0.45f},
        {5.4f, 0xFF9A70, 0.15f, 0x9A8CC0, 0.58f, 0.40f, 0.25f},
        {6.0f, 0xFFA757, 0.35f, 0xF0B27C, 0.60f, 0.25f, 0.10f},
        {7.0f, 0xFFB06B, 0.60f, 0xEEB49C, 0.70f, 0.10f, 0.0f},
        {8.0f, 0xFFC595, 0.80f, 0xE6B6AE, 0.80f, 0.0f, 0.0f},
        {9.0f, 0xFFDCBF, 0.92f, 0xDCBAC8, 0.88f, 0.0f, 0.0f},
        {10.0f, 0xFFEEE0, 0.97f, 0xCCC4DE, 0.94f, 0.0f, 0.0f},
        {11.0f, 0xFFFAF3, 1.00f, 0xC6D2EC, 1.00f, 0.0f, 0.0f},
        {12.0f, 0xFFFEFA, 1.00f, 0xCADAF0, 1.00f, 0.0f, 0.0f},
        {13.0f, 0xFFFAF3, 1.00f, 0xC8D6EE, 1.00f, 0.0f, 0.0f},
        {14.0f, 0xFFEEE0, 0.97f, 0xD6C6D8, 0.94f, 0.0f, 0.0f},
        {15.0f, 0xFFDCBF, 0.92f, 0xE2BEC8, 0.88f, 0.0f, 0.0f},
        {16.0f, 0xFFC595, 0.82f, 0xEAB8B0, 0.80f, 0.0f, 0.0f},
        {17.0f, 0xFFB06B, 0.62f, 0xEEB498, 0.72f, 0.10f, 0.0f},
        {18.0f, 0xFFA757, 0.35f, 0xF0AE7A, 0.62f, 0.30f, 0.05f},
        {18.75f, 0xF0947A, 0.12f, 0x7A6CB0, 0.60f, 0.50f, 0.18f},
        {19.5f, 0x8AA6FF, 0.08f, 0x1E3496, 0.48f, 0.65f, 0.40f},
        {24.0f, 0x8AA6FF, 0.10f, 0x1A2C8C, 0.46f, 0.65f, 0.55f},
    }};

    // --- colours ---------------------------------------------------------------------

    struct Rgb
    {
        int r = 0, g = 0, b = 0;

        static Rgb fromPacked (juce::uint32 c)
        {
            // Takes 0xRRGGBB and drops any higher bits: 0xFFA757 becomes 255, 167, 87.
            return {(int)((c >> 16) & 0xff), (int)((c >> 8) & 0xff), (int)(c & 0xff)};
        }
        int packed() const { return (r << 16) | (g << 8) | b; }
    };

    struct Hsv
    {
        // Each runs from 0 to 1, with the hue as a fraction of a full turn.
        float h = 0.0f, s = 0.0f, v = 0.0f;
    };

    Hsv toHsv (Rgb c)
    {
        // For 255, 167, 87 the range is 168, so s = 168 / 255 = 0.66, gg = 0.52, bb = 1 and h =
        // 0.48 / 6 = 0.08, an orange. The two early returns keep black and grey from dividing by
        // zero; both come back with hue 0.
        const auto hi = std::max ({c.r, c.g, c.b});
        const auto lo = std::min ({c.r, c.g, c.b});
        Hsv out;
        out.v = (float)hi / 255.0f;

        if (hi <= 0)
            return out;

        out.s = (float)(hi - lo) / (float)hi;

        if (hi == lo)
            return out;

        const auto range = (float)(hi - lo);
        const auto rr = (float)(hi - c.r) / range;
        const auto gg = (float)(hi - c.g) / range;
        const auto bb = (float)(hi - c.b) / range;
        float h = 0.0f;

        if (c.r == hi)
            h = bb - gg;
        else if (c.g == hi)
            h = 2.0f + rr - bb;
        else
            h = 4.0f + gg - rr;

        h /= 6.0f;
        // The hue is negative when red is highest and blue exceeds green; adding a full turn
        // brings it back into range.
        return {h < 0.0f ? h + 1.0f : h, out.s, out.v};
    }

    Rgb fromHsv (Hsv c)
    {
        // The hue wraps while saturation and value are clamped, so callers may pass sums that run
        // past 1. The result is rounded to 8 bits per channel.
        const auto colour = juce::Colour::fromHSV (fraction (c.h), clamp01 (c.s), clamp01 (c.v), 1.0f);
        return {(int)colour.getRed(), (int)colour.getGreen(), (int)colour.getBlue()};
    }

    int lerpChannel (int a, int b, float t)
    {
        return std::clamp ((int)std::lround ((float)a + (float)(b - a) * t), 0, 255);
    }

    Rgb lerp (Rgb a, Rgb b, float t)
    {
        return {lerpChannel (a.r, b.r, t), lerpChannel (a.g, b.g, t), lerpChannel (a.b, b.b, t)};
    }

    /** Moves a colour towards another by an amount; no amount leaves it as it is. */
    Rgb moveTowards (Rgb from, Rgb to, float amount) { return amount == 0.0f ? from : lerp (from, to, amount); }

    float hueDistance (float a, float b)
    {
        // Hue is a circle, so the shorter way round counts: 0.95 and 0.07 are 0.12 apart, not
        // 0.88.
        const auto d = std::abs (a - b);
        return std::min (d, 1.0f - d);
    }

    Rgb gradeOvercast (Rgb colour, const DayVariant& day)
    {
        // Three factors limit the shift: how overcast the day is, a saturation ramp from 0.08 to
        // 0.38, and closeness to hue 0.07, full within 0.1 and gone at 0.2. The orange 0xFFA757
        // has hue 0.08 and saturation 0.66, so it moves by the whole 1 - clarity; the pale blue
        // 0xCADAF0 has hue 0.60 and stays put.
        const auto hsv = toHsv (colour);
        const auto amount = (1.0f - day.clarity) * clamp01 ((hsv.s - 0.08f) / 0.3f) *
                            clamp01 ((0.2f - hueDistance (hsv.h, 0.07f)) / 0.1f);
        return moveTowards (colour, fromHsv ({day.overcastHue, std::max (0.3f, hsv.s), hsv.v}), amount);
    }

    Rgb scaleSaturation (Rgb colour, float factor, float brightnessFactor = 1.0f)
    {
        // Returning early spares an unchanged colour the trip through HSV and its rounding.
        if (factor == 1.0f && brightnessFactor == 1.0f)
            return colour;

        auto hsv = toHsv (colour);
        hsv.s = std::min (1.0f, hsv.s * factor);
        hsv.v = std::min (1.0f, hsv.v * brightnessFactor);
        return fromHsv (hsv);
    }
} // namespace

SkyMoment localMoment (std::int64_t msSince1970)
{
    // The offset from UTC comes from reading UTC's calendar fields as if they were local. In a
    // zone two hours ahead, 10:00 read as local time is 08:00 UTC, so utcAsLocal is 7200 below
    // seconds and the difference adds two hours. A tm_isdst of -1 leaves the daylight saving
    // decision to mktime.
    const auto seconds = (std::int64_t)std::floor ((double)msSince1970 / 1000.0);
    auto asTime = (std::time_t)seconds;
    std::tm utc{};
    gmtime_r (&asTime, &utc);
    utc.tm_isdst = -1;
    const auto utcAsLocal = (std::int64_t)std::mktime (&utc);
    const auto localSeconds = seconds + (seconds - utcAsLocal);

    // Plain division rounds towards zero, which would put the last minutes of 1969 into day 0;
    // this rounds down, so minute -1 belongs to day -1.
    const auto floorDiv = [] (std::int64_t a, std::int64_t b)
    { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const auto minutes = floorDiv (localSeconds, 60);

    SkyMoment moment;
    // Minute 1500 is day 1, hour 1.0, and 25.0 hours since 1970. Seconds are dropped, so the sky
    // advances in steps of a minute, and hoursSince1970 counts local hours.
    moment.dayNumber = floorDiv (minutes, 1440);
    moment.hour = (float)(minutes - moment.dayNumber * 1440) / 60.0f;
    moment.hoursSince1970 = (double)minutes / 60.0;
    return moment;
}

SkyMoment skyMomentFor (const PadLightingSettings& look, std::int64_t nowMs)
{
    // A locked minute counts from 1970, not from midnight, and 0 means the clock runs. The shift
    // applies in both cases: 1.5 hours adds 5400000 ms.
    auto ms = look.alSunClockLockedMinute != 0 ? (std::int64_t)look.alSunClockLockedMinute * 60000 : nowMs;
    ms += (std::int64_t)std::llround ((double)look.alSunClockShiftHours * 3600000.0);
    return localMoment (ms);
}

float daySkyDraw (std::int64_t dayNumber) { return u ((std::uint64_t)dayNumber * golden + 0x099f28605e367afbull); }

int daySkyKind (std::int64_t dayNumber)
{
    // The limits are cumulative, giving kinds 1 to 6 shares of 22, 18, 18, 18, 15 and 9 percent; a
    // draw of 0.5 is kind 3.
    const auto s = daySkyDraw (dayNumber);
    return s < 0.22f ? 1 : s < 0.40f ? 2 : s < 0.58f ? 3 : s < 0.76f ? 4 : s < 0.91f ? 5 : 6;
}

float dayCloudiness (std::int64_t dayNumber, float skyVariation)
{
    // Runs from 0.1 to 1 at full variation, so a draw of 0.5 gives 0.55; a variation of 0 gives 0.
    const auto z = 0x117bcf43037bb64full + (std::uint64_t)dayNumber * golden;
    return (u (z) * 0.9f + 0.1f) * clamp01 (skyVariation);
}

DayVariant dayVariant (std::int64_t dayNumber, float skyVariation)
{
    DayVariant day;
    const auto v = clamp01 (skyVariation);

    if (v <= 0.0f)
        return day;

    // Each property has its own salt, so adding or removing one draw leaves the others of that day
    // as they were.
    const auto x = (std::uint64_t)dayNumber * golden;
    // The day's strength, from 0.5 to 1, shared by the whiteness, vividness and fog set below.
    const auto m = u (x + 0x85b0d4ef0b93dd51ull) * 0.5f + 0.5f;
    day.overcastHue = u (x + 0x80731057f2bb0b19ull) * 0.22f + 0.6f;
    const auto tint = u (x + 0x7dd42e0c664ea1fdull) < 0.2f ? 0.6f : 1.0f;
    day.kind = daySkyKind (dayNumber);

    // The clarity before variation is applied. One day in five starts at 0.6 through tint, and
    // kind 3 replaces that with 0 to 0.075, close to fully overcast.
    auto c0 = tint;
    bool maybeClouds = false;

    switch (day.kind)
    {
    case 1:
        day.vividness = m;
        maybeClouds = true;
        break;
    case 2:
        maybeClouds = true;
        break;
    case 3:
        c0 = (1.0f - m) * 0.15f;
        maybeClouds = true;
        break;
    // Brings its own clouds with a cover of 0.55 to 0.8, so maybeClouds stays false and the
    // lighter cover further down cannot overwrite it.
    case 4:
        day.whiteness = m * 0.15f;
        day.vividness = 0.3f;
        day.cloudCoverFactor = u (x + 0xcab9f14b340ca05bull) * 0.25f + 0.55f;
        day.cloudDirection = u (x + 0x496a80256dd66bcdull) * 360.0f;
        day.cloudDarkness = u (x + 0xc2dd4a688ec76507ull) * 0.2f + 0.6f;
        day.cloudSizeFactor = u (x + 0x418dd942c8913079ull) * 0.3f + 1.2f;
        day.cloudSpeedFactor = u (x + 0x3eeef6f73c24c75dull) * 0.5f + 1.5f;
        break;
    case 5:
        day.whiteness = m * 0.45f + 0.45f;
        break;
    default:
        day.whiteness = m * 0.3f;
        day.dayFog = m * 0.2f + 0.2f;
        break;
    }

    // Of kinds 1 to 3, 45 percent get a light cover of 0.25 to 0.4. The salts repeat those of kind
    // 4 without a clash, as a day takes just one of the two paths.
    if (maybeClouds && u (x + 0x4ea844bc86af3e05ull) < 0.45f)
    {
        day.cloudCoverFactor = u (x + 0xcab9f14b340ca05bull) * 0.15f + 0.25f;
        day.cloudDirection = u (x + 0x496a80256dd66bcdull) * 360.0f;
        day.cloudDarkness = u (x + 0xc2dd4a688ec76507ull) * 0.2f + 0.5f;
    }

    day.clearAir = u (x + 0xea2c8cd5c9218dabull) < 0.25f * v;
    // Clarity is neutral at 1, so it is scaled by its distance from 1: c0 = 0.6 at half variation
    // gives 0.8. The three values below are neutral at 0 and are simply multiplied.
    day.clarity = 1.0f - (1.0f - c0) * v;
    day.whiteness *= v;
    day.vividness *= v;
    day.dayFog *= v;
    return day;
}

WeatherState weather (double t, float cloudiness, float skyVariation)
{
    WeatherState w;
    // e scales the colour tints, while s scales sun visibility, haze, bounce and fog.
    const auto e = clamp01 (cloudiness);
    const auto s = std::min (skyVariation, 1.0f);

    if (e <= 0.0f && s <= 0.0f)
        return w;

    const auto n = [t] (double period, std::uint64_t salt) { return noise (t, period, salt); };

    // The hue drifts around 0.66, a blue, by up to 0.62 either way; the extra whole turn in 1.66
    // drops out in fraction.
    w.skyTintHue = fraction (1.66f + 0.42f * n (4.0, 0x38cb11b03dd5def3ull) + 0.2f * n (1.3, 0x30ee6acd9890a39full));
    w.skyTintAmount = e * (0.25f + 0.45f * (n (2.7, 0x2bb0a6367fb7d167ull) * 0.5f + 0.5f));
    w.sunTintHue = fraction (w.skyTintHue + 0.5f * (n (5.0, 0x23d3ff53da729613ull) * 0.5f + 0.5f));
    w.sunTintAmount = e * (0.12f + 0.3f * (n (3.3, 0x9d46c996fb638f4dull) * 0.5f + 0.5f));
    // Just the positive half of the noise counts, so the leaning of the two colours comes and goes
    // and stays at or below 0.5.
    w.gradingMix = 0.5f * e * std::max (0.0f, n (3.1, 0x980904ffe28abd15ull));
    w.skySaturationFactor = 1.0f + 0.45f * e * n (3.5, 0xa7c252c52d1533bdull);

    // Below 0.4 the sun is fully covered and above 0.6 it is free. A mix of 0.5 gives c1 = 0.5,
    // and with s = 0.6 the visibility is 1 - 0.6 * 0.5 = 0.7.
    const auto c1 = clamp01 ((mix (t, 4.6, 0x117bcf43037bb64full, 1.7, 0x0c3e0aabeaa2e417ull) - 0.4f) / 0.2f);
    w.sunVisibility = 1.0f - s * (1.0f - c1);

    const auto hazeMix = mix (t, 3.7, 0x099f28605e367afbull, 1.1, 0x85b0d4ef0b93dd51ull);
    // Values under 0.3 clear the haze entirely at s = 1; above that the factor climbs to 1.6. A
    // mix of 0.65 gives c2 = -0.2 and a factor of 0.8.
    const auto c2 = hazeMix < 0.3f ? -1.0f : (hazeMix - 0.3f) * 1.6f / 0.7f - 1.0f;
    w.hazeFactor = 1.0f + s * c2;

    w.bounceTarget = 0.15f + 0.8f * mix (t, 5.3, 7367389144072253441ull, 1.9, 0xe4eec83eb048bb73ull);
    w.bounceMix = s;
    // With s = 0 this settles at 0.85 and the scale mix below at 0.5; with s = 1 the noise takes
    // over completely, here between 0.5 and 1.2.
    w.fogWarpBase = 0.85f + s * (0.5f + 0.7f * mix (t, 4.2, 0x5e619281d139b4adull, 1.4, 0xdd12215c0b03801full) - 0.85f);
    w.fogScaleMix = 0.5f + s * (mix (t, 3.9, 0x5923cdeab860e275ull, 1.2, 0xd5357a7965be44cbull) - 0.5f);

    if (e <= 0.0f)
    {
        w.skyTintAmount = 0.0f;
        w.sunTintAmount = 0.0f;
        w.gradingMix = 0.0f;
        w.skySaturationFactor = 1.0f;
    }

    return w;
}

PadLightingSettings clockSun (const PadLightingSettings& look, float hour, const DayVariant& day, const WeatherState& w)
{
    auto out = look;
    // The second fmod handles negative hours: -1 becomes 23, and 24 becomes 0.
    const auto f = std::fmod (std::fmod (hour, 24.0f) + 24.0f, 24.0f);

    // The keyframe pair around the hour; 19.5 and later blend towards 24.
    size_t row = 0;

    // Stops one row before the end, so row + 1 below stays inside the table. Hour 7.5 finds the
    // row of 7.0, giving t = 0.5 and a sun factor of 0.70.
    for (size_t i = 0; i + 1 < keyframes.size(); ++i)
        if (keyframes[i].hour <= f)
            row = i;

    const auto& k0 = keyframes[row];
    const auto& k1 = keyframes[row + 1];
    const auto t = clamp01 ((f - k0.hour) / (k1.hour - k0.hour));
    const auto lerpF = [t] (float a, float b) { return a + (b - a) * t; };

    auto sun = lerp (Rgb::fromPacked (k0.sunColour), Rgb::fromPacked (k1.sunColour), t);
    auto sky = lerp (Rgb::fromPacked (k0.skyColour), Rgb::fromPacked (k1.skyColour), t);
    const auto sunKey = lerpF (k0.sun, k1.sun);
    const auto skyKey = lerpF (k0.sky, k1.sky);
    const auto hazeNoise = lerpF (k0.hazeNoise, k1.hazeNoise);
    auto nightFog = lerpF (k0.nightFog, k1.nightFog);

    // The daylight weight: 0 while the sun's key is at most 0.1, 1 from 0.5 upwards. At 06:00 the
    // key is 0.35 and l is 0.625.
    const auto l = clamp01 ((sunKey - 0.1f) / 0.4f);

    // Grading: overcast days take saturated warm colours to their own hue.
    if (day.clarity < 1.0f)
    {
        sun = gradeOvercast (sun, day);
        sky = gradeOvercast (sky, day);
    }

    auto sunFactor = 1.0f;
    auto skyFactor = 1.0f;

    // At night the day's whiteness, vividness and fog have no effect. By full daylight a whiteness
    // of 0.9 without vividness cuts the sun to 0.325 and lifts the sky to 1.315.
    if (l > 0.0f)
    {
        sun = scaleSaturation (sun, 1.0f - 0.6f * day.whiteness * l);
        sky = scaleSaturation (sky, 1.0f - 0.8f * day.whiteness * l, 1.0f + 0.12f * day.whiteness * l);

        if (day.vividness * l > 0.0f)
            sky = scaleSaturation (sky, 1.0f + 0.6f * day.vividness * l);

        nightFog = std::max (day.dayFog * l, (1.0f - 0.6f * day.vividness * l) * nightFog);
        sunFactor = (1.0f - 0.75f * day.whiteness * l) * (1.0f + 0.35f * day.vividness * l);
        skyFactor = 1.0f + 0.35f * day.whiteness * l;
    }

    // The weather's tints, then each colour leans to the other's hue.
    const auto q = 1.0f - 0.6f * day.whiteness * l;
    // Both colours are recorded before either is tinted, so each leans towards the other's
    // untinted hue. The factor q above softens the tints on white days.
    const auto sunBefore = toHsv (sun);
    const auto skyBefore = toHsv (sky);
    auto sunTinted = moveTowards (sun, fromHsv ({w.sunTintHue, 0.5f, sunBefore.v}), w.sunTintAmount * q);
    auto skyTinted = moveTowards (sky, fromHsv ({w.skyTintHue, 0.7f, skyBefore.v}), w.skyTintAmount * q);

    if (w.gradingMix != 0.0f)
    {
        // The tinted brightness is kept, so the lean changes hue and saturation only.
        const auto sunTintedV = toHsv (sunTinted).v;
        const auto skyTintedV = toHsv (skyTinted).v;
        sunTinted =
            moveTowards (sunTinted, fromHsv ({skyBefore.h, std::max (skyBefore.s, 0.3f), sunTintedV}), w.gradingMix);
        skyTinted =
            moveTowards (skyTinted, fromHsv ({sunBefore.h, std::max (sunBefore.s, 0.35f), skyTintedV}), w.gradingMix);
    }

    sun = sunTinted;
    sky = scaleSaturation (skyTinted, w.skySaturationFactor);

    // The sun goes round once a day: 06:00 at 90 degrees, noon 180, 18:00 270.
    out.alSunAngle = (f >= 6.0f && f < 18.0f)
                         ? (f - 6.0f) * 15.0f + 90.0f
                         : std::fmod (std::fmod (f - 18.0f + 24.0f, 24.0f) * 15.0f + 270.0f, 360.0f);

    out.alSunColour = sun.packed();
    out.alSkyColour = sky.packed();
    // The look's intensities are multiplied by the clock, while its two colours above are
    // replaced.
    out.alSunIntensity *= sunKey * sunFactor;
    out.alSkyIntensity *= skyKey * skyFactor;
    out.hazeNoise = hazeNoise;

    // The clock can raise the look's fog but not lower it. At midnight l is 0, so a fog key of
    // 0.55 counts 1.6 times and gives 0.88.
    out.fogAmount = std::max (out.fogAmount, std::min (1.0f, (1.6f - 0.6f * l) * nightFog));
    // The range for the fog scale goes from 1.2 to 2.5 at night and from 1 to 2 by day;
    // fogScaleMix picks the point within it.
    const auto fogA = 1.2f - 0.2f * l;
    const auto fogB = 2.5f - 0.5f * l;
    out.fogScale = fogA + (fogB - fogA) * w.fogScaleMix;
    out.fogWarp = std::min (1.2f, 0.5f * (1.0f - l) + w.fogWarpBase);
    out.fogSpeed *= 0.6f + 0.4f * l;

    out.alCloudDirection = day.cloudDirection;
    out.alCloudDarkness = day.cloudDarkness;
    // Tied to daylight, so the clouds fade out at dusk.
    out.alCloudCover = l * day.cloudCoverFactor;
    out.alCloudSize *= day.cloudSizeFactor;
    out.alCloudSpeed *= day.cloudSpeedFactor;

    // The exposure offsets the change in haze: an amount of 0.5 with factor 1.6 becomes 0.8, and
    // the exposure is scaled by 1.5 / 1.8 = 0.83.
    const auto h0 = std::max (out.hazeAmount, 0.0f);
    out.hazeAmount = w.hazeFactor * h0;
    out.exposure *= (h0 + 1.0f) / (out.hazeAmount + 1.0f);

    // A hidden sun lends its light to the sky.
    const auto k = clamp01 (w.sunVisibility);
    const auto s = out.alSunIntensity;

    if (k < 1.0f && s > 0.0f)
    {
        // With k = 0.25, a sun of 2 and a sky of 1, 1.5 moves over: the sky becomes 2.5, the sun
        // 0.5, and the total stays 3. The sky's colour goes 1.5 / 2.5 = 0.6 of the way to the
        // sun's. The condition above makes moved positive, so newSky cannot be 0.
        const auto moved = (1.0f - k) * s;
        const auto newSky = std::max (out.alSkyIntensity, 0.0f) + moved;
        out.alSkyIntensity = newSky;
        out.alSkyColour = lerp (Rgb::fromPacked ((juce::uint32)out.alSkyColour), sun, moved / newSky).packed();
        out.alSunIntensity = s * k;
        out.hazeAmount *= 0.5f + 0.5f * k;
    }

    out.alBounce = out.alBounce + (w.bounceTarget - out.alBounce) * w.bounceMix;

    if (day.clearAir)
    {
        // Has to come after the other haze steps, because it uses the final amount to brighten the
        // exposure before removing the haze.
        out.exposure *= std::max (out.hazeAmount, 0.0f) + 1.0f;
        out.hazeAmount = 0.0f;
        out.grainAmount = 0.0f;
    }

    return out;
}

PadLightingSettings skyForMoment (const PadLightingSettings& look, std::int64_t nowMs)
{
    // The locked minute and the shift act here, so day, weather and hour agree on one moment. With
    // alSkyVariation at 0, the day and the weather keep their default values.
    const auto moment = skyMomentFor (look, nowMs);
    const auto day = dayVariant (moment.dayNumber, look.alSkyVariation);
    const auto cloudiness = dayCloudiness (moment.dayNumber, look.alSkyVariation);
    const auto weatherNow = weather (moment.hoursSince1970, cloudiness, look.alSkyVariation);
    return clockSun (look, moment.hour, day, weatherNow);
}
} // namespace vq_touchfield::gl
