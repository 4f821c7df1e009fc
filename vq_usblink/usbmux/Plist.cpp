/*
 * Converts between JUCE values and XML property lists. Writing builds an element tree with
 * valueToXml, puts it under a plist root and prints it with one fixed format. Reading goes through
 * the guarded XML parser with set limits, and xmlToValue then turns the root's first element into
 * a value. Both converters call themselves for nested dictionaries and arrays, and a document that
 * cannot be read gives a void value.
 */
#include "vq_usblink/usbmux/Plist.h"

#include "vq_networking/xml/XmlGuard.h"

#include <charconv>
#include <limits>

namespace vq_usblink::plist
{

namespace
{
    const juce::String doctype{
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"};

    std::unique_ptr<juce::XmlElement> textElement (const char* tag, const juce::String& text)
    {
        auto element = std::make_unique<juce::XmlElement> (tag);

        if (text.isNotEmpty())
            element->addTextElement (text);

        return element;
    }

    juce::String realText (double value)
    {
        // The shortest text that reads back to the same double.
        char buffer[64];
        // to_chars writes no terminating zero, so the length is taken from the returned end
        // pointer.
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        return juce::String (buffer, (size_t)(result.ptr - buffer));
    }

    /** Leading decimal digits with an optional sign; no digits gives 0. Values
        beyond 64 bits stop at the nearest limit. */
    juce::int64 readInteger (const juce::String& trimmed)
    {
        auto p = trimmed.getCharPointer();
        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = (*p == '-');
            ++p;
        }

        // The limit is 9223372036854775807. The magnitude may reach one more than that, which is
        // the size of the lowest negative value.
        constexpr auto limit = (juce::uint64)std::numeric_limits<juce::int64>::max();
        juce::uint64 magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
        {
            const auto digit = (juce::uint64) (*p - '0');

            // Tests for overflow before multiplying. With magnitude 922337203685477580 a next
            // digit of 8 passes and gives exactly limit + 1, while a 9 lowers the bound to
            // 922337203685477579 and stops the loop.
            if (magnitude > (limit + 1 - digit) / 10)
            {
                magnitude = limit + 1;
                break;
            }

            magnitude = magnitude * 10 + digit;
        }

        // A magnitude of limit + 1 cannot be cast and negated within 64 bits, so the lowest value
        // is returned directly.
        if (negative)
            return magnitude > limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64)magnitude;

        return magnitude > limit ? std::numeric_limits<juce::int64>::max() : (juce::int64)magnitude;
    }

    juce::var readData (const juce::String& text)
    {
        // Base64 in a property list is often broken over indented lines, so white space inside the
        // text is removed as well.
        const auto compact = text.trim().removeCharacters (" \t\r\n");
        juce::MemoryOutputStream decoded;

        // Text that does not decode gives an empty block, so the value is still binary and nothing
        // half decoded gets out.
        if (!juce::Base64::convertFromBase64 (decoded, compact))
            return juce::var (juce::MemoryBlock());

        return juce::var (decoded.getMemoryBlock());
    }
} // namespace

// Picks the tag from the value's type; whatever no test matches, a void value included, is written
// as a string. The recursion has no depth limit of its own, so a value must not contain itself.
std::unique_ptr<juce::XmlElement> valueToXml (const juce::var& value)
{
    if (auto* object = value.getDynamicObject())
    {
        auto dict = std::make_unique<juce::XmlElement> ("dict");

        for (const auto& property : object->getProperties())
        {
            // Each property becomes a key element directly followed by its value, the order
            // xmlToValue relies on. addChildElement takes ownership, hence the release calls.
            dict->addChildElement (textElement ("key", property.name.toString()).release());
            dict->addChildElement (valueToXml (property.value).release());
        }

        return dict;
    }

    if (auto* items = value.getArray())
    {
        auto array = std::make_unique<juce::XmlElement> ("array");

        for (const auto& item : *items)
            array->addChildElement (valueToXml (item).release());

        return array;
    }

    if (value.isBool())
        return std::make_unique<juce::XmlElement> ((bool)value ? "true" : "false");

    if (value.isInt() || value.isInt64())
        return textElement ("integer", juce::String ((juce::int64)value));

    if (value.isDouble())
        return textElement ("real", realText ((double)value));

    if (auto* block = value.getBinaryData())
        return textElement ("data", juce::Base64::toBase64 (block->getData(), block->getSize()));

    return textElement ("string", value.toString());
}

// Tags other than key are matched in exact case. An unknown tag gives a void value, which still
// takes its place in a dictionary or array.
juce::var xmlToValue (const juce::XmlElement& element)
{
    const auto& tag = element.getTagName();

    if (tag == "dict")
    {
        auto object = new juce::DynamicObject();
        // The var takes a counted reference at once, so the object is freed even if something
        // below throws.
        juce::var result (object);
        juce::String pendingKey;

        for (auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
                continue;

            if (child->getTagName().equalsIgnoreCase ("key"))
                pendingKey = child->getAllSubText();
            else if (pendingKey.isNotEmpty())
                object->setProperty (pendingKey, xmlToValue (*child));
        }

        return result;
    }

    if (tag == "array")
    {
        juce::Array<juce::var> items;

        for (auto* child : element.getChildIterator())
            if (!child->isTextElement())
                items.add (xmlToValue (*child));

        return juce::var (std::move (items));
    }

    // White space at both ends is dropped, so a string written with outer spaces reads back
    // without them.
    if (tag == "string")
        return element.getAllSubText().trim();

    if (tag == "integer")
        return juce::var (readInteger (element.getAllSubText().trim()));

    if (tag == "real")
        return element.getAllSubText().trim().getDoubleValue();

    if (tag == "true")
        return true;

    if (tag == "false")
        return false;

    if (tag == "data")
        return readData (element.getAllSubText());

    return {};
}

namespace
{
    juce::XmlElement::TextFormat documentFormat()
    {
        juce::XmlElement::TextFormat format;
        format.dtd = doctype;
        format.customEncoding = "UTF-8";
        format.newLineChars = "\r\n";
        // Set so high that the root's attribute is not wrapped onto a line of its own.
        format.lineWrapLength = 1000000;
        return format;
    }

    juce::XmlElement documentRoot (const juce::var& value)
    {
        juce::XmlElement root ("plist");
        root.setAttribute ("version", "1.0");
        root.addChildElement (valueToXml (value).release());
        return root;
    }
} // namespace

// Both forms of writeDocument share the root and the format, so the text and the stream carry the
// same document.
juce::String writeDocument (const juce::var& value) { return documentRoot (value).toString (documentFormat()); }

void writeDocument (const juce::var& value, juce::OutputStream& out)
{
    documentRoot (value).writeTo (out, documentFormat());
}

juce::var readDocument (const void* data, std::size_t size)
{
    // The daemon's answers (or whatever the socket setting names) go through
    // the guarded path: the framework's parser overreads on bad UTF-8, hangs
    // on a processing instruction and recurses once per level. The document
    // type every property list carries is let through; its entities are not.
    vq_networking::XmlReadLimits limits;
    limits.maxBytes = maxDocumentBytes;
    // Depth matters beyond the parser too, since xmlToValue recurses once per level of the tree it
    // is given.
    limits.maxDepth = maxDocumentDepth;
    limits.maxElements = maxDocumentElements;
    limits.maxAttributes = maxDocumentElements;
    limits.allowDocumentType = true;

    const auto root = vq_networking::parseGuardedXml (data, size, limits);

    if (root == nullptr || !root->getTagName().equalsIgnoreCase ("plist"))
        return {};

    // Only the first element under the root is the value; later ones are ignored, and an empty
    // root gives void.
    for (auto* child : root->getChildIterator())
        if (!child->isTextElement())
            return xmlToValue (*child);

    return {};
}

// The size is in UTF-8 bytes, not characters, and leaves out the terminating zero.
juce::var readDocument (const juce::String& text) { return readDocument (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

} // namespace vq_usblink::plist
