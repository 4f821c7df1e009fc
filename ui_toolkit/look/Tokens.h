#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace klomui::tokens
{
/** Font heights in pixels, indexed by `klomui::Text`. */
inline constexpr std::array<float, 5> textSizes{29.0f, 18.5f, 15.8f, 13.2f, 14.5f};

/** The palette as designed. 0 to 5 are the dark surfaces (0 window, 1 menus and
    text fields, 2 tooltips, 4 widgets, 5 outlines), 6 to 9 the light texts and
    fills, 10 red, 11 cyan, 12 blue, 13 the scrollbar thumb, 14 the highlighted
    menu row. Tones 2 and 4 share a value but stay two entries, so either can
    move on its own. */
inline constexpr std::array<juce::uint32, 15> tones{
    0xFF0F0F10, 0xFF18181A, 0xFF212124, 0xFF2A2A2E, 0xFF212124, 0xFF2C2C30, 0xFFF3F3F5, 0xFFE2E2E6,
    0xFFCDCDD3, 0xFFEDEDEF, 0xFFE5484D, 0xFF3BC9DB, 0xFF2885FF, 0xFF3C3C42, 0xFF3A3A40,
};
} // namespace klomui::tokens
