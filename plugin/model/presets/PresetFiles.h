#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace klom
{
/** The tree of a ".preset" file (plain XML text, or a ZIP archive holding
    "preset.xml"); an invalid tree when the file cannot be read, is empty or
    is not XML. The root type is not examined. */
juce::ValueTree readPresetFile (const juce::File& file);
} // namespace klom
