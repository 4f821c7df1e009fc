/*
 * Lays out text that must stay inside a given width, even when a single word is wider than that.
 * Long words first get line breaks of their own, then JUCE wraps the result by word. The other
 * functions build on that one layout: one tries fonts in turn until the result fits a box, another
 * returns the height needed.
 */
#include "ui_toolkit/look/WrappedText.h"

#include <algorithm>
#include <cmath>

namespace klomui
{
namespace
{
    juce::String breakWord (const juce::String& word, const juce::Font& font, float width)
    {
        juce::String result;
        auto rest = word;

        while (rest.isNotEmpty() && font.getStringWidthFloat (rest) > width)
        {
            // The longest start that fits; at least one character, so that a
            // width narrower than any letter still ends.
            int fits = 1;

            // Each try measures the whole start again instead of adding up single letters, so the
            // spacing between letters counts too.
            while (fits < rest.length() && font.getStringWidthFloat (rest.substring (0, fits + 1)) <= width)
                ++fits;

            const auto slash = rest.substring (0, fits).lastIndexOfChar ('/');
            // A slash at position 0 is no use as a break, since it would stand alone on its line.
            // For "/usr/share" with 7 characters fitting, the last slash is at 4, so "/usr/" is
            // cut off and "share" goes on.
            const auto cut = slash > 0 ? slash + 1 : fits;
            result << rest.substring (0, cut) << "\n";
            rest = rest.substring (cut);
        }

        return result + rest;
    }
} // namespace

juce::String breakLongWords (const juce::String& text, const juce::Font& font, float width)
{
    // A pixel to spare: the layout places glyphs a little differently from
    // the font's own measure.
    width = std::max (1.0f, width - 1.0f);
    juce::String result, word;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (juce::CharacterFunctions::isWhitespace (c))
        {
            // White space ends a word and is copied unchanged, so line breaks already in the text
            // survive; an empty word adds nothing.
            result << breakWord (word, font, width) << juce::String::charToString (c);
            word.clear();
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }

    // The last word has no white space after it, so it is still waiting here.
    return result + breakWord (word, font, width);
}

juce::TextLayout wrappedLayout (const juce::String& text, const juce::Font& font, juce::Colour colour, float width,
                                juce::Justification justification)
{
    juce::AttributedString attributed;
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (breakLongWords (text, font, width), font, colour);

    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}

juce::TextLayout wholeTextLayout (const juce::String& text, std::initializer_list<juce::Font> fonts,
                                  juce::Colour colour, juce::Rectangle<float> box, juce::Justification justification)
{
    juce::TextLayout layout;

    // Every try replaces the layout before the test, so the last font's result remains when none
    // fits. An empty list gives an empty layout.
    for (const auto& font : fonts)
    {
        layout = wrappedLayout (text, font, colour, box.getWidth(), justification);

        if (layoutFits (layout, box.withPosition (0.0f, 0.0f)))
            break;
    }

    return layout;
}

bool layoutFits (const juce::TextLayout& layout, juce::Rectangle<float> box)
{
    // Half a pixel of tolerance absorbs rounding in the layout: a box 40 high accepts a text of
    // 40.5.
    if (layout.getHeight() > box.getHeight() + 0.5f)
        return false;

    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto extent = layout.getLine (i).getLineBoundsX();

        if (extent.getStart() < -0.5f || extent.getEnd() > box.getWidth() + 0.5f)
            return false;
    }

    return true;
}

int wrappedHeight (const juce::String& text, const juce::Font& font, float width)
{
    // Colour and justification do not change the height, so any will do. Rounding up keeps the
    // last line whole: 31.2 becomes 32.
    return (int)std::ceil (
        wrappedLayout (text, font, juce::Colours::white, width, juce::Justification::topLeft).getHeight());
}
} // namespace klomui
