#include "vq_networking/xml/XmlGuard.h"

#include "vq_networking/transport/WireBytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vq_networking
{
namespace
{
    constexpr char byteOrderMark[] = "\xef\xbb\xbf";

    // The parser's own idea of white space is wider (and depends on the
    // locale); inside markup only these four are let through.
    bool isSpace (char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    // Names are ASCII here: the parser's test of what continues a name past
    // ASCII depends on the locale, and the framework's element asserts on a
    // name that does not start as an XML name does.
    constexpr bool isNameStartByte (int c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    constexpr bool isNameByte (int c) noexcept
    {
        return isNameStartByte (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    template <bool (*test) (int)>
    constexpr std::array<bool, 256> byteTable()
    {
        std::array<bool, 256> table{};

        for (int c = 0; c < 256; ++c)
            table[(size_t)c] = test (c);

        return table;
    }

    constexpr auto nameStartTable = byteTable<isNameStartByte>();
    constexpr auto nameTable = byteTable<isNameByte>();

    bool isNameStart (char c) noexcept { return nameStartTable[(unsigned char)c]; }
    bool isNameChar (char c) noexcept { return nameTable[(unsigned char)c]; }

    /** The framework reads an attribute of such a name as a block of bytes. */
    bool isBinaryName (const char* name, std::size_t length) noexcept
    {
        constexpr std::string_view prefix{"base64:"};
        return length >= prefix.size() && std::memcmp (name, prefix.data(), prefix.size()) == 0;
    }

    /** Whether none of the eight bytes at p has its top bit set. */
    bool areAscii (const juce::uint8* p) noexcept
    {
        std::uint64_t word;
        std::memcpy (&word, p, sizeof (word));
        return (word & 0x8080808080808080ull) == 0;
    }

    /** What a character reference may name: any character the framework's
        strings hold as valid UTF-8. Control characters are let through, since
        the framework writes them into states as references. */
    bool isReferableCharacter (std::uint32_t value) noexcept
    {
        return (value >= 0x1 && value <= 0xd7ff) || (value >= 0xe000 && value <= 0x10ffff);
    }

    /** The value of 1 to 8 digits, or nothing. */
    bool readDigits (std::string_view digits, int base, std::uint32_t& value) noexcept
    {
        if (digits.empty() || digits.size() > 8)
            return false;

        value = 0;

        for (const auto c : digits)
        {
            int digit = -1;

            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;

            if (digit < 0)
                return false;

            value = value * (std::uint32_t)base + (std::uint32_t)digit;
        }

        return true;
    }

    std::unique_ptr<juce::XmlElement> parseCheckedXml (const void* data, std::size_t size)
    {
        const auto text = xmlDocumentText (data, size);
        juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int)text.size()));
        auto xml = document.getDocumentElement();

        if (xml == nullptr || document.getLastParseError().isNotEmpty())
            return nullptr;

        return xml;
    }
} // namespace

XmlGuard::XmlGuard (const XmlReadLimits& limitsToUse)
    : limits (limitsToUse)
{
}

XmlGuard::Verdict XmlGuard::check (const void* data, std::size_t size, bool complete)
{
    if (verdict == Verdict::needMore)
        verdict = decide (static_cast<const char*> (data), size, complete);

    return verdict;
}

XmlGuard::Verdict XmlGuard::decide (const char* data, std::size_t size, bool complete)
{
    if (size == 0)
        return complete ? Verdict::refused : Verdict::needMore;

    if (data == nullptr || size > limits.maxBytes)
        return Verdict::refused;

    // 0 bytes some writers put at the end are no part of the document; any
    // other 0 byte would end the parser's text early.
    auto usable = size;

    if (const auto* zero = std::memchr (data + checkedUtf8, 0, size - checkedUtf8))
    {
        usable = (std::size_t) (static_cast<const char*> (zero) - data);

        for (auto i = usable; i < size; ++i)
            if (data[i] != 0)
                return Verdict::refused;
    }

    if (!started)
    {
        if (usable < 3 && !complete)
            return Verdict::needMore;

        if (usable >= 3 && std::memcmp (data, byteOrderMark, 3) == 0)
            position = checkedUtf8 = 3;

        started = true;
    }

    // Every sequence is checked whole: until the end is there, the last three
    // bytes may be the start of one.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    const auto limit = complete ? usable : (usable > 3 ? usable - 3 : 0);
    auto i = checkedUtf8;

    while (i < limit)
    {
        if (limit - i >= 8 && areAscii (bytes + i))
        {
            i += 8;
            continue;
        }

        if (bytes[i] < 0x80)
        {
            ++i;
            continue;
        }

        const auto length = wire::utf8SequenceLength (bytes + i, usable - i);

        if (length == 0)
            return Verdict::refused;

        i += length;
    }

    checkedUtf8 = std::max (checkedUtf8, i);
    text = data;
    end = checkedUtf8;

    while (position < end)
    {
        const auto step = nextToken();

        if (step == Step::refused)
            return Verdict::refused;

        if (step == Step::incomplete)
            break;
    }

    if (!complete)
        return Verdict::needMore;

    return position == usable && stage == Stage::epilog ? Verdict::readable : Verdict::refused;
}

XmlGuard::Step XmlGuard::nextToken()
{
    const auto c = text[position];

    if (stage == Stage::root)
        return c == '<' ? readMarkup (position) : readText (position);

    // Before and after the root element: white space, comments and processing
    // instructions (after it, the parser reads nothing at all).
    if (isSpace (c))
    {
        position = spaceEnd (position);
        return Step::done;
    }

    return c == '<' ? readMarkup (position) : Step::refused;
}

XmlGuard::Step XmlGuard::readMarkup (std::size_t at)
{
    if (end - at < 2)
        return Step::incomplete;

    const auto c = text[at + 1];

    if (c == '?')
    {
        // Inside an element, the parser loops forever on one followed by text.
        return stage == Stage::root ? Step::refused : skipPast (at + 2, "?>");
    }

    if (c == '!')
    {
        if (end - at < 4)
            return Step::incomplete;

        // Exactly as the parser: the terminator is looked for after "<!--",
        // so "<!-->" opens a comment and does not close one.
        if (text[at + 2] == '-' && text[at + 3] == '-')
            return skipPast (at + 4, "-->");

        if (stage == Stage::prolog)
            return readDocumentType (at);

        if (stage == Stage::epilog)
            return Step::refused;

        if (end - at < 9)
            return Step::incomplete;

        if (std::memcmp (text + at + 2, "[CDATA[", 7) != 0 || numElements >= limits.maxElements)
            return Step::refused;

        const auto step = skipPast (at + 9, "]]>");

        if (step == Step::done)
            ++numElements;

        return step;
    }

    if (c == '/')
        return stage == Stage::root ? readEndTag (at) : Step::refused;

    // A second root element the parser would never read; refused all the same.
    return stage == Stage::epilog ? Step::refused : readStartTag (at);
}

XmlGuard::Step XmlGuard::readText (std::size_t at)
{
    const auto* lessThan = static_cast<const char*> (std::memchr (text + at, '<', end - at));
    const auto stop = lessThan != nullptr ? (std::size_t) (lessThan - text) : end;
    auto q = at;

    while (q < stop)
    {
        const auto* ampersand = static_cast<const char*> (std::memchr (text + q, '&', stop - q));

        if (ampersand == nullptr)
        {
            q = stop;
            break;
        }

        const auto reference = (std::size_t) (ampersand - text);
        const auto step = readReference (reference, q);

        if (step == Step::refused)
            return Step::refused;

        if (step == Step::incomplete)
        {
            if (reference == at)
                return Step::incomplete;

            q = reference;
            break;
        }
    }

    position = q;
    return Step::done;
}

XmlGuard::Step XmlGuard::readStartTag (std::size_t at)
{
    const auto nameStart = at + 1;
    auto q = nameEnd (nameStart);

    if (q >= end)
        return Step::incomplete;

    if (q == nameStart)
        return Step::refused;

    const auto nameLength = q - nameStart;
    std::size_t attributes = 0;
    std::size_t tagBinaryBytes = 0; // counted once the tag is whole: it may be read again

    for (;;)
    {
        q = spaceEnd (q);

        if (q >= end)
            return Step::incomplete;

        const auto c = text[q];

        if (c == '>' || c == '/')
        {
            const bool empty = c == '/';

            if (empty && q + 1 >= end)
                return Step::incomplete;

            if (empty && text[q + 1] != '>')
                return Step::refused;

            if (numElements >= limits.maxElements || attributes > limits.maxAttributes - numAttributes)
                return Step::refused;

            if (!empty && (int)openNames.size() >= limits.maxDepth)
                return Step::refused;

            ++numElements;
            numAttributes += attributes;
            binaryBytes += tagBinaryBytes;

            if (!empty)
            {
                openNames.emplace_back (nameStart, nameLength);
                stage = Stage::root;
            }
            else if (openNames.empty())
            {
                stage = Stage::epilog;
            }

            position = q + (empty ? 2 : 1);
            return Step::done;
        }

        // An attribute: name, "=", quoted value, with white space between.
        const auto attributeNameStart = q;
        const auto attributeNameEnd = nameEnd (q);

        if (attributeNameEnd == q)
            return Step::refused;

        q = spaceEnd (attributeNameEnd);

        if (q >= end)
            return Step::incomplete;

        if (text[q] != '=')
            return Step::refused;

        q = spaceEnd (q + 1);

        if (q >= end)
            return Step::incomplete;

        const auto quote = text[q];

        if (quote != '"' && quote != '\'')
            return Step::refused;

        const auto* closing = static_cast<const char*> (std::memchr (text + q + 1, quote, end - q - 1));

        if (closing == nullptr)
            return Step::incomplete;

        const auto valueEnd = (std::size_t) (closing - text);

        if (isBinaryName (text + attributeNameStart, attributeNameEnd - attributeNameStart) &&
            !isReadableBinary (q + 1, valueEnd, tagBinaryBytes))
            return Step::refused;

        // A reference ends at its ";", which can never lie past the quote in
        // one that is let through.
        for (++q; q < valueEnd;)
        {
            const auto* ampersand = static_cast<const char*> (std::memchr (text + q, '&', valueEnd - q));

            if (ampersand == nullptr)
                break;

            if (readReference ((std::size_t) (ampersand - text), q) != Step::done)
                return Step::refused;
        }

        q = valueEnd + 1;
        ++attributes;
    }
}

bool XmlGuard::isReadableBinary (std::size_t valueStart, std::size_t valueEnd, std::size_t& tagBinaryBytes) const
{
    // The framework's tree reader takes what stands before the first "." as
    // the size, reads it as an int and allocates it before it looks at the
    // data: a sign, a size past the int range or one larger than the text
    // could fill would cost whatever it says. What it writes is the size in
    // decimal digits, ".", and at least ceil (size * 8 / 6) characters of its
    // base-64 alphabet, which holds no markup: no reference either, since one
    // could spell a sign or the "." itself.
    const std::string_view value (text + valueStart, valueEnd - valueStart);

    if (value.find ('&') != std::string_view::npos)
        return false;

    const auto dot = value.find ('.');

    // Without a "." the framework keeps the value as text.
    if (dot == std::string_view::npos)
        return true;

    constexpr std::size_t maxSizeDigits = 10;

    if (dot == 0 || dot > maxSizeDigits)
        return false;

    std::uint64_t size = 0;

    for (const auto c : value.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return false;

        size = size * 10 + (std::uint64_t) (c - '0');
    }

    const auto characters = value.size() - dot - 1;

    if (size > (std::uint64_t)std::numeric_limits<int>::max() || (size * 8 + 5) / 6 > characters ||
        size > limits.maxBinaryBytes - binaryBytes - tagBinaryBytes)
        return false;

    tagBinaryBytes += (std::size_t)size;
    return true;
}

XmlGuard::Step XmlGuard::readEndTag (std::size_t at)
{
    const auto nameStart = at + 2;
    const auto nameStop = nameEnd (nameStart);

    if (nameStop >= end)
        return Step::incomplete;

    // The parser takes anything up to the next ">" as the end of the element
    // it is in; here it must name that element.
    const auto [openAt, openLength] = openNames.back();

    if (nameStop - nameStart != openLength || std::memcmp (text + nameStart, text + openAt, openLength) != 0)
        return Step::refused;

    const auto q = spaceEnd (nameStop);

    if (q >= end)
        return Step::incomplete;

    if (text[q] != '>')
        return Step::refused;

    openNames.pop_back();

    if (openNames.empty())
        stage = Stage::epilog;

    position = q + 1;
    return Step::done;
}

XmlGuard::Step XmlGuard::readDocumentType (std::size_t at)
{
    constexpr std::string_view opening{"<!DOCTYPE"};

    if (!limits.allowDocumentType || documentTypeSeen)
        return Step::refused;

    if (end - at < opening.size())
        return Step::incomplete;

    if (std::string_view (text + at, opening.size()) != opening)
        return Step::refused;

    // The parser ends it at the ">" that balances its "<"; without an internal
    // subset, and with no "<" inside, that is the first ">".
    for (auto q = at + opening.size(); q < end; ++q)
    {
        const auto c = text[q];

        if (c == '>')
        {
            documentTypeSeen = true;
            position = q + 1;
            return Step::done;
        }

        if (c == '<' || c == '[' || c == '&')
            return Step::refused;
    }

    return Step::incomplete;
}

XmlGuard::Step XmlGuard::skipPast (std::size_t from, std::string_view terminator)
{
    const auto found = std::string_view (text + from, end - from).find (terminator);

    if (found == std::string_view::npos)
        return Step::incomplete;

    position = from + found + terminator.size();
    return Step::done;
}

XmlGuard::Step XmlGuard::readReference (std::size_t at, std::size_t& next) const
{
    // The longest one let through is "&#x" with eight digits and ";".
    constexpr std::size_t longest = 12;
    const auto window = std::min (end, at + longest);
    const auto* semicolon = static_cast<const char*> (std::memchr (text + at, ';', window - at));

    if (semicolon == nullptr)
        return window == end && end - at < longest ? Step::incomplete : Step::refused;

    const std::string_view name (text + at + 1, (std::size_t) (semicolon - (text + at + 1)));
    next = (std::size_t) (semicolon + 1 - text);

    // The parser matches the five names in any letter case and expands any
    // other one from the document type: only the five, as written, are let through.
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return Step::done;

    std::uint32_t value = 0;
    const bool hex = name.size() > 1 && name[0] == '#' && name[1] == 'x';

    if (name.empty() || name[0] != '#' || !readDigits (name.substr (hex ? 2 : 1), hex ? 16 : 10, value))
        return Step::refused;

    return isReferableCharacter (value) ? Step::done : Step::refused;
}

std::size_t XmlGuard::nameEnd (std::size_t at) const noexcept
{
    if (at >= end || !isNameStart (text[at]))
        return at;

    while (at < end && isNameChar (text[at]))
        ++at;

    // A name the parser might continue past ASCII is refused by what follows
    // it, which must be ASCII markup.
    return at;
}

std::size_t XmlGuard::spaceEnd (std::size_t at) const noexcept
{
    while (at < end && isSpace (text[at]))
        ++at;

    return at;
}

std::string_view xmlDocumentText (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return {};

    const auto* text = static_cast<const char*> (data);

    while (size > 0 && text[size - 1] == 0)
        --size;

    if (size >= 3 && std::memcmp (text, byteOrderMark, 3) == 0)
    {
        text += 3;
        size -= 3;
    }

    return {text, size};
}

bool isReadableXml (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    return XmlGuard (limits).check (data, size, true) == XmlGuard::Verdict::readable;
}

std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    if (!isReadableXml (data, size, limits))
        return nullptr;

    return parseCheckedXml (data, size);
}

std::unique_ptr<juce::XmlElement> parseGuardedXml (juce::InputStream& in, const XmlReadLimits& limits)
{
    constexpr std::size_t piece = 64 * 1024;
    XmlGuard guard (limits);
    juce::HeapBlock<char> bytes;
    std::size_t allocated = 0;
    std::size_t filled = 0;

    // A length the stream knows (a file's, an archive entry's declared size)
    // sizes the buffer at once; it is a hint only, bounded by the limit.
    if (const auto total = in.getTotalLength(); total > 0)
    {
        allocated = (std::size_t)std::min ((juce::uint64)total, (juce::uint64)limits.maxBytes) + 1;
        bytes.malloc (allocated);
    }

    std::size_t checkedAt = 0;

    // The guard looks again each time the bytes have doubled: a document
    // past its limits stops the reading early, and a token cut by the end of
    // what has arrived is looked at again only as often as that.
    for (;;)
    {
        if (filled > limits.maxBytes)
            return nullptr;

        const auto wanted = std::min (piece, limits.maxBytes + 1 - filled);

        if (allocated < filled + wanted)
        {
            allocated = std::max (filled + wanted, allocated * 2);
            bytes.realloc (allocated);
        }

        const auto got = in.read (bytes + filled, (int)wanted);

        if (got <= 0)
            break;

        filled += (std::size_t)got;

        if (filled - checkedAt >= std::max (piece, checkedAt))
        {
            if (guard.check (bytes, filled, false) == XmlGuard::Verdict::refused)
                return nullptr;

            checkedAt = filled;
        }
    }

    if (guard.check (bytes, filled, true) != XmlGuard::Verdict::readable)
        return nullptr;

    return parseCheckedXml (bytes, filled);
}
} // namespace vq_networking
