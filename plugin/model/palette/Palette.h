#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

/** The instruments' colour palette, and the move of colours of the earlier
    palette onto it. Colours are ARGB words. */
namespace klom::palette
{
/** 17 opaque colours; entries 0 to 12 are the hue colours. Built once. */
const std::array<juce::Colour, 17>& colours();

/** The hue colour nearest the colour in hue (OKLab), with the colour's alpha. */
juce::uint32 nearestByHue (juce::uint32 argb);

/** The palette colour that replaces a colour of the earlier palette, else nothing. */
std::optional<juce::uint32> migrateLegacyColour (juce::uint32 argb);

/** Rewrites a colour property (hex text) when the colour is an earlier one,
    without undo. */
void migrateColourProperty (juce::ValueTree tree, const juce::Identifier& property);
} // namespace klom::palette

namespace klom
{
/** The current palette's colour for a colour of the earlier palette, with its
    alpha; nothing for any other colour. */
std::optional<juce::Colour> upgradedPaletteColour (juce::Colour colour);
} // namespace klom
