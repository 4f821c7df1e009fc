/*
 * Captures the sample fields of a kit's sounds as a detached preset, in the form applyKitPreset
 * reads back. Nothing is attached to the map, so no undo manager is involved.
 */
#include "plugin/model/kit/KitSnapshot.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"

namespace klom::kits
{
juce::ValueTree snapshotKit (const juce::ValueTree& soundSource, const juce::String& name)
{
    namespace S = klom::SoundIDs;
    juce::ValueTree preset (klom::IDs::KIT_PRESET);
    preset.setProperty (klom::IDs::name, name, nullptr);

    for (const auto& sound : soundSource.getChildWithName (S::KIT))
    {
        // A sound left out here is not touched when the preset is applied later, since applying
        // walks the saved samples.
        if (!sound.hasType (S::SOUND) || !sound.hasProperty (S::soundId) || sound[S::samplePath].toString().isEmpty())
            continue;

        juce::ValueTree sample (klom::IDs::KIT_SAMPLE);
        sample.setProperty (S::soundId, sound[S::soundId], nullptr);
        sample.setProperty (S::samplePath, sound[S::samplePath], nullptr);

        // Absent fields stay absent, because applyKitPreset takes a missing field as the order to
        // remove it from the sound.
        for (const auto& key : {S::name, S::sampleGainDb, S::samplePitch, S::sampleStart, S::sampleLengthRatio})
            if (sound.hasProperty (key))
                sample.setProperty (key, sound[key], nullptr);

        preset.appendChild (sample, nullptr);
    }

    return preset;
}
} // namespace klom::kits
