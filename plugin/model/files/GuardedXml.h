#pragma once

#include "vq_networking/xml/XmlGuard.h"

#include <juce_data_structures/juce_data_structures.h>

/** Saved states, presets, instrument, kit and map files and settings are read
    as XML only through the guard: what it refuses reads exactly as a damaged
    file, nothing. */
namespace klom
{
using vq_networking::isReadableXml;
using vq_networking::parseGuardedXml;
using vq_networking::XmlReadLimits;

/** The tree of the document, or an invalid tree when it is refused or does not
    parse. */
juce::ValueTree readGuardedXmlTree (const void* data, std::size_t size, const XmlReadLimits& limits = {});
juce::ValueTree readGuardedXmlTree (const juce::MemoryBlock& bytes, const XmlReadLimits& limits = {});

/** The same from a stream (a file, an entry inflated out of an archive),
    checked as it is read, so that a document past the limits stops the
    reading soon after the bytes that break them. */
juce::ValueTree readGuardedXmlTree (juce::InputStream& in, const XmlReadLimits& limits = {});

/** The same for a whole file; an invalid tree when it cannot be read. */
juce::ValueTree readGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits = {});

/** The same reading, as parsed elements (nullptr where the tree would be invalid). */
std::unique_ptr<juce::XmlElement> parseGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits = {});
} // namespace klom
