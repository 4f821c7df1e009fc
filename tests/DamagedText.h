#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

namespace vq_test
{
/** The text so many times over. */
inline std::string repeated (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t)juce::jmax (0, times));

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** The text damaged at random as a reader's fuzz loop does it: one to four
    edits, each putting in one of the pieces, changing a byte, taking out a few
    bytes or cutting the rest off. */
inline std::string damaged (std::string text, juce::Random& random, std::initializer_list<std::string> pieces)
{
    for (int edits = 1 + random.nextInt (4); --edits >= 0;)
    {
        const auto at = (size_t)random.nextInt ((int)text.size() + 1);

        switch (random.nextInt (4))
        {
        case 0:
            text.insert (at, *(pieces.begin() + random.nextInt ((int)pieces.size())));
            break;
        case 1:
            if (at < text.size())
                text[at] = (char)random.nextInt (256);
            break;
        case 2:
            text.erase (at, (size_t)random.nextInt (8));
            break;
        default:
            text.resize (at);
            break;
        }
    }

    return text;
}
} // namespace vq_test
