#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace klom::kits
{
/** A detached `KIT_PRESET` of that name holding one `KIT_SAMPLE` per sound of
    the sound source's kit that has an id and a sample: its `soundId`,
    `samplePath` and whichever of `name`, `sampleGainDb`, `samplePitch`,
    `sampleStart` and `sampleLengthRatio` it has. Changes nothing. */
juce::ValueTree snapshotKit (const juce::ValueTree& soundSource, const juce::String& name);
} // namespace klom::kits
