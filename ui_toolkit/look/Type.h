#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** The five text sizes; an index into `klomui::tokens::textSizes`. Components
    name theirs in the "klomui.textSize" property (absent means `body`). */
enum class Text : int
{
    display = 0, // 29.0
    title = 1,   // 18.5
    body = 2,    // 15.8: buttons, combo boxes, popup menus
    caption = 3, // 13.2: tooltips, segment captions, most captions
    detail = 4,  // 14.5
};

/** A font of the toolkit's family at one of the five sizes. A size outside the
    five is read as `body`, so a stray property value cannot index past the table. */
juce::Font font (Text size, bool bold);
juce::Font font (int size, bool bold);

/** The embedded typefaces, made on first use; null when the bytes could not be
    turned into a typeface (JUCE then falls back to its default). */
juce::Typeface::Ptr mainTypeface();
juce::Typeface::Ptr boldTypeface();
} // namespace klomui
