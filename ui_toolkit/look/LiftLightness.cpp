/*
 * Lifts dark colours in the Oklab space, where lightness can change while hue stays put.
 * liftLightness looks in the calling thread's cache first; on a miss, lift decodes the sRGB bytes
 * to linear light, converts them with toLab, raises L, reduces chroma if needed and goes back
 * through toLinear and toByte.
 */
#include "ui_toolkit/look/LiftLightness.h"

#include <cmath>
#include <unordered_map>

namespace
{
struct Lab
{
    double L, a, b;
};

struct Linear
{
    double r, g, b;
};

constexpr double targetLightness = 0.65;
constexpr double liftShare = 0.85;
constexpr double gamutTolerance = 0.0001;
constexpr int chromaSearchSteps = 18;
constexpr std::size_t cacheBound = 512;

double decode (juce::uint8 byte)
{
    const auto c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

double encode (double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow (linear, 1.0 / 2.4) - 0.055;
}

Lab toLab (Linear c)
{
    const auto l = std::cbrt (0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    const auto m = std::cbrt (0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    const auto s = std::cbrt (0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);

    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Linear toLinear (Lab c)
{
    const auto l = std::pow (c.L + 0.3963377774 * c.a + 0.2158037573 * c.b, 3.0);
    const auto m = std::pow (c.L - 0.1055613458 * c.a - 0.0638541728 * c.b, 3.0);
    const auto s = std::pow (c.L - 0.0894841775 * c.a - 1.2914855480 * c.b, 3.0);

    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// The tolerance keeps rounding in the matrices from rejecting colours on the very edge of the
// range; the clamps in toByte absorb the overshoot.
bool inGamut (Lab c)
{
    const auto rgb = toLinear (c);
    const auto inside = [] (double v) { return v >= -gamutTolerance && v <= 1.0 + gamutTolerance; };
    return inside (rgb.r) && inside (rgb.g) && inside (rgb.b);
}

juce::uint8 toByte (double linear)
{
    const auto v = juce::jlimit (0.0, 1.0, encode (juce::jlimit (0.0, 1.0, linear)));

    if (v <= 0.0)
        return 0;
    if (v >= 1.0)
        return 255;

    return (juce::uint8)std::round (255.0 * v);
}

juce::uint32 lift (juce::Colour colour)
{
    const auto lab = toLab ({decode (colour.getRed()), decode (colour.getGreen()), decode (colour.getBlue())});

    if (lab.L >= targetLightness)
        return colour.getARGB();

    // Closing 85 % of the gap keeps darker colours darker than lighter ones: L = 0.45 becomes
    // 0.62, black becomes 0.5525, and none reaches 0.65.
    const auto lifted = lab.L + liftShare * (targetLightness - lab.L);

    // Keep the hue; give up as little chroma as it takes to stay displayable.
    auto chroma = 1.0;
    if (!inGamut ({lifted, lab.a, lab.b}))
    {
        // low is a chroma share known to fit (0 is plain grey) and high one known not to. Each
        // step halves the gap, and taking low at the end gives a displayable colour.
        auto low = 0.0, high = 1.0;
        for (int step = 0; step < chromaSearchSteps; ++step)
        {
            const auto middle = (low + high) / 2.0;
            if (inGamut ({lifted, middle * lab.a, middle * lab.b}))
                low = middle;
            else
                high = middle;
        }
        chroma = low;
    }

    const auto rgb = toLinear ({lifted, chroma * lab.a, chroma * lab.b});
    return juce::Colour (toByte (rgb.r), toByte (rgb.g), toByte (rgb.b), colour.getAlpha()).getARGB();
}

std::unordered_map<juce::uint32, juce::uint32>& threadCache()
{
    thread_local std::unordered_map<juce::uint32, juce::uint32> cache;
    return cache;
}
} // namespace

juce::Colour liftLightness (juce::Colour colour)
{
    const auto argb = colour.getARGB();
    // Without this, fully transparent black would come back as a transparent grey, since lift
    // changes the channels and keeps alpha.
    if (argb == 0)
        return colour;

    auto& cache = threadCache();
    if (const auto found = cache.find (argb); found != cache.end())
        return juce::Colour (found->second);

    // The size is tested before inserting, so the cache holds at most 513 entries; the next new
    // colour empties it and starts again.
    if (cache.size() > cacheBound)
        cache.clear();

    const auto result = lift (colour);
    cache.emplace (argb, result);
    return juce::Colour (result);
}

namespace klomui::detail
{
std::size_t liftCacheSize() { return threadCache().size(); }
} // namespace klomui::detail
