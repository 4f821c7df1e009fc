#pragma once

#include <juce_core/juce_core.h>

namespace klom
{
/** Where the dice takes new sounds from: sample folders or the instrument's
    saved kits. Kept in "rollSource.txt" of the user data folder. */
struct RollSource
{
    static constexpr int savedKits = 0;
    static constexpr int sampleFolders = 1;

    int mode = savedKits;
    bool instruments = true;
    juce::StringArray folders;
    juce::StringArray foldersOff;

    bool operator== (const RollSource& other) const
    {
        return mode == other.mode && instruments == other.instruments && folders == other.folders &&
               foldersOff == other.foldersOff;
    }

    bool operator!= (const RollSource& other) const { return !operator== (other); }

    /** Folder mode with at least one folder switched on. */
    bool hasActiveFolder() const;

    static constexpr const char* fileName = "rollSource.txt";
};

/** Reads "rollSource.txt" of the data folder. Without an explicit folder list
    the factory samples folder is added; without any file the dice also draws
    from every default folder (the index roots less the factory samples and the
    "Dice Picks" folder) in folder mode. A folder mode with no folder switched
    on is read as saved kits. */
RollSource loadRollSource (const juce::File& dataFolder, const juce::StringArray& indexRoots,
                           const juce::File& factorySamples, const juce::File& dicePicks);
} // namespace klom
