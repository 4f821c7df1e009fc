#include "vq_networking/messages/OSCMessage.h"

#include "vq_networking/transport/WireBytes.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vq_networking
{

namespace
{
    int decimalDigits (size_t value) noexcept
    {
        int digits = 1;

        while (value >= 10)
        {
            value /= 10;
            ++digits;
        }

        return digits;
    }

    juce::uint8* writeDecimal (juce::uint8* out, size_t value) noexcept
    {
        const auto digits = decimalDigits (value);

        for (int i = digits - 1; i >= 0; --i)
        {
            out[i] = (juce::uint8) ('0' + value % 10);
            value /= 10;
        }

        return out + digits;
    }

    size_t tagSize (const juce::OSCArgument& argument) noexcept
    {
        if (argument.isBlob())
            return 2 + (size_t)decimalDigits (argument.getBlob().getSize());

        return 2;
    }

    juce::uint8 tagLetter (const juce::OSCArgument& argument) noexcept
    {
        // JUCE's type tags are the same letters, except that it has no sized blob tag.
        return (juce::uint8)argument.getType();
    }

    // Reads the argument data that follows the type list. Every read is checked
    // against the end of the received bytes; what the type list promises but
    // the data cannot hold decodes as zero or empty.
    class ArgumentReader
    {
    public:
        ArgumentReader (const juce::uint8* start, const juce::uint8* end) noexcept
            : pos (start)
            , limit (end)
        {
        }

        void readToken (const juce::uint8* token, size_t length, OSCMessage& message)
        {
            if (length == 0)
                return;

            if (token[0] == 'b')
            {
                readBlob (token + 1, length - 1, message);
                return;
            }

            if (length != 1)
                return;

            switch (token[0])
            {
            case 'i':
            {
                juce::uint8 bytes[4]{};
                const bool complete = take4 (bytes);
                message.addInt32 (complete ? wire::readInt32LE (bytes) : 0);
                break;
            }

            case 'f':
            {
                juce::uint8 bytes[4]{};
                float value = 0.0f;

                if (take4 (bytes))
                {
                    const auto bits = (juce::uint32)wire::readInt32LE (bytes);
                    std::memcpy (&value, &bits, sizeof (value));
                }

                message.addFloat32 (value);
                break;
            }

            case 'r':
            {
                juce::uint8 bytes[4]{};
                const bool complete = take4 (bytes);
                juce::OSCColour colour{0, 0, 0, 0};

                if (complete)
                    colour = {bytes[0], bytes[1], bytes[2], bytes[3]};

                message.addColour (colour);
                break;
            }

            case 's':
            {
                const auto remaining = remainingBytes();
                auto* zero = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining));
                message.addString (wire::textFromBytes (pos, remaining));
                pos = (zero != nullptr) ? zero + 1 : limit;
                break;
            }

            default:
                break;
            }
        }

    private:
        size_t remainingBytes() const noexcept { return (size_t)(limit - pos); }

        // A number cut short by the end of the data swallows what is left.
        bool take4 (juce::uint8* out) noexcept
        {
            if (remainingBytes() < 4)
            {
                pos = limit;
                return false;
            }

            std::memcpy (out, pos, 4);
            pos += 4;
            return true;
        }

        void readBlob (const juce::uint8* digits, size_t length, OSCMessage& message)
        {
            // The count is only compared with what remains, so a huge or
            // overflowing count saturates instead of wrapping around.
            const auto remaining = remainingBytes();
            size_t count = 0;
            bool tooLarge = false;

            for (size_t i = 0; i < length && digits[i] >= '0' && digits[i] <= '9'; ++i)
            {
                count = count * 10 + (size_t)(digits[i] - '0');

                if (count > remaining)
                {
                    tooLarge = true;
                    break;
                }
            }

            if (count == 0 || tooLarge)
            {
                message.addBlob ({});
                return;
            }

            message.addBlob (juce::MemoryBlock (pos, count));
            pos += count;
        }

        const juce::uint8* pos;
        const juce::uint8* const limit;
    };
    /* The address is checked on the raw bytes, with the same rules and texts as
       juce::OSCAddressPattern, before JUCE sees it: its tokeniser mishandles
       some malformed text, and printable ASCII is all an address may hold. */
    juce::OSCAddressPattern checkedAddressPattern (const juce::uint8* text, size_t length)
    {
        if (length == 0)
            throw juce::OSCFormatError ("OSC format error: address string cannot be empty.");

        if (text[0] != '/')
            throw juce::OSCFormatError ("OSC format error: address string must start with a forward slash.");

        bool onlySlashes = true;

        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] < 0x21 || text[i] > 0x7e || text[i] == '#')
                throw juce::OSCFormatError ("OSC format error: encountered characters not allowed in address string.");

            onlySlashes = onlySlashes && text[i] == '/';
        }

        // The framework keeps an address without its trailing slashes, which
        // leaves nothing of "/" or "//": an address the encoder would then write
        // empty and no decoder would take back.
        if (onlySlashes)
            throw juce::OSCFormatError ("OSC format error: address string cannot be empty.");

        return juce::OSCAddressPattern (juce::String (reinterpret_cast<const char*> (text), length));
    }
    /* Parsing an address into a pattern costs more than the rest of a small
       message together (JUCE splits it into a string per part), and a peer
       hears the same few addresses over and over. Each thread keeps the
       patterns of the last addresses it decoded; a hit skips the check too,
       since only checked addresses get in. The pattern is handed out by
       reference: the message copies it anyway, and a second copy would cost
       an allocation and atomic reference counting on every message. */
    class RecentAddressPatterns
    {
    public:
        const juce::OSCAddressPattern* find (const juce::uint8* text, size_t length) noexcept
        {
            // A peer mostly hears runs of the same address, so the last hit goes first.
            if (matches (entries[lastHit], text, length))
                return &*entries[lastHit].pattern;

            for (size_t i = 0; i < entries.size(); ++i)
            {
                if (matches (entries[i], text, length))
                {
                    lastHit = i;
                    return &*entries[i].pattern;
                }
            }

            return nullptr;
        }

        static bool canKeep (size_t length) noexcept { return length <= maxCachedLength; }

        const juce::OSCAddressPattern& add (const juce::uint8* text, size_t length, juce::OSCAddressPattern&& pattern)
        {
            jassert (canKeep (length));
            auto& entry = entries[next];
            lastHit = next;
            next = (next + 1) % entries.size();
            entry.text.assign (reinterpret_cast<const char*> (text), length);
            entry.pattern.emplace (std::move (pattern));
            return *entry.pattern;
        }

    private:
        static constexpr size_t maxCachedLength = 128;

        struct Entry
        {
            std::string text;
            std::optional<juce::OSCAddressPattern> pattern;
        };

        static bool matches (const Entry& entry, const juce::uint8* text, size_t length) noexcept
        {
            return entry.pattern.has_value() && entry.text.size() == length &&
                   std::memcmp (entry.text.data(), text, length) == 0;
        }

        std::array<Entry, 16> entries;
        size_t next = 0;
        size_t lastHit = 0;
    };

    /** The pattern for a received address: from the recent ones when possible,
        otherwise checked, parsed and kept, or parsed into overflow when too
        long to keep. The reference is valid until the next call on this thread. */
    const juce::OSCAddressPattern& addressPatternFor (const juce::uint8* text, size_t length,
                                                      std::optional<juce::OSCAddressPattern>& overflow)
    {
        thread_local RecentAddressPatterns recent;

        if (auto* known = recent.find (text, length))
            return *known;

        if (!RecentAddressPatterns::canKeep (length))
            return overflow.emplace (checkedAddressPattern (text, length));

        return recent.add (text, length, checkedAddressPattern (text, length));
    }
} // namespace

//==============================================================================
juce::MemoryBlock OSCMessage::toMemoryBlock() const
{
    // juce::String keeps UTF-8 with no 0 byte inside, so its byte count is a
    // strlen away; getNumBytesAsUTF8 would decode every character to find it.
    const auto address = getAddressPattern().toString();
    const auto* addressText = address.toRawUTF8();
    const auto addressBytes = std::strlen (addressText);

    // getString returns a new reference each time; the texts are fetched once
    // and kept for the writing pass (inline for the usual few).
    constexpr int inlineTexts = 4;
    std::array<juce::String, inlineTexts> inlineStore;
    std::vector<juce::String> moreTexts;
    int numTexts = 0;

    auto keepText = [&] (juce::String text) -> const juce::String&
    {
        if (numTexts < inlineTexts)
            return inlineStore[(size_t)numTexts++] = std::move (text);

        ++numTexts;
        return moreTexts.emplace_back (std::move (text));
    };

    auto keptText = [&] (int index) -> const juce::String&
    { return index < inlineTexts ? inlineStore[(size_t)index] : moreTexts[(size_t)(index - inlineTexts)]; };

    size_t total = addressBytes + 1 + 1;

    for (const auto& argument : *this)
    {
        total += tagSize (argument);

        if (argument.isString())
            total += std::strlen (keepText (argument.getString()).toRawUTF8()) + 1;
        else if (argument.isBlob())
            total += argument.getBlob().getSize();
        else
            total += 4;
    }

    juce::MemoryBlock block (total, false);
    auto* out = static_cast<juce::uint8*> (block.getData());

    std::memcpy (out, addressText, addressBytes);
    out += addressBytes;
    *out++ = 0;

    for (const auto& argument : *this)
    {
        *out++ = tagLetter (argument);

        if (argument.isBlob())
            out = writeDecimal (out, argument.getBlob().getSize());

        *out++ = ',';
    }

    *out++ = 0;
    int textIndex = 0;

    for (const auto& argument : *this)
    {
        if (argument.isInt32())
        {
            wire::writeInt32LE (out, argument.getInt32());
            out += 4;
        }
        else if (argument.isFloat32())
        {
            const auto value = argument.getFloat32();
            juce::uint32 bits;
            std::memcpy (&bits, &value, sizeof (bits));
            wire::writeInt32LE (out, (juce::int32)bits);
            out += 4;
        }
        else if (argument.isString())
        {
            // Copies the terminating 0 along with the text.
            const auto* text = keptText (textIndex++).toRawUTF8();
            const auto numBytes = std::strlen (text) + 1;
            std::memcpy (out, text, numBytes);
            out += numBytes;
        }
        else if (argument.isBlob())
        {
            const auto& blob = argument.getBlob();

            if (!blob.isEmpty())
                std::memcpy (out, blob.getData(), blob.getSize());

            out += blob.getSize();
        }
        else
        {
            const auto colour = argument.getColour();
            *out++ = colour.red;
            *out++ = colour.green;
            *out++ = colour.blue;
            *out++ = colour.alpha;
        }
    }

    jassert (out == static_cast<juce::uint8*> (block.getData()) + total);
    return block;
}

OSCMessage OSCMessage::fromMemoryBlock (const juce::MemoryBlock& data)
{
    return fromBytes (data.getData(), data.getSize());
}

OSCMessage OSCMessage::fromBytes (const void* data, size_t size)
{
    if (data == nullptr)
        size = 0;

    auto* start = static_cast<const juce::uint8*> (data);
    auto* end = start + size;

    // Each section runs to its 0 byte or, when that is missing, to the end.
    auto sectionEnd = [end] (const juce::uint8* from) -> const juce::uint8*
    {
        if (from >= end)
            return end;

        auto* zero = static_cast<const juce::uint8*> (std::memchr (from, 0, (size_t)(end - from)));
        return zero != nullptr ? zero : end;
    };

    auto* addressEnd = sectionEnd (start);
    std::optional<juce::OSCAddressPattern> uncachedPattern;
    OSCMessage message{addressPatternFor (start, (size_t)(addressEnd - start), uncachedPattern)};

    auto* typesStart = addressEnd < end ? addressEnd + 1 : end;
    auto* typesEnd = sectionEnd (typesStart);
    auto* argumentsStart = typesEnd < end ? typesEnd + 1 : end;

    ArgumentReader reader (argumentsStart, end);

    // A single quote opens and closes a stretch in which ',' does not split.
    bool quoted = false;
    auto* tokenStart = typesStart;
    size_t numTags = 0;

    // Each argument costs far more memory than its tag's two bytes, so a frame
    // of nothing but tags would cost many times its own size.
    auto readToken = [&] (const juce::uint8* token, size_t length)
    {
        if (length > 0 && ++numTags > maxTypeTags)
            throw juce::OSCFormatError ("OSC format error: too many type tags.");

        reader.readToken (token, length, message);
    };

    for (auto* p = typesStart; p < typesEnd; ++p)
    {
        if (*p == '\'')
        {
            quoted = !quoted;
        }
        else if (*p == ',' && !quoted)
        {
            readToken (tokenStart, (size_t)(p - tokenStart));
            tokenStart = p + 1;
        }
    }

    readToken (tokenStart, (size_t)(typesEnd - tokenStart));
    return message;
}

//==============================================================================
double OSCMessage::evaluateFunction (const juce::String& functionName, const double* parameters,
                                     int numParameters) const
{
    if (numParameters >= 1 && functionName == "scale")
        return scale (parameters, numParameters);

    return juce::Expression::Scope::evaluateFunction (functionName, parameters, numParameters);
}

double OSCMessage::scale (const double* parameters, int numParameters) noexcept
{
    if (parameters == nullptr || numParameters < 1)
        return 0.0;

    const double value = parameters[0];
    double inMin = 0.0, inMax = 127.0, outMin = 0.0, outMax = 1.0, curve = 0.0;

    switch (numParameters)
    {
    case 3:
        outMin = parameters[1];
        outMax = parameters[2];
        break;

    case 4:
        outMin = parameters[1];
        outMax = parameters[2];
        curve = parameters[3];
        break;

    case 5:
    case 6:
        inMin = parameters[1];
        inMax = parameters[2];
        outMin = parameters[3];
        outMax = parameters[4];
        curve = numParameters == 6 ? parameters[5] : 0.0;

        if (inMin == inMax)
            return outMin;

        break;

    default:
        break;
    }

    auto t = (value - inMin) / (inMax - inMin);

    if (t < 0.0)
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;

    curve = juce::jlimit (-1.0, 1.0, curve);
    const auto exponent = std::pow (2.0, 2.0 * curve);
    return std::pow (t, exponent) * (outMax - outMin) + outMin;
}

} // namespace vq_networking
