/*
 * Looks preset ratings up by their exact path string in a tree the caller holds, and rewrites the
 * ratings document for each change. A caller should put the tree that change returns in place of
 * its own, because it also carries ratings other editors wrote since.
 */
#include "plugin/editor/presets/PresetRatings.h"

#include "plugin/model/files/GuardedXml.h"

#include <mutex>

namespace klom::preset_ratings
{
namespace
{
    const juce::Identifier presetRatingsType{"PRESET_RATINGS"};
    const juce::Identifier presetType{"PRESET"};
    const juce::Identifier pathKey{"path"};
    const juce::Identifier starsKey{"stars"};

    std::mutex& fileLock()
    {
        static std::mutex lock;
        return lock;
    }

    juce::ValueTree findPreset (const juce::ValueTree& ratings, const juce::String& path)
    {
        for (const auto& child : ratings)
            if (child.hasType (presetType) && child[pathKey].toString() == path)
                return child;

        return {};
    }
} // namespace

juce::ValueTree read (const juce::File& file)
{
    // A file in the user's folder, as open to anyone as a preset is.
    if (auto ratings = readGuardedXmlFile (file); ratings.isValid())
        return ratings;

    return juce::ValueTree (presetRatingsType);
}

int starsOf (const juce::ValueTree& ratings, const juce::String& path)
{
    // An unrated path gives an invalid tree, whose property read falls back to 0.
    return (int)findPreset (ratings, path).getProperty (starsKey, 0);
}

juce::ValueTree change (const juce::File& file, const juce::String& path, int stars)
{
    // Held from the read to the write, so no second change in this process can read in between and
    // lose this one.
    const std::lock_guard<std::mutex> held (fileLock());
    auto ratings = read (file);
    auto preset = findPreset (ratings, path);

    if (!preset.isValid())
    {
        preset = juce::ValueTree (presetType);
        preset.setProperty (pathKey, path, nullptr);
        ratings.appendChild (preset, nullptr);
    }

    // Giving the stored stars again clears the rating: with 3 stored, 3 writes 0 and 4 writes 4.
    const auto old = (int)preset.getProperty (starsKey, 0);
    preset.setProperty (starsKey, stars == old ? 0 : stars, nullptr);

    if (auto xml = ratings.createXml())
    {
        file.getParentDirectory().createDirectory();
        xml->writeTo (file);
    }

    return ratings;
}
} // namespace klom::preset_ratings
