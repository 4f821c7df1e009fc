#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace klom
{
/** The tree of a ".preset" file (plain XML text, or a ZIP archive holding
    "preset.xml"); an invalid tree when the file cannot be read, is empty or
    is not XML. The root type is not examined. */
juce::ValueTree readPresetFile (const juce::File& file);

/** Writes the preset as a ".preset" file to a new file "temp_<hex>.preset" in
    the system's temporary folder and returns it; the caller moves it to its
    place. The file is created exclusively (never one that someone else made
    there first). The text is UTF-8 without a byte-order mark: the XML
    declaration first, attributes wrapped after 60 characters, "\r\n" line ends.
    An empty file when it could not be created or written. */
juce::File presetXmlText (const juce::ValueTree& preset);

/** Writes the preset into the file in the same form, replacing what it held;
    false when the file could not be opened or written in full. */
bool writePresetText (const juce::ValueTree& preset, const juce::File& file);

/** The `name` of every `TAG` in the first `TAGS` child of a `KLOM` tree, in
    order; empty for an invalid tree, another root type, or no `TAGS`. */
juce::StringArray presetTags (const juce::ValueTree& preset);
} // namespace klom
