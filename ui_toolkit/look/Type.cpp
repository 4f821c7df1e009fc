/*
 * Makes fonts from embedded typeface data and a table of heights. Each typeface is created on its
 * first request and then kept, and a null result is kept too, so a failed creation is not tried
 * again. A font request falls from the bold face to the main face and then to JUCE's default, with
 * the same height at every step.
 */
#include "ui_toolkit/look/Type.h"

#include "ui_toolkit/look/Tokens.h"

#include "KlomFonts.h"

namespace klomui
{
namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        return juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    }
} // namespace

juce::Typeface::Ptr mainTypeface()
{
    static const juce::Typeface::Ptr typeface =
        makeTypeface (klomui_fonts::DejaVuSansMono_ttf, klomui_fonts::DejaVuSansMono_ttfSize);
    return typeface;
}

juce::Typeface::Ptr boldTypeface()
{
    static const juce::Typeface::Ptr typeface =
        makeTypeface (klomui_fonts::DejaVuSansMonoBold_ttf, klomui_fonts::DejaVuSansMonoBold_ttfSize);
    return typeface;
}

juce::Font font (Text size, bool bold)
{
    auto index = static_cast<int> (size);
    if (index < 0 || index >= (int)tokens::textSizes.size())
        index = static_cast<int> (Text::body);

    const auto height = tokens::textSizes[(size_t)index];

    if (bold)
        if (auto face = boldTypeface())
            return juce::Font (face).withHeight (height);

    // Reached for regular text, or for bold text without a bold face; in the second case the
    // weight is derived from the main face by boldened().
    if (auto face = mainTypeface())
    {
        auto result = juce::Font (face).withHeight (height);
        return bold ? result.boldened() : result;
    }

    auto fallback = juce::Font (height);
    return bold ? fallback.boldened() : fallback;
}

juce::Font font (int size, bool bold) { return font (static_cast<Text> (size), bold); }
} // namespace klomui
