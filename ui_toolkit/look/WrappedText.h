#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** The text with a line break inside every word wider than the width (a
    path, an address): after its last "/" that still fits, else before the
    first character that does not. Words that fit and the white space between
    them are left as they are, so word wrapping does the rest. */
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float width);

/** The text laid out at the width, wrapped by word, its long words broken. */
juce::TextLayout wrappedLayout (const juce::String& text, const juce::Font& font, juce::Colour colour, float width,
                                juce::Justification justification);

/** The height in whole pixels that the wrapped text needs at the width. */
int wrappedHeight (const juce::String& text, const juce::Font& font, float width);
} // namespace klomui
