#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** An instrument's saved kits: named sets of sample fields for the sounds of
    its one kit, stored under the sound source's first `KITS`. Switching kits
    rewrites only the sample fields of the matching sounds. Message thread. */
namespace klom::kits
{
/** The `KIT_PRESET` children of the source's first `KITS`, in child order. */
juce::Array<juce::ValueTree> kitPresets (const juce::ValueTree& source);

/** The first preset named exactly so, or an invalid tree (also for an empty name). */
juce::ValueTree findKitPreset (const juce::ValueTree& source, const juce::String& name);

/** Position of the first preset named like `KITS` `current` (exact text), or -1. */
int currentKitIndex (const juce::ValueTree& source);

/** A preset other than the current one, drawn with the given generator; an
    invalid tree when there is nothing else to pick. */
juce::ValueTree pickOtherKitPreset (const juce::ValueTree& source, juce::Random& random);

/** Copies the preset's sample fields onto the sounds with the same `soundId`,
    stores the preset as `current` and removes `kitLabel`; every change goes
    through the undo manager, inside the caller's transaction. */
void applyKitPreset (juce::ValueTree source, const juce::ValueTree& preset, juce::UndoManager* undo);
} // namespace klom::kits

namespace klom::hat_articulation
{
/** A function giving a file's length in seconds (0.0 when no format reads it).
    Shares one format manager for the whole process; safe on any thread. */
std::function<double (const juce::File&)> lengthSource();
} // namespace klom::hat_articulation
