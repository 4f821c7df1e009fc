#include "plugin/model/files/GuardedXml.h"

#include "vq_networking/transport/WireBytes.h"

#include <cstring>

namespace klom
{
namespace
{
    /** One pass over the markup, counting what the parser would build. */
    class MarkupScan
    {
    public:
        MarkupScan (const char* text, std::size_t size, const XmlReadLimits& limitsToUse)
            : p (text)
            , end (text + size)
            , limits (limitsToUse)
        {
        }

        bool run()
        {
            while (p < end)
            {
                const auto* open = static_cast<const char*> (std::memchr (p, '<', (std::size_t) (end - p)));

                if (!checkReferences (p, open != nullptr ? open : end))
                    return false;

                if (open == nullptr)
                    break;

                p = open + 1;

                if (!readMarkup())
                    return false;
            }

            return depth == 0 && rootSeen;
        }

    private:
        const char* p;
        const char* const end;
        const XmlReadLimits& limits;
        int depth = 0;
        bool rootSeen = false;
        std::size_t numElements = 0;
        std::size_t numAttributes = 0;

        bool startsWith (const char* text) const noexcept
        {
            const auto length = std::strlen (text);
            return (std::size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
        }

        /** Moves past the next occurrence of the text; false when there is none. */
        bool skipPast (const char* text) noexcept
        {
            const auto length = std::strlen (text);

            for (auto* q = p; (std::size_t) (end - q) >= length; ++q)
            {
                if (std::memcmp (q, text, length) == 0)
                {
                    p = q + length;
                    return true;
                }
            }

            return false;
        }

        /** Character references must name a character XML allows; named
            ones can only be the five predefined (no DTD is let through). */
        static bool checkReferences (const char* from, const char* to) noexcept
        {
            for (auto* q = from; q < to; ++q)
            {
                q = static_cast<const char*> (std::memchr (q, '&', (std::size_t) (to - q)));

                if (q == nullptr)
                    return true;

                const auto* semicolon = static_cast<const char*> (std::memchr (q, ';', (std::size_t) (to - q)));

                if (semicolon == nullptr || semicolon - q > 12)
                    return false;

                const std::string name (q + 1, semicolon);

                if (name.size() > 1 && name[0] == '#')
                {
                    const bool hex = name[1] == 'x';
                    const auto digits = name.substr (hex ? 2 : 1);

                    if (digits.empty() || digits.size() > 8 ||
                        digits.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                        return false;

                    const auto value = std::stoul (digits, nullptr, hex ? 16 : 10);

                    if (!(value == 0x9 || value == 0xa || value == 0xd || (value >= 0x20 && value <= 0xd7ff) ||
                          (value >= 0xe000 && value <= 0xfffd) || (value >= 0x10000 && value <= 0x10ffff)))
                        return false;
                }
                else if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
                {
                    return false;
                }

                q = semicolon;
            }

            return true;
        }

        bool readMarkup()
        {
            if (startsWith ("?"))
            {
                // Processing instructions (the XML declaration among them)
                // only before or after the root element.
                return depth == 0 && skipPast ("?>");
            }

            if (startsWith ("!--"))
                return skipPast ("-->");

            if (startsWith ("![CDATA["))
                return depth > 0 && skipPast ("]]>");

            if (startsWith ("!"))
                return false; // document types and their entities

            if (startsWith ("/"))
            {
                if (--depth < 0)
                    return false;

                const auto* close = static_cast<const char*> (std::memchr (p, '>', (std::size_t) (end - p)));

                if (close == nullptr)
                    return false;

                p = close + 1;
                return true;
            }

            return readStartTag();
        }

        bool readStartTag()
        {
            if (depth == 0 && rootSeen)
                return false; // a second root

            rootSeen = true;

            if (++numElements > limits.maxElements)
                return false;

            while (p < end)
            {
                const auto c = *p++;

                if (c == '"' || c == '\'')
                {
                    const auto* quoteEnd = static_cast<const char*> (std::memchr (p, c, (std::size_t) (end - p)));

                    if (quoteEnd == nullptr || !checkReferences (p, quoteEnd))
                        return false;

                    p = quoteEnd + 1;
                }
                else if (c == '=')
                {
                    if (++numAttributes > limits.maxAttributes)
                        return false;
                }
                else if (c == '<')
                {
                    return false;
                }
                else if (c == '>')
                {
                    const bool empty = *(p - 2) == '/';

                    if (!empty && ++depth > limits.maxDepth)
                        return false;

                    return true;
                }
            }

            return false;
        }
    };
} // namespace

bool isReadableXml (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return false;

    const auto* text = static_cast<const char*> (data);

    // A 0 terminator some writers add is no part of the document.
    while (size > 0 && text[size - 1] == 0)
        --size;

    if (size == 0 || std::memchr (text, 0, size) != nullptr)
        return false;

    if (!vq_networking::wire::isWellFormedUtf8 (text, size))
        return false;

    return MarkupScan (text, size, limits).run();
}

std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    if (!isReadableXml (data, size, limits))
        return nullptr;

    const auto* text = static_cast<const char*> (data);

    while (size > 0 && text[size - 1] == 0)
        --size;

    // A byte order mark some editors write is no part of the document.
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int)size));
    auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    return xml;
}

juce::ValueTree readGuardedXmlTree (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    if (const auto xml = parseGuardedXml (data, size, limits))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

juce::ValueTree readGuardedXmlTree (const juce::MemoryBlock& bytes, const XmlReadLimits& limits)
{
    return readGuardedXmlTree (bytes.getData(), bytes.getSize(), limits);
}

juce::ValueTree readGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits)
{
    if (!file.existsAsFile() || file.getSize() > (juce::int64)limits.maxBytes)
        return {};

    juce::MemoryBlock bytes;

    if (!file.loadFileAsData (bytes))
        return {};

    return readGuardedXmlTree (bytes, limits);
}
} // namespace klom
