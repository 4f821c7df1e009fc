/*
 * Lists, finds, picks and applies the saved kits of a sound source, and measures the length of
 * audio files. The current kit is remembered by name, not by position, so currentKitIndex searches
 * the presets again each time. Applying a preset goes from each saved sample to the sound with the
 * same id, then records the name. The length function stands apart and shares one format manager.
 */
#include "plugin/model/kit/KitPresets.h"

#include "platform/AudioFormats.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/TreeNumbers.h"

#include <memory>
#include <mutex>

namespace klom::kits
{
namespace
{
    namespace S = klom::SoundIDs;

    // Iterating over an invalid tree visits nothing, so callers that loop need no check for a
    // missing `KITS`.
    juce::ValueTree kitsOf (const juce::ValueTree& source)
    {
        return source.isValid() ? source.getChildWithName (IDs::KITS) : juce::ValueTree();
    }
} // namespace

juce::Array<juce::ValueTree> kitPresets (const juce::ValueTree& source)
{
    juce::Array<juce::ValueTree> presets;

    for (const auto& child : kitsOf (source))
        if (child.hasType (IDs::KIT_PRESET))
            presets.add (child);

    return presets;
}

juce::ValueTree findKitPreset (const juce::ValueTree& source, const juce::String& name)
{
    // A preset without a name reads as empty text and would otherwise match here.
    if (name.isEmpty())
        return {};

    for (const auto& preset : kitPresets (source))
        if (preset[IDs::name].toString() == name)
            return preset;

    return {};
}

int currentKitIndex (const juce::ValueTree& source)
{
    const auto kits = kitsOf (source);

    if (!kits.isValid() || !kits.hasProperty (IDs::current))
        return -1;

    const auto current = kits[IDs::current].toString();

    if (current.isEmpty())
        return -1;

    const auto presets = kitPresets (source);

    for (int i = 0; i < presets.size(); ++i)
        if (presets[i][IDs::name].toString() == current)
            return i;

    return -1;
}

juce::ValueTree pickOtherKitPreset (const juce::ValueTree& source, juce::Random& random)
{
    const auto presets = kitPresets (source);
    const int n = presets.size();
    const int current = currentKitIndex (source);

    // A lone preset can still be picked when it is not the current one, as when `current` is
    // missing or names no preset.
    if (n == 0 || (n == 1 && current == 0))
        return {};

    int index = random.nextInt (n);

    // With two or more presets another index exists, so drawing again comes to an end and leaves
    // the others equally likely. With one preset the loop must not run, as it could not find a
    // different index.
    while (n >= 2 && index == current)
        index = random.nextInt (n);

    return presets[index];
}

void applyKitPreset (juce::ValueTree source, const juce::ValueTree& preset, juce::UndoManager* undo)
{
    if (!source.isValid() || !preset.isValid() || !preset.hasType (IDs::KIT_PRESET))
        return;

    const auto kit = source.getChildWithName (S::KIT);

    for (const auto& saved : preset)
    {
        if (!saved.hasType (IDs::KIT_SAMPLE))
            continue;

        // A saved sample without an id reads as -1. The search below asks for the property as
        // well, so it cannot pair with a sound that merely lacks an id.
        const int id = treeInt (saved[S::soundId], -1);
        juce::ValueTree sound;

        for (const auto& candidate : kit)
            if (candidate.hasType (S::SOUND) && candidate.hasProperty (S::soundId) &&
                treeInt (candidate[S::soundId], -1) == id)
            {
                sound = candidate;
                break;
            }

        // Saved samples whose sound is gone are skipped; sounds that the preset does not mention
        // keep their fields.
        if (!sound.isValid())
            continue;

        // A saved kit without a sample leaves the sound without one, and a
        // field it does not carry falls back to the sound's default.
        for (const auto* field :
             {&S::samplePath, &S::name, &S::sampleGainDb, &S::samplePitch, &S::sampleStart, &S::sampleLengthRatio})
        {
            if (saved.hasProperty (*field))
                sound.setProperty (*field, saved[*field], undo);
            else
                sound.removeProperty (*field, undo);
        }
    }

    // Without a `KITS` node the sample fields are still applied, but no current name is stored.
    if (auto kits = kitsOf (source); kits.isValid())
        kits.setProperty (IDs::current, preset[IDs::name].toString(), undo);

    source.removeProperty (IDs::kitLabel, undo);
}
} // namespace klom::kits

namespace klom::hat_articulation
{
std::function<double (const juce::File&)> lengthSource()
{
    // call_once makes concurrent first callers wait until the formats are registered, so none sees
    // a half-filled manager.
    static std::once_flag once;
    static std::unique_ptr<juce::AudioFormatManager> formats;

    std::call_once (once,
                    []
                    {
                        formats = std::make_unique<juce::AudioFormatManager>();
                        platform::registerAudioFormats (*formats);
                    });

    // The function holds a plain pointer to the static manager, which stays alive until the
    // process shuts down; it must not be called after that.
    return [manager = formats.get()] (const juce::File& file) -> double
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager->createReaderFor (file));

        // The rate check also guards the division: 22050 samples at 44100 Hz give 0.5 seconds.
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return 0.0;

        return (double)reader->lengthInSamples / reader->sampleRate;
    };
}
} // namespace klom::hat_articulation
