#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

/** The one way files and states are read as XML: saved states, presets (plain
    or zipped), instrument, kit and map files, settings.

    The framework's XML parser trusts its input: bytes that are not UTF-8 make
    it read past the end, a processing instruction inside an element makes it
    loop forever, and it recurses once per nesting level, so a deep document
    overflows the stack. A file someone else made may hold any of that. So the
    bytes are checked first, and the parser sees only a document that is valid
    UTF-8 and, by a scan of its markup, within fixed limits of depth, elements,
    attributes and bytes, with processing instructions only outside the root
    element and no document type declaration (whose entities the parser would
    expand). What is refused reads exactly as a damaged file: nothing. */
namespace klom
{
struct XmlReadLimits
{
    /** Documents may carry embedded samples in their attributes, so the bytes
        are bounded only far above the elements' budget. */
    std::size_t maxBytes = 1024 * 1024 * 1024;
    int maxDepth = 256;
    std::size_t maxElements = 200000;
    std::size_t maxAttributes = 1000000;
};

/** Whether the bytes may go to the framework's parser: valid UTF-8 (no
    overlong forms or surrogates; 0 bytes only at the very end), and markup
    within the limits. */
bool isReadableXml (const void* data, std::size_t size, const XmlReadLimits& limits = {});

/** The document's root element, or null when the bytes are refused or do not
    parse. */
std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, std::size_t size,
                                                   const XmlReadLimits& limits = {});

/** The tree of the document, or an invalid tree when it is refused or does not
    parse. */
juce::ValueTree readGuardedXmlTree (const void* data, std::size_t size, const XmlReadLimits& limits = {});
juce::ValueTree readGuardedXmlTree (const juce::MemoryBlock& bytes, const XmlReadLimits& limits = {});

/** The same for a whole file; an invalid tree when it cannot be read. */
juce::ValueTree readGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits = {});
} // namespace klom
