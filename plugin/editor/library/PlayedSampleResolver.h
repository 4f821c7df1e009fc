#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace klom
{
class SampleIndex;
}

/** Maps a file that a pad played to the sample index's entry that most likely
    holds the same sound: a factory file of the same name, length and rate
    first, else an equal file of that name in the most populated other folder
    that is not one of the plug-in's copy folders. Files in the factory folder
    are taken as they are.

    Reading audio headers is the costly part, so candidates are found by name
    in a table built from the index (rebuilt only when the index's generation
    changes), the played file's header is read at most once per resolution and
    only when a candidate needs comparing, and every result is kept per played
    path for the resolver's life.

    Message thread; the index is copied under its own lock. */
class PlayedSampleResolver
{
public:
    /** The factory folder's files are used unchanged; "Imported Samples",
        "Session Samples" and "Dice Picks" under the user folder hold copies. */
    PlayedSampleResolver (const klom::SampleIndex& index, const juce::File& factoryFolder,
                          const juce::File& userDataFolder);

    /** The path the browser uses for a played file: the played path itself
        when it is empty, in the factory folder, missing, a folder, or has no
        better twin. */
    juce::String resolve (const juce::File& played);

    /** True when the path lies below the factory folder. */
    bool liesInFactory (const juce::String& path) const;

    struct Candidate
    {
        juce::String path;
        std::uint8_t inFactory = 0;
        std::uint8_t inCopies = 0;
        /** How many index entries share this candidate's folder. */
        std::int32_t folderCount = 0;
    };

    /** Exact order of paths and names, by their UTF-8 bytes: the order of
        code points, as juce::String's own comparison gives it, without
        decoding each character. */
    struct ExactOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
        }
    };

    /** Results by played path; never cleared, so a played file keeps the
        first answer found for it. */
    std::map<juce::String, juce::String, ExactOrder> resolveCache;
    /** Candidates by file name without extension, in index order. */
    std::map<juce::String, std::vector<Candidate>, ExactOrder> nameTable;
    /** The index generation nameTable was built from; none before the first build. */
    std::optional<juce::uint64> nameTableVersion;

    /** Audio headers opened so far (played files and candidates alike). */
    int headerReads = 0;
    /** Told the path of every audio header opened, before it is opened. */
    std::function<void (const juce::String& path)> onHeaderRead;

    const juce::File factoryFolder;

private:
    struct Shape
    {
        juce::int64 length = -1;
        double sampleRate = 0.0;
    };

    void refreshNameTable();
    Shape readShape (const juce::String& path);
    bool liesInCopies (const juce::String& path) const;

    const klom::SampleIndex& index;
    const juce::String factoryPrefix;
    const juce::StringArray copyPrefixes;
    juce::AudioFormatManager formats;
};
