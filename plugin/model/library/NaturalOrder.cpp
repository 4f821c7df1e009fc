#include "NaturalOrder.h"

#include <cwctype>

namespace klom
{
namespace
{
    // ASCII answers directly; anything else as the framework's own classification.
    bool isSpace (char32_t c) noexcept
    {
        return c < 128 ? (c == ' ' || (c >= 9 && c <= 13)) : std::iswspace ((wint_t)c) != 0;
    }

    bool isDigit (char32_t c) noexcept { return c < 128 ? (c >= '0' && c <= '9') : std::iswdigit ((wint_t)c) != 0; }

    bool isLetterOrDigit (char32_t c) noexcept
    {
        if (c < 128)
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return std::iswalnum ((wint_t)c) != 0;
    }

    /** Digit runs without a leading zero: the longer run is the larger number;
        of equal lengths the first differing digit decides. */
    int compareNumbers (const char32_t* s1, const char32_t* s2) noexcept
    {
        for (int bias = 0;;)
        {
            const auto c1 = *s1++;
            const auto c2 = *s2++;
            const bool digit1 = isDigit (c1), digit2 = isDigit (c2);

            if (!(digit1 || digit2))
                return bias;
            if (!digit1)
                return -1;
            if (!digit2)
                return 1;
            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    /** Digit runs with a leading zero compare as fractions, digit by digit. */
    int compareFractions (const char32_t* s1, const char32_t* s2) noexcept
    {
        for (;;)
        {
            const auto c1 = *s1++;
            const auto c2 = *s2++;
            const bool digit1 = isDigit (c1), digit2 = isDigit (c2);

            if (!(digit1 || digit2))
                return 0;
            if (!digit1)
                return -1;
            if (!digit2)
                return 1;
            if (c1 != c2)
                return c1 < c2 ? -1 : 1;
        }
    }
} // namespace

NaturalKey::NaturalKey (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    text.reserve ((size_t)lower.length());

    for (auto p = lower.getCharPointer(); !p.isEmpty();)
        text.push_back ((char32_t)p.getAndAdvance());
}

int NaturalKey::compare (const NaturalKey& a, const NaturalKey& b) noexcept
{
    const char32_t* s1 = a.text.c_str();
    const char32_t* s2 = b.text.c_str();

    for (bool firstLoop = true;; firstLoop = false)
    {
        const bool space1 = isSpace (*s1), space2 = isSpace (*s2);

        // Past the start, a run of blanks against none: the end of a name
        // comes first, then the blank.
        if (!firstLoop && (space1 != space2))
        {
            if (*s1 == 0)
                return -1;
            if (*s2 == 0)
                return 1;
            return space2 ? 1 : -1;
        }

        while (isSpace (*s1))
            ++s1;
        while (isSpace (*s2))
            ++s2;

        if (isDigit (*s1) && isDigit (*s2))
            if (const auto result = (*s1 == '0' || *s2 == '0') ? compareFractions (s1, s2) : compareNumbers (s1, s2))
                return result;

        const auto c1 = *s1, c2 = *s2;

        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
        }
        else
        {
            const bool alnum1 = isLetterOrDigit (c1), alnum2 = isLetterOrDigit (c2);

            if (alnum2 && !alnum1)
                return -1;
            if (alnum1 && !alnum2)
                return 1;
            return c1 < c2 ? -1 : 1;
        }

        ++s1;
        ++s2;
    }
}
} // namespace klom
