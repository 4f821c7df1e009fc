#pragma once

#include <juce_core/juce_core.h>

/** The sample files that a saved state or a preset carries inside itself.
    "key" is the file's path below the "Session Samples" folder. */
namespace klom::EmbeddedSampleIDs
{
inline const juce::Identifier EMBEDDED_SAMPLES{"EMBEDDED_SAMPLES"};
inline const juce::Identifier SAMPLE{"SAMPLE"};
inline const juce::Identifier key{"key"};
inline const juce::Identifier data{"data"};
} // namespace klom::EmbeddedSampleIDs
