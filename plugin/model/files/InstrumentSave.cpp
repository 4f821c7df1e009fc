/*
 * Makes an instrument tree independent of scattered sample files by walking its nodes, resolving
 * each stored sample path to a file and writing back a path that points into a library. Files
 * already below a library folder only have their text changed, while other audio files are copied
 * first, with a byte comparison deciding whether an existing copy can serve. The caller's path map
 * is shared by the whole walk, so a source copied for one node is looked up for later ones.
 */
#include "plugin/model/files/InstrumentSave.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"

namespace klom::instrument_save
{
namespace
{
    constexpr int lastCandidateNumber = 999;
    constexpr int compareBlockSize = 4096;

    // An unset folder contains nothing, and the folder itself does not count as inside.
    bool liesInside (const juce::File& file, const juce::File& folder)
    {
        return folder != juce::File() && file.isAChildOf (folder);
    }

    /** The text the sample gets when it is copied into the user library, or
        nothing when it cannot be placed there. */
    std::optional<juce::String> copyIntoLibrary (const juce::File& source, const juce::File& importedSamples,
                                                 const juce::File& factorySamples)
    {
        if (!importedSamples.isDirectory() && !importedSamples.createDirectory())
            return std::nullopt;

        const auto stem = source.getFileNameWithoutExtension();
        const auto extension = source.getFileExtension();

        // With a different "kick.wav" already there, the source is tried as "kick (2).wav", then
        // "kick (3).wav". Saving the same sample again stops at the first candidate with equal
        // bytes, so repeated saves add no copies.
        for (int n = 1; n <= lastCandidateNumber; ++n)
        {
            const auto candidate = importedSamples.getChildFile (
                n == 1 ? source.getFileName() : stem + " (" + juce::String (n) + ")" + extension);

            if (candidate.existsAsFile())
            {
                if (sameFileContents (candidate, source))
                    return tokenizeSamplePath (candidate, importedSamples, factorySamples);

                continue;
            }

            if (candidate.exists()) // a folder, or anything else that is no plain file
                continue;

            // A failed copy ends the search, since only a taken name is a reason to try the next
            // number.
            if (!source.copyFileTo (candidate))
                return std::nullopt;

            return tokenizeSamplePath (candidate, importedSamples, factorySamples);
        }

        return std::nullopt;
    }

    void rewritePath (juce::ValueTree& node, const juce::File& baseFolder, const juce::File& importedSamples,
                      const juce::File& factorySamples, const juce::File& sessionSamples, SamplePathMap& pathMap)
    {
        const auto stored = node[SoundIDs::samplePath].toString();
        const auto file = resolveSamplePathIn (stored, baseFolder, importedSamples, factorySamples, sessionSamples);
        const auto key = file.getFullPathName();

        // The map is asked before any file test, so a source named by several sounds is neither
        // compared nor copied again.
        if (const auto known = pathMap.find (key); known != pathMap.end() && key.isNotEmpty())
        {
            node.setProperty (SoundIDs::samplePath, known->second, nullptr);
            return;
        }

        // This looks at the path alone: a library sample that is currently missing still gets its
        // token.
        if (file != juce::File() && (liesInside (file, importedSamples) || liesInside (file, factorySamples)))
        {
            node.setProperty (SoundIDs::samplePath, tokenizeSamplePath (file, importedSamples, factorySamples),
                              nullptr);
            return;
        }

        // Sample paths come from a map that every peer of the room edits:
        // only audio files are taken into the library.
        if (stored.isEmpty() || !file.existsAsFile() || !hasAudioFileExtension (file))
            return;

        if (const auto text = copyIntoLibrary (file, importedSamples, factorySamples))
        {
            node.setProperty (SoundIDs::samplePath, *text, nullptr);
            // Only a successful placement is entered, so a source that failed is tried again at
            // the next node naming it.
            pathMap[key] = *text;
        }
    }
} // namespace

bool hasAudioFileExtension (const juce::File& file)
{
    // "Kick.WAV" gives "wav"; a name without a dot gives an empty text and is refused.
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    return extension.isNotEmpty() && juce::StringArray::fromTokens (audioFileExtensions, ";", "").contains (extension);
}

bool sameFileContents (const juce::File& a, const juce::File& b)
{
    if (!a.existsAsFile() || !b.existsAsFile() || a.getSize() != b.getSize())
        return false;

    juce::FileInputStream inA (a), inB (b);

    if (!inA.openedOk() || !inB.openedOk())
        return false;

    juce::HeapBlock<char> blockA (compareBlockSize), blockB (compareBlockSize);

    for (;;)
    {
        const int readA = inA.read (blockA.get(), compareBlockSize);
        const int readB = inB.read (blockB.get(), compareBlockSize);

        if (readA != readB || readA < 0)
            return false;

        // A read of zero bytes proves equality only when both streams really stand at their end;
        // otherwise the files count as different.
        if (readA == 0)
            return inA.isExhausted() && inB.isExhausted();

        if (std::memcmp (blockA.get(), blockB.get(), (size_t)readA) != 0)
            return false;
    }
}

void copySamplesIntoLibrary (juce::ValueTree tree, const juce::File& baseFolder, const juce::File& importedSamples,
                             const juce::File& factorySamples, const juce::File& sessionSamples, SamplePathMap& pathMap)
{
    if (!tree.isValid())
        return;

    if ((tree.hasType (SoundIDs::SOUND) || tree.hasType (IDs::KIT_SAMPLE)) && tree.hasProperty (SoundIDs::samplePath))
        rewritePath (tree, baseFolder, importedSamples, factorySamples, sessionSamples, pathMap);

    // Each child refers to the same shared node data, so changes made through this copy reach the
    // caller's tree.
    for (auto child : tree)
        copySamplesIntoLibrary (child, baseFolder, importedSamples, factorySamples, sessionSamples, pathMap);
}
} // namespace klom::instrument_save

namespace klom
{
juce::File userInstrumentFile (const juce::String& name)
{
    return userInstrumentsFolder().getChildFile (juce::File::createLegalFileName (name) + ".instrument.xml");
}
} // namespace klom
