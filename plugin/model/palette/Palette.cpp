/*
 * Holds the fixed colour table and moves older colours onto it. A colour is looked up in a list of
 * replacements first, then tested for a certain saturation and brightness; a match without a fixed
 * replacement takes the palette entry of the nearest hue. Alpha passes through unchanged. The tree
 * and juce::Colour versions both wrap the same function on ARGB words.
 */
#include "plugin/model/palette/Palette.h"

#include <cmath>

namespace klom::palette
{
namespace
{
    constexpr juce::uint32 rgbMask = 0x00ffffffu;

    // Undoes the sRGB transfer curve, as the OKLab conversion expects linear light.
    double linear (double c) { return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4); }

    /** Hue in OKLab as a fraction of a turn, 0 <= h < 1. */
    double hueOf (juce::uint32 argb)
    {
        const double r = linear (((argb >> 16) & 0xff) / 255.0);
        const double g = linear (((argb >> 8) & 0xff) / 255.0);
        const double b = linear ((argb & 0xff) / 255.0);

        const double l = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
        const double m = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
        const double s = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);

        const double labA = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
        const double labB = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;

        // atan2 gives -0.5 to 0.5 of a turn; the negative half moves up by one, so -0.25 becomes
        // 0.75.
        double h = std::atan2 (labB, labA) / (2.0 * juce::MathConstants<double>::pi);

        if (labB < 0.0)
            h += 1.0;

        return h;
    }

    // Both values are RGB without alpha; the search masks the alpha off before comparing.
    struct Mapping
    {
        juce::uint32 from;
        juce::uint32 to; // 0 for the nearest hue
    };

    constexpr Mapping legacy[] = {
        {0xC85159, 0xFD004B}, {0xC88051, 0xFAE000}, {0xC8B051, 0xFC6C00}, {0x96C851, 0x00DFFE}, {0x51C87D, 0x00ACFC},
        {0x51BCC8, 0x0FFF9A}, {0x5159C8, 0xFF04A9}, {0x9651C8, 0xE400FC}, {0xC851A0, 0xFFA900}, {0xA8ADBB, 0x4F79FF},
        {0xA1A1AA, 0xC2C8D4}, {0xE4E8F2, 0xC2C8D4}, {0x00E5FF, 0},        {0x00FF85, 0},        {0x2563EB, 0},
        {0x3BC9DB, 0},        {0x3D5AFE, 0},        {0x5BBF5B, 0},        {0x8B5CF6, 0},        {0xA6FF00, 0},
        {0xB04BFF, 0},        {0xD946B0, 0},        {0xE5484D, 0},        {0xE5A23C, 0},        {0xE5D13C, 0},
        {0xEC4899, 0},        {0xFF2BD6, 0},        {0xFF2D55, 0},        {0xFF5FA2, 0},        {0xFF7A00, 0},
        {0xFFD60A, 0},
    };
} // namespace

const std::array<juce::Colour, 17>& colours()
{
    // nearestByHue searches indices 0 to 12, so the hue colours must stay in front of the dark,
    // white and grey ones.
    static const std::array<juce::Colour, 17> palette{
        juce::Colour (0xffFD004Bu), juce::Colour (0xffFC6C00u), juce::Colour (0xffFFA900u), juce::Colour (0xffFAE000u),
        juce::Colour (0xffABFA00u), juce::Colour (0xff0FFF9Au), juce::Colour (0xff00FCE6u), juce::Colour (0xff00DFFEu),
        juce::Colour (0xff00ACFCu), juce::Colour (0xff4F79FFu), juce::Colour (0xff955BFFu), juce::Colour (0xffE400FCu),
        juce::Colour (0xffFF04A9u), juce::Colour (0xff80004Fu), juce::Colour (0xffFFFFFFu), juce::Colour (0xffC2C8D4u),
        juce::Colour (0xff4B5563u)};
    return palette;
}

juce::uint32 nearestByHue (juce::uint32 argb)
{
    const double hue = hueOf (argb);
    int best = 0;
    // Larger than any distance on the hue circle (at most 0.5), so the first entry is always
    // taken.
    double bestDistance = 2.0;

    for (int i = 0; i <= 12; ++i)
    {
        double d = std::abs (hueOf (colours()[(size_t)i].getARGB()) - hue);
        // Hue wraps round: 0.95 and 0.05 differ by 0.9 directly, but by 0.1 the short way.
        d = std::min (d, 1.0 - d);

        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }

    return (argb & 0xff000000u) | (colours()[(size_t)best].getARGB() & rgbMask);
}

// No palette colour is in the list or passes the test below it, so a second run leaves a migrated
// colour as it is.
std::optional<juce::uint32> migrateLegacyColour (juce::uint32 argb)
{
    const auto rgb = argb & rgbMask;
    const auto alpha = argb & 0xff000000u;

    for (const auto& mapping : legacy)
        if (mapping.from == rgb)
            return mapping.to != 0 ? (alpha | mapping.to) : nearestByHue (argb);

    const int r = (int)((rgb >> 16) & 0xff), g = (int)((rgb >> 8) & 0xff), b = (int)(rgb & 0xff);
    const int high = std::max ({r, g, b});
    const int low = std::min ({r, g, b});

    // Black would divide by zero in the saturation; it is left unchanged.
    if (high > 0)
    {
        const double saturation = (double)(high - low) / high;
        const double value = high / 255.0;

        // Example: 0xD96262 has high 217 and low 98, so saturation 0.548 and value 0.851. Both are
        // within 0.012 of the targets, and the hue decides.
        if (std::abs (saturation - 0.55) <= 0.012 && std::abs (value - 0.85) <= 0.012)
            return nearestByHue (argb);
    }

    return std::nullopt;
}

void migrateColourProperty (juce::ValueTree tree, const juce::Identifier& property)
{
    const auto text = tree.getProperty (property).toString();

    // A missing property also reads as empty text, and is not created.
    if (text.isEmpty())
        return;

    // The text is read as ARGB: "ffc85159" is stored again as "fffd004b".
    const auto migrated = migrateLegacyColour ((juce::uint32)text.getHexValue32());

    if (!migrated.has_value())
        return;

    tree.setProperty (property, juce::Colour (*migrated).toString(), nullptr);
}
} // namespace klom::palette

namespace klom
{
std::optional<juce::Colour> upgradedPaletteColour (juce::Colour colour)
{
    if (const auto upgraded = palette::migrateLegacyColour (colour.getARGB()))
        return juce::Colour (*upgraded);

    return std::nullopt;
}
} // namespace klom
