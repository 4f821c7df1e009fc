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

/** The value held by a document's `plist` root; void when the text does not
    parse, the root is something else or it is empty. Nothing outside the
    text is ever fetched. */
juce::var readDocument (const juce::String& text);

} // namespace vq_usblink::plist
