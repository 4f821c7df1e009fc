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

/** The text laid out to show whole in the box: wrapped (long words broken)
    in the first of the fonts, largest first, whose lines fit the box's
    height; in the last one when none does. */
juce::TextLayout wholeTextLayout (const juce::String& text, std::initializer_list<juce::Font> fonts,
                                  juce::Colour colour, juce::Rectangle<float> box, juce::Justification justification);

/** True when every line of the layout lies within the box's width and the
    lines together within its height. */
bool layoutFits (const juce::TextLayout& layout, juce::Rectangle<float> box);

/** The height in whole pixels that the wrapped text needs at the width. */
int wrappedHeight (const juce::String& text, const juce::Font& font, float width);
} // namespace klomui
