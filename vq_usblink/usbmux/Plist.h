#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The XML property-list codec of the usbmux daemon's packets: the
    framework's dynamic values to plist elements and back. */
namespace vq_usblink::plist
{

/** The element of one value: a dynamic object as `dict`, an array as `array`,
    booleans, integers, doubles and binary blocks as their own elements, and
    anything else as `string` with the value's text. */
std::unique_ptr<juce::XmlElement> valueToXml (const juce::var& value);

/** The value of one element, by its tag (case-sensitive, except `key`);
    an unknown tag reads as void. */
juce::var xmlToValue (const juce::XmlElement& element);

/** A whole document: declaration, DOCTYPE, the `plist` root and the value's
    element, with CR LF line ends. */
juce::String writeDocument (const juce::var& value);

/** The same document, written to a stream. */
void writeDocument (const juce::var& value, juce::OutputStream& out);

/** The value held by a document's `plist` root; void when the bytes are
    refused by the guarded XML path (with a property list's own limits: no
    more than `maxDocumentBytes`, `maxDocumentDepth` levels and
    `maxDocumentElements` elements), do not parse, or the root is something
    else or empty. Nothing outside the bytes is ever fetched. */
juce::var readDocument (const void* data, std::size_t size);

/** The same for a text. */
juce::var readDocument (const juce::String& text);

inline constexpr std::size_t maxDocumentBytes = 1024 * 1024;
inline constexpr int maxDocumentDepth = 32;
inline constexpr std::size_t maxDocumentElements = 65536;

} // namespace vq_usblink::plist
