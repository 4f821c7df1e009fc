/*
 * Stands in for a long document while holding only three short strings: the byte at an offset is
 * worked out when it is read. Reads move position forward through byteAt(), and the total fixed at
 * construction bounds both reading and seeking.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>

namespace vq_test
{
/** A document made on the fly, a prefix, one unit many times and a suffix,
    counting what is read of it. */
class RepeatingStream : public juce::InputStream
{
public:
    RepeatingStream (std::string prefixToUse, std::string unitToUse, juce::int64 count, std::string suffixToUse)
        : prefix (std::move (prefixToUse))
        , unit (std::move (unitToUse))
        , suffix (std::move (suffixToUse))
        , total ((juce::int64)prefix.size() + (juce::int64)unit.size() * count + (juce::int64)suffix.size())
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        // An offset outside the stream is clamped instead of refused: -5 becomes 0, and anything
        // past total becomes total, where the stream is exhausted.
        position = juce::jlimit ((juce::int64)0, total, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int written = 0;

        while (written < maxBytes && position < total)
        {
            out[written++] = byteAt (position++);
            ++bytesRead;
        }

        return written;
    }

    // Counts bytes handed out, not distinct offsets: seeking adds nothing, and reading a byte
    // again after seeking back counts it again.
    juce::int64 bytesRead = 0;

private:
    const std::string prefix, unit, suffix;
    // Must stay declared after the strings: members initialise in declaration order, and total is
    // computed from their sizes.
    const juce::int64 total;
    juce::int64 position = 0;

    char byteAt (juce::int64 at) const
    {
        if (at < (juce::int64)prefix.size())
            return prefix[(size_t)at];

        at -= (juce::int64)prefix.size();
        const auto body = total - (juce::int64)prefix.size() - (juce::int64)suffix.size();

        // With prefix "<<", unit "ab" three times and suffix ">", body is 6: offset 7 becomes 5
        // and gives 'b', offset 8 becomes 6 and falls to the suffix. An empty unit makes body 0,
        // so the modulo is not reached.
        if (at < body)
            return unit[(size_t)(at % (juce::int64)unit.size())];

        return suffix[(size_t)(at - body)];
    }
};
} // namespace vq_test
