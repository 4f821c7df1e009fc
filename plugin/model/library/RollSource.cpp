/*
 * Turns the saved text settings into a RollSource. Each line is cut at its first TAB into a key
 * and a value; unknown keys are passed over and missing ones keep the struct's defaults. The
 * default folders are filled in only after the whole file is read, and the mode is checked last,
 * because both the file and the defaults can change the folders it depends on.
 */
#include "plugin/model/library/RollSource.h"

namespace klom
{
bool RollSource::hasActiveFolder() const
{
    // Only listed folders count, so an empty list gives false whatever foldersOff holds.
    for (const auto& folder : folders)
        if (!foldersOff.contains (folder))
            return true;

    return false;
}

RollSource loadRollSource (const juce::File& dataFolder, const juce::StringArray& indexRoots,
                           const juce::File& factorySamples, const juce::File& dicePicks)
{
    RollSource source;
    bool listIsExplicit = false;

    const auto factoryPath = factorySamples.getFullPathName();
    juce::StringArray defaultFolders;

    for (const auto& root : indexRoots)
        if (root != factoryPath && root != dicePicks.getFullPathName())
            defaultFolders.add (root);

    const auto file = dataFolder.getChildFile (RollSource::fileName);
    const bool fileRead = file.existsAsFile();

    if (fileRead)
    {
        const auto text = file.loadFileAsString().replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

        for (const auto& line : juce::StringArray::fromTokens (text, "\n", ""))
        {
            const auto tab = line.indexOfChar ('\t');
            // A line without a TAB is all key: "instruments" alone reads as true, since its empty
            // value is not "0".
            const auto key = tab < 0 ? line : line.substring (0, tab);
            const auto value = tab < 0 ? juce::String() : line.substring (tab + 1);

            if (key == "mode")
            {
                const auto word = value.trim();
                source.mode = (word == "folders" || word == "factory" || word == "anywhere") ? RollSource::sampleFolders
                                                                                             : RollSource::savedKits;
            }
            else if (key == "instruments")
            {
                source.instruments = value.trim() != "0";
            }
            else if (key == "list")
            {
                listIsExplicit = value.trim() == "1";
            }
            else if (key == "folder")
            {
                // The path is not trimmed, so spaces that belong to it survive.
                if (value.isNotEmpty())
                    source.folders.addIfNotAlreadyThere (value);
            }
            else if (key == "folderoff")
            {
                if (value.isNotEmpty())
                {
                    source.folders.addIfNotAlreadyThere (value);
                    // One "folderoff" line both lists the folder and switches it off, whether or
                    // not a "folder" line names it too.
                    source.foldersOff.addIfNotAlreadyThere (value);
                }
            }
        }
    }

    // With "list" set to 1, an empty list stays empty instead of being filled again.
    if (!listIsExplicit && source.folders.isEmpty())
    {
        if (factoryPath.isNotEmpty())
            source.folders.add (factoryPath);

        if (!fileRead)
        {
            for (const auto& folder : defaultFolders)
                source.folders.addIfNotAlreadyThere (folder);

            source.mode = RollSource::sampleFolders;
        }
    }

    // For example, "mode" as "folders" with "list" as 1 and no folder lines ends up as savedKits.
    if (source.mode == RollSource::sampleFolders && !source.hasActiveFolder())
        source.mode = RollSource::savedKits;

    return source;
}
} // namespace klom
