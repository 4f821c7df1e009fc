#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klom::settings
{
/** Where the tube logo stands and how large: the centre of the area kept for
    it, and 0.6 of the word's fit into that area in pixels per unit of the
    letters' height. Nothing (centre and scale 0) while the screen is hidden or
    the area is under 120 px either way. */
struct LogoPlacement
{
    juce::Point<float> centre;
    float scale = 0.0f;

    bool operator== (const LogoPlacement&) const = default;
};

constexpr float logoFit = 0.6f;
constexpr float smallestLogoArea = 120.0f;

inline LogoPlacement placeLogo (juce::Rectangle<float> area, float wordWidth, float wordHeight, bool showing)
{
    if (!showing || area.getWidth() < smallestLogoArea || area.getHeight() < smallestLogoArea || wordWidth <= 0.0f ||
        wordHeight <= 0.0f)
        return {};

    return {area.getCentre(), logoFit * juce::jmin (area.getWidth() / wordWidth, area.getHeight() / wordHeight)};
}
} // namespace klom::settings
