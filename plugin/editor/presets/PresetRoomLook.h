#pragma once

#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Type.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

/** The few look helpers the preset room's parts share. */
namespace klom::preset_room_look
{
inline juce::Colour tone (int index) { return juce::Colour (klomui::tokens::tones[(size_t)index]); }

/** A tone with its alpha multiplied by 0.6. */
inline juce::Colour faded (int index)
{
    const auto c = tone (index);
    return c.withAlpha ((juce::uint8)std::min (255, juce::roundToInt (c.getAlpha() * 0.6)));
}

/** The caption font with an extra kerning factor. */
inline juce::Font captionFont (float kerning) { return klomui::font (3, false).withExtraKerningFactor (kerning); }

/** A text's width, rounded up. */
inline int widthOf (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

/** Two spaces, a middle dot, two spaces. */
inline juce::String separator() { return juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")); }
} // namespace klom::preset_room_look
