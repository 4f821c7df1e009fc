#include "plugin/editor/library/PlayedSampleResolver.h"

#include "plugin/model/library/SampleIndex.h"

#include <unordered_map>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
/** The folder's path with one trailing slash, so that a prefix test stops at a
    whole folder name ("Factory Samples 2" does not lie in "Factory Samples");
    empty for an empty folder, which then holds nothing. */
juce::String folderPrefix (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isEmpty())
        return {};

    return path.endsWithChar ('/') ? path : path + "/";
}

/** One look at the file system instead of the two of exists() and
    isDirectory(): every resolution, a cached one too, asks it first. */
bool isExistingNonFolder (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISDIR (info.st_mode);
#endif
}

/** A byte-wise prefix test: the prefixes are whole folder paths, so no
    character needs decoding. */
bool startsWithBytes (const juce::String& text, const juce::String& prefix) noexcept
{
    // strncmp stops at the end of a shorter text.
    return std::strncmp (text.toRawUTF8(), prefix.toRawUTF8(), prefix.getNumBytesAsUTF8()) == 0;
}

juce::String folderOfPath (const juce::String& path) { return path.upToLastOccurrenceOf ("/", false, false); }

juce::String nameWithoutExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) : name;
}
} // namespace

PlayedSampleResolver::PlayedSampleResolver (const klom::SampleIndex& indexToUse, const juce::File& factory,
                                            const juce::File& userDataFolder)
    : factoryFolder (factory)
    , index (indexToUse)
    , factoryPrefix (folderPrefix (factory))
    , copyPrefixes (userDataFolder == juce::File()
                        ? juce::StringArray()
                        : juce::StringArray (folderPrefix (userDataFolder.getChildFile ("Imported Samples")),
                                             folderPrefix (userDataFolder.getChildFile ("Session Samples")),
                                             folderPrefix (userDataFolder.getChildFile ("Dice Picks"))))
{
    formats.registerBasicFormats();
}

bool PlayedSampleResolver::liesInFactory (const juce::String& path) const
{
    return factoryPrefix.isNotEmpty() && startsWithBytes (path, factoryPrefix);
}

bool PlayedSampleResolver::liesInCopies (const juce::String& path) const
{
    for (const auto& prefix : copyPrefixes)
        if (startsWithBytes (path, prefix))
            return true;

    return false;
}

void PlayedSampleResolver::refreshNameTable()
{
    nameTable.clear();
    // The generation is read before the copy: an index published in between
    // leaves a stale number behind, and the next resolution builds again.
    nameTableVersion = index.getGeneration();

    const auto entries = index.copyEntries();

    std::vector<juce::String> paths, folders;
    paths.reserve (entries.size());
    folders.reserve (entries.size());
    std::unordered_map<juce::String, std::int32_t> perFolder;

    for (const auto& entry : entries)
    {
        paths.push_back (entry.file.getFullPathName());
        folders.push_back (folderOfPath (paths.back()));
        ++perFolder[folders.back()];
    }

    for (size_t i = 0; i < paths.size(); ++i)
    {
        const auto& path = paths[i];
        nameTable[nameWithoutExtension (path)].push_back (Candidate{path, (std::uint8_t) (liesInFactory (path) ? 1 : 0),
                                                                    (std::uint8_t) (liesInCopies (path) ? 1 : 0),
                                                                    perFolder[folders[i]]});
    }
}

PlayedSampleResolver::Shape PlayedSampleResolver::readShape (const juce::String& path)
{
    ++headerReads;

    if (onHeaderRead)
        onHeaderRead (path);

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));

    if (reader == nullptr)
        return {};

    return {reader->lengthInSamples, reader->sampleRate};
}

juce::String PlayedSampleResolver::resolve (const juce::File& played)
{
    const auto& path = played.getFullPathName();

    if (path.isEmpty() || liesInFactory (path) || !isExistingNonFolder (played))
        return path;

    if (const auto cached = resolveCache.find (path); cached != resolveCache.end())
        return cached->second;

    if (nameTableVersion != index.getGeneration())
        refreshNameTable();

    auto result = path;

    if (const auto named = nameTable.find (nameWithoutExtension (path)); named != nameTable.end())
    {
        const auto& candidates = named->second;

        // Read only when a candidate needs comparing, and once.
        std::optional<Shape> playedShape;
        const auto playedIsReadable = [&]
        {
            if (!playedShape)
                playedShape = readShape (path);

            return playedShape->length >= 1;
        };

        const auto sameAsPlayed = [&] (const Candidate& candidate)
        {
            const auto shape = readShape (candidate.path);
            return shape.length == playedShape->length && shape.sampleRate == playedShape->sampleRate;
        };

        // Factory candidates that pass 1 compared did not match; pass 2 would
        // read them again for the same answer.
        size_t comparedUpTo = 0;
        bool found = false;

        for (size_t i = 0; i < candidates.size() && !found; ++i)
        {
            if (!candidates[i].inFactory)
                continue;

            if (!playedIsReadable())
                break;

            comparedUpTo = i + 1;

            if (sameAsPlayed (candidates[i]))
            {
                result = candidates[i].path;
                found = true;
            }
        }

        // An unreadable played file has nothing to be equal to: two unreadable
        // files are not the same sample.
        if (!found && (!playedShape || playedShape->length >= 1))
        {
            const auto playedFolder = folderOfPath (path);
            std::int32_t best = 0;

            for (size_t i = 0; i < candidates.size(); ++i)
            {
                const auto& candidate = candidates[i];

                if (candidate.inCopies || candidate.folderCount <= best || (candidate.inFactory && i < comparedUpTo))
                    continue;

                if (candidate.path.equalsIgnoreCase (path) ||
                    folderOfPath (candidate.path).equalsIgnoreCase (playedFolder))
                    continue;

                if (!playedIsReadable())
                    break;

                if (sameAsPlayed (candidate))
                {
                    result = candidate.path;
                    best = candidate.folderCount;
                }
            }
        }
    }

    resolveCache.emplace (path, result);
    return result;
}
