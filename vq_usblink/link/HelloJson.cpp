/*
 * Checks a hello payload against the JSON grammar and collects a few top-level values in one
 * forward pass. readHelloJson cuts and screens the bytes, then a Reader walks them with a single
 * cursor that its methods share and move forward. A syntax error travels up as false until read
 * returns void, so nothing restores the cursor after a failure. A null destination means check
 * only, which is how nested and unused values are passed over without being stored.
 */
#include "vq_usblink/link/HelloJson.h"

#include "vq_networking/transport/WireBytes.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace vq_usblink
{
namespace
{
    constexpr const char* usedKeys[] = {"name", "platform", "app", "appVersion", "reply", "protocol"};

    bool isUsedKey (std::string_view key)
    {
        for (const auto* used : usedKeys)
            if (key == used)
                return true;

        return false;
    }

    // Writes a code point in one to four bytes, with the leading byte giving the count and each
    // further byte carrying six bits. U+00E9, for example, becomes 0xC3 0xA9. Callers pass no
    // surrogates; readString has combined or refused them.
    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
        {
            out += (char)c;
        }
        else if (c < 0x800)
        {
            out += (char)(0xc0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char)(0xe0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3f));
            out += (char)(0x80 | (c & 0x3f));
        }
        else
        {
            out += (char)(0xf0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3f));
            out += (char)(0x80 | ((c >> 6) & 0x3f));
            out += (char)(0x80 | (c & 0x3f));
        }
    }

    /** One pass over the text by the JSON grammar, keeping the values of the
        top-level keys the link uses. Recursion is bounded by the depth limit. */
    class Reader
    {
    public:
        // The text is not copied, so it must outlive the reader, and it needs no terminator: reads
        // are checked against the end.
        Reader (const char* text, std::size_t size)
            : p (text)
            , end (text + size)
        {
        }

        juce::var read()
        {
            auto* object = new juce::DynamicObject();
            // The var owns the object, and the bare pointer in kept stays good only while it
            // lives. On failure the half-filled object goes with it.
            juce::var result (object);
            kept = object;
            skipSpace();

            if (!readObject (true))
                return {};

            skipSpace();
            // Anything but white space after the closing brace refuses the whole text.
            return p == end ? result : juce::var();
        }

    private:
        const char* p;
        const char* const end;
        int depth = 0;
        juce::DynamicObject* kept = nullptr;

        void skipSpace() noexcept
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        // Moves the cursor only on a match, so callers can try one character after another.
        bool take (char c) noexcept
        {
            if (p < end && *p == c)
            {
                ++p;
                return true;
            }

            return false;
        }

        // Expects the cursor on the value's first character, with white space already skipped.
        // Objects and arrays are checked but leave the destination void, even for a used key:
        // "reply": [1] stores a void value.
        bool readValue (juce::var* keep)
        {
            if (p >= end)
                return false;

            switch (*p)
            {
            case '{':
                return readObject (false);
            case '[':
                return readArray();
            case '"':
            {
                std::string text;

                if (!readString (keep != nullptr ? &text : nullptr))
                    return false;

                if (keep != nullptr)
                    *keep = juce::String::fromUTF8 (text.data(), (int)text.size());

                return true;
            }
            case 't':
                return readLiteral ("true", keep, true);
            case 'f':
                return readLiteral ("false", keep, false);
            case 'n':
                return readLiteral ("null", keep, {});
            default:
                return readNumber (keep);
            }
        }

        bool readLiteral (std::string_view literal, juce::var* keep, const juce::var& value)
        {
            if ((std::size_t) (end - p) < literal.size() || std::string_view (p, literal.size()) != literal)
                return false;

            p += literal.size();

            if (keep != nullptr)
                *keep = value;

            return true;
        }

        // The top-level object is level 1, so a 17th open bracket or brace fails. A refused level
        // is not counted back down, since the whole read ends there.
        bool enter() noexcept { return ++depth <= maxHelloDepth; }

        bool readObject (bool topLevel)
        {
            if (!take ('{') || !enter())
                return false;

            skipSpace();

            if (!take ('}'))
            {
                for (;;)
                {
                    skipSpace();
                    std::string key;

                    // The key's text is decoded only at the top level, so a "name" inside a nested
                    // object cannot be mistaken for the peer's. A comma leads back here, where a
                    // quote is required; {"app":1,} is therefore refused.
                    if (p >= end || *p != '"' || !readString (topLevel ? &key : nullptr))
                        return false;

                    skipSpace();

                    if (!take (':'))
                        return false;

                    skipSpace();
                    juce::var value;
                    // Only the six known keys pass, so the Identifier below is not made from an
                    // empty or arbitrary key.
                    const bool keep = topLevel && isUsedKey (key);

                    if (!readValue (keep ? &value : nullptr))
                        return false;

                    // A repeated key: the last one holds, as in any JSON reader.
                    if (keep)
                        kept->setProperty (juce::Identifier (key.c_str()), value);

                    skipSpace();

                    if (take ('}'))
                        break;

                    if (!take (','))
                        return false;
                }
            }

            --depth;
            return true;
        }

        bool readArray()
        {
            if (!take ('[') || !enter())
                return false;

            skipSpace();

            if (!take (']'))
            {
                for (;;)
                {
                    // As in an object, a comma must be followed by a value: readValue refuses the
                    // bracket in [1,].
                    skipSpace();

                    if (!readValue (nullptr))
                        return false;

                    skipSpace();

                    if (take (']'))
                        break;

                    if (!take (','))
                        return false;
                }
            }

            --depth;
            return true;
        }

        // Takes exactly four digits in either case. The cast through unsigned char keeps bytes
        // from 0x80 up from turning into negative characters.
        bool readHex4 (std::uint32_t& value) noexcept
        {
            if (end - p < 4)
                return false;

            value = 0;

            for (int i = 0; i < 4; ++i, ++p)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)*p);

                if (digit < 0)
                    return false;

                value = (value << 4) | (std::uint32_t)digit;
            }

            return true;
        }

        /** A string, its text appended to `out` when given: control
            characters are refused, escapes decoded, and a \u escape must be
            a character other than 0 (surrogates only as a pair). */
        bool readString (std::string* out)
        {
            ++p; // the opening quote

            for (;;)
            {
                if (p >= end)
                    return false;

                const auto c = (unsigned char)*p++;

                // Tested on raw bytes only; an escaped quote is consumed further down and does not
                // end the string.
                if (c == '"')
                    return true;

                if (c < 0x20)
                    return false;

                if (c != '\\')
                {
                    // Bytes from 0x80 up are copied as they are, which relies on the UTF-8 check
                    // made before the reader starts.
                    if (out != nullptr)
                        *out += (char)c;

                    continue;
                }

                if (p >= end)
                    return false;

                const auto escaped = *p++;
                std::uint32_t code = 0;

                switch (escaped)
                {
                case '"':
                    code = '"';
                    break;
                case '\\':
                    code = '\\';
                    break;
                case '/':
                    code = '/';
                    break;
                case 'b':
                    code = '\b';
                    break;
                case 'f':
                    code = '\f';
                    break;
                case 'n':
                    code = '\n';
                    break;
                case 'r':
                    code = '\r';
                    break;
                case 't':
                    code = '\t';
                    break;
                case 'u':
                {
                    // A low surrogate may not come first. Zero is refused because key.c_str()
                    // would end at it.
                    if (!readHex4 (code) || code == 0 || (code >= 0xdc00 && code <= 0xdfff))
                        return false;

                    if (code >= 0xd800 && code <= 0xdbff)
                    {
                        std::uint32_t low = 0;

                        if (!take ('\\') || !take ('u') || !readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return false;

                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }

                    break;
                }
                default:
                    return false;
                }

                if (out != nullptr)
                    appendUtf8 (*out, code);
            }
        }

        static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        bool skipDigits() noexcept
        {
            const auto* start = p;

            while (p < end && isDigit (*p))
                ++p;

            return p > start;
        }

        /** -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as an integer
            when it is one that fits, else as the nearest double. */
        bool readNumber (juce::var* keep)
        {
            const auto* start = p;
            take ('-');

            if (p >= end || !isDigit (*p))
                return false;

            // A leading 0 stands alone. In 012 the number ends after the 0, and the caller then
            // fails on the 1, where it expects a comma or a closing bracket.
            if (!take ('0'))
                skipDigits();

            bool integral = true;

            if (take ('.'))
            {
                integral = false;

                if (!skipDigits())
                    return false;
            }

            if (p < end && (*p == 'e' || *p == 'E'))
            {
                integral = false;
                ++p;

                // At most one sign is taken: after a plus, a minus is left for skipDigits to
                // refuse.
                if (!take ('+'))
                    take ('-');

                if (!skipDigits())
                    return false;
            }

            if (keep == nullptr)
                return true;

            if (integral)
            {
                juce::int64 whole = 0;

                // Fails for a whole number beyond 64 bits, such as 9223372036854775808, which then
                // goes on to be read as a double. By contrast 1.0 does not come here, as its point
                // has cleared the flag.
                if (const auto [at, error] = std::from_chars (start, p, whole); error == std::errc() && at == p)
                {
                    *keep = whole;
                    return true;
                }
            }

            double real = 0;
            // from_chars works within the given range and ignores the locale, so a decimal comma
            // setting cannot change the result. 1e400 is out of range and ends up as the string
            // "1e400".
            const auto [at, error] = std::from_chars (start, p, real);

            // A value beyond a double's range is still a number: its text is kept.
            *keep = error == std::errc() && at == p ? juce::var (real)
                                                    : juce::var (juce::String (start, (size_t)(p - start)));
            return true;
        }
    };
} // namespace

juce::var readHelloJson (const void* data, std::size_t size)
{
    if (data == nullptr)
        return {};

    const auto* text = static_cast<const char*> (data);

    // The cut comes before the size check, so a block longer than the limit still passes if its
    // first 0 byte comes early enough. A block that starts with 0 is left empty and refused.
    if (const auto* zero = std::memchr (text, 0, size))
        size = (std::size_t) (static_cast<const char*> (zero) - text);

    if (size == 0 || size > maxHelloBytes || !vq_networking::wire::isWellFormedUtf8 (text, size))
        return {};

    return Reader (text, size).read();
}
} // namespace vq_usblink
