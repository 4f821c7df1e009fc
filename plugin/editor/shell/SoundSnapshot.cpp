/*
 * Recognises snapshot folders and audio file names, and applies a snapshot's values to a
 * processor's parameters. The import reads the JSON, finds a parameter for each member by its ID,
 * converts the value to the 0 to 1 scale and sends it through the host notification. It does not
 * test the folder itself, so callers check with isSnapshotFolder first. The only state kept here
 * is two constant name lists, built on first use.
 */
#include "plugin/editor/shell/SoundSnapshot.h"

namespace klom::sound_snapshot
{
namespace
{
    const char* const jsonName = "snapshot.json";

    const juce::StringArray& audioExtensions()
    {
        static const juce::StringArray extensions{".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a"};
        return extensions;
    }

    // A linear search with an exact, case-sensitive match. Parameters that carry no ID fail the
    // cast and are passed over; null means no match.
    juce::AudioProcessorParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (withId->getParameterID() == id)
                    return parameter;

        return nullptr;
    }

    // In a linear range of 0 to 200 a value of 50 becomes 0.25. A parameter without a range is
    // taken as normalised already and merely clamped, so 1.7 becomes 1.0.
    float normalised (juce::AudioProcessorParameter& parameter, float value)
    {
        // The range snaps to its interval, clamps and applies its skew (or its own conversion).
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
            return ranged->convertTo0to1 (value);

        return juce::jlimit (0.0f, 1.0f, value);
    }
} // namespace

const juce::StringArray& envelopeFileNames()
{
    static const juce::StringArray names{
        "bodyFilterEnv.wav", "bodyMidEnv.wav",      "bodyLowEnv.wav",   "dnaGainEnv.wav",
        "dnaMutateEnv.wav",  "impactFilterEnv.wav", "impactMidEnv.wav", "impactLowEnv.wav",
        "oscColorEnv.wav",   "oscLowFatEnv.wav",    "pitchDropEnv.wav", "pitchImpactEnv.wav",
    };
    return names;
}

bool isSnapshotFolder (const juce::File& folder)
{
    if (!folder.isDirectory() || !folder.getChildFile (jsonName).existsAsFile())
        return false;

    for (const auto& name : envelopeFileNames())
        if (!folder.getChildFile (name).existsAsFile())
            return false;

    return true;
}

bool isAudioFileName (const juce::File& file)
{
    const auto name = file.getFileName();

    for (const auto& extension : audioExtensions())
        if (name.endsWithIgnoreCase (extension))
            return true;

    return false;
}

int importParameters (juce::AudioProcessor& processor, const juce::File& folder)
{
    const auto parsed = juce::JSON::parse (folder.getChildFile (jsonName).loadFileAsString());
    // Text that does not parse, or whose "snapshot" is missing or not an object, ends as a null
    // pointer here and the import returns 0 before touching any parameter.
    auto* snapshot = parsed.isObject() ? parsed["snapshot"].getDynamicObject() : nullptr;

    if (snapshot == nullptr)
        return 0;

    int set = 0;

    for (const auto& member : snapshot->getProperties())
    {
        auto* entry = member.value.getDynamicObject();

        // Asking for the property itself keeps a stored value of 0 apart from a missing one.
        if (entry == nullptr || !entry->hasProperty ("value"))
            continue;

        const auto value = (float)(double)entry->getProperty ("value");
        auto* parameter = parameterWithId (processor, member.name.toString());

        if (parameter == nullptr)
            continue;

        parameter->setValueNotifyingHost (normalised (*parameter, value));
        // Counts parameters that were sent a value, even if it equals the one they had.
        ++set;
    }

    return set;
}
} // namespace klom::sound_snapshot
