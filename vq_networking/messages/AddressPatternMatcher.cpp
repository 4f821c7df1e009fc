#include "vq_networking/messages/AddressPatternMatcher.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vq_networking
{

namespace
{
    using Word = std::uint64_t;
    constexpr std::size_t bitsPerWord = 64;
    constexpr std::size_t numAsciiChars = 128;

    /* Sets of positions 0..n in an address part of n characters, one bit each.
       Position i stands for "the pattern read so far can end just before
       character i"; position n is the end of the part. */
    class PositionSets
    {
    public:
        explicit PositionSets (std::size_t numPositions)
            : numWords ((numPositions + bitsPerWord - 1) / bitsPerWord)
        {
        }

        std::vector<Word> make() const { return std::vector<Word> (numWords, 0); }

        static void set (std::vector<Word>& bits, std::size_t position)
        {
            bits[position / bitsPerWord] |= Word (1) << (position % bitsPerWord);
        }

        static bool test (const std::vector<Word>& bits, std::size_t position)
        {
            return (bits[position / bitsPerWord] >> (position % bitsPerWord) & 1) != 0;
        }

        static bool any (const std::vector<Word>& bits)
        {
            for (auto word : bits)
                if (word != 0)
                    return true;

            return false;
        }

        /** The lowest position in the set; the set must not be empty. */
        static std::size_t lowest (const std::vector<Word>& bits)
        {
            for (std::size_t w = 0;; ++w)
                if (bits[w] != 0)
                    return w * bitsPerWord + (std::size_t)__builtin_ctzll (bits[w]);
        }

        /** out = the positions of `from` that are also in `mask`, each moved one
            character on: every way that can take one more matching character. */
        void step (std::vector<Word>& out, const std::vector<Word>& from, const Word* mask) const
        {
            Word carry = 0;

            for (std::size_t w = 0; w < numWords; ++w)
            {
                const auto taken = from[w] & mask[w];
                out[w] = (taken << 1) | carry;
                carry = taken >> (bitsPerWord - 1);
            }
        }

        const std::size_t numWords;
    };

    bool isOneOf (char c, const char* characters) { return std::strchr (characters, c) != nullptr; }

    /** The position just past the next non-empty part of a slash-separated text,
        with `start` moved to the part's first character; null when no part is left. */
    const char* nextPart (const char*& start, const char* end)
    {
        while (start < end && *start == '/')
            ++start;

        if (start == end)
            return nullptr;

        auto* partEnd = start;

        while (partEnd < end && *partEnd != '/')
            ++partEnd;

        return partEnd;
    }
} // namespace

bool addressPartMatches (const char* pattern, std::size_t patternLength, const char* target, std::size_t targetLength)
{
    const PositionSets sets (targetLength + 1);
    const auto numWords = sets.numWords;

    // For each character, the positions in front of which the target holds it.
    std::vector<Word> holds (numAsciiChars * numWords, 0);
    auto anyCharacter = sets.make();

    for (std::size_t i = 0; i < targetLength; ++i)
    {
        const auto c = (unsigned char)target[i];
        PositionSets::set (anyCharacter, i);

        if (c < numAsciiChars)
            holds[c * numWords + i / bitsPerWord] |= Word (1) << (i % bitsPerWord);
    }

    auto holding = [&] (char c) { return holds.data() + (std::size_t) (unsigned char)c * numWords; };

    auto reach = sets.make();
    auto next = sets.make();
    auto scratch = sets.make();
    PositionSets::set (reach, 0);

    std::size_t i = 0;

    while (i < patternLength)
    {
        if (!PositionSets::any (reach))
            return false;

        const auto c = pattern[i++];

        if ((unsigned char)c >= numAsciiChars)
            return false;

        switch (c)
        {
        case '?':
            sets.step (next, reach, anyCharacter.data());
            break;

        case '*':
        {
            // A trailing "*" takes the rest, even nothing. Before more pattern
            // it may take nothing or more, but the rest must then start before
            // the end of the part, as the framework's matcher has it.
            if (i == patternLength)
                return true;

            std::fill (next.begin(), next.end(), 0);

            for (auto position = PositionSets::lowest (reach); position < targetLength; ++position)
                PositionSets::set (next, position);

            break;
        }

        case '{':
        {
            // Alternatives are literal texts split at ','; without a closing
            // '}' nothing matches.
            auto close = i;

            while (close < patternLength && pattern[close] != '}')
                ++close;

            if (close == patternLength)
                return false;

            std::fill (next.begin(), next.end(), 0);
            auto alternativeStart = i;

            for (auto k = i; k <= close; ++k)
            {
                if (k < close && pattern[k] != ',')
                    continue;

                scratch = reach;

                for (auto a = alternativeStart; a < k && PositionSets::any (scratch); ++a)
                {
                    if ((unsigned char)pattern[a] >= numAsciiChars)
                        return false;

                    sets.step (scratch, scratch, holding (pattern[a]));
                }

                for (std::size_t w = 0; w < numWords; ++w)
                    next[w] |= scratch[w];

                alternativeStart = k + 1;
            }

            i = close + 1;
            break;
        }

        case '[':
        {
            // A character set, read as the framework reads it: '!' first
            // negates, "a-z" is a range, '-' before ']' is itself; a range
            // with nothing before it or ending in ',', '{' or '}' matches nothing.
            std::array<bool, numAsciiChars> inSet{};
            bool empty = true, negated = false, closed = false;
            int last = 0;

            auto add = [&] (int character)
            {
                inSet[(std::size_t)character] = true;
                empty = false;
                last = character;
            };

            while (i < patternLength)
            {
                const auto member = pattern[i++];

                if ((unsigned char)member >= numAsciiChars)
                    return false;

                if (member == ']')
                {
                    closed = true;
                    break;
                }

                if (member == '-')
                {
                    const auto rangeEnd = i < patternLength ? pattern[i] : '\0';

                    if (rangeEnd == ']')
                    {
                        add ('-');
                        continue;
                    }

                    if (isOneOf (rangeEnd, ",{}") || empty || (unsigned char)rangeEnd >= numAsciiChars)
                        return false;

                    // The range's end is read again as a member of its own.
                    for (auto character = last + 1; character <= (int)rangeEnd; ++character)
                        add (character);

                    continue;
                }

                if (member == '!' && empty && !negated)
                {
                    negated = true;
                    continue;
                }

                add (member);
            }

            if (!closed)
                return false;

            // An empty set takes no character at all.
            if (empty)
            {
                next = reach;
                break;
            }

            std::fill (scratch.begin(), scratch.end(), 0);

            for (std::size_t character = 0; character < numAsciiChars; ++character)
                if (inSet[character])
                    for (std::size_t w = 0; w < numWords; ++w)
                        scratch[w] |= holding ((char)character)[w];

            if (negated)
                for (std::size_t w = 0; w < numWords; ++w)
                    scratch[w] = anyCharacter[w] & ~scratch[w];

            sets.step (next, reach, scratch.data());
            break;
        }

        default:
            sets.step (next, reach, holding (c));
            break;
        }

        std::swap (reach, next);
    }

    return PositionSets::test (reach, targetLength);
}

bool addressPatternMatches (const juce::OSCAddressPattern& pattern, const juce::OSCAddress& address)
{
    const auto patternText = pattern.toString();
    const auto addressText = address.toString();

    // Without wildcards the framework compares the whole texts.
    if (!pattern.containsWildcards())
        return patternText == addressText;

    auto* p = patternText.toRawUTF8();
    auto* t = addressText.toRawUTF8();
    auto* patternEnd = p + std::strlen (p);
    auto* addressEnd = t + std::strlen (t);

    for (;;)
    {
        auto* patternPartEnd = nextPart (p, patternEnd);
        auto* addressPartEnd = nextPart (t, addressEnd);

        if (patternPartEnd == nullptr || addressPartEnd == nullptr)
            return patternPartEnd == addressPartEnd;

        if (!addressPartMatches (p, (std::size_t) (patternPartEnd - p), t, (std::size_t) (addressPartEnd - t)))
            return false;

        p = patternPartEnd;
        t = addressPartEnd;
    }
}

} // namespace vq_networking
