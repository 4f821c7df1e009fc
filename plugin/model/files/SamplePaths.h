#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The stored form of sample file paths. A `samplePath` value is, tested in
    this order: empty (no sample); "USER_LIB/" + a path below "Imported
    Samples"; "FACTORY_LIB/" + a path below "Factory Samples"; "EMBEDDED/" + an
    embedded-sample key below "Session Samples"; an absolute path (leading "/"
    or "~"); or a path relative to the file that holds it. Token names are
    matched exactly, letter case included, and need at least one character
    after their "/". */
namespace klom
{
/** The file a stored value names, using this process's three sample folders,
    which are fixed at the first call. An empty base folder makes relative
    values resolve to nothing. Returns the empty path when nothing is named. */
juce::File resolveSamplePath (const juce::String& storedValue, const juce::File& baseFolder);

/** The same with explicit folders; any of them may be empty. An embedded key
    that could leave the session folder resolves to nothing. */
juce::File resolveSamplePathIn (const juce::String& storedValue, const juce::File& baseFolder,
                                const juce::File& userLibrary, const juce::File& factoryLibrary,
                                const juce::File& sessionFolder);

/** What follows token + "/" at the start of the value, else the empty string. */
juce::String stripPathToken (const juce::String& storedValue, const juce::String& tokenName);

/** The stored value for a file: a library token when the file lies inside one
    of the libraries (the user library first), else its full path. */
juce::String tokenizeSamplePath (const juce::File& file, const juce::File& userLibrary,
                                 const juce::File& factoryLibrary);

/** True when an embedded-sample key names exactly one file one folder below
    the folder it is joined to: 32 lower-case hex digits, "/", and a legal file
    name other than "." and "..". */
bool isSafeSampleFileName (const juce::String& key);

/** The text of a file, or of the "preset.xml" entry when the file is a ZIP
    archive (empty when the archive has none, or an entry too large to inflate). */
juce::String readTextFile (const juce::File& file);

/** The bytes readTextFile takes its text from. */
juce::MemoryBlock readPresetBytes (const juce::File& file);

/** Largest "preset.xml" that is inflated out of an archive. */
inline constexpr juce::int64 maxArchivedPresetSize = 64 * 1024 * 1024;

/** Where a preset's text is read from: the file itself, or the "preset.xml"
    entry of a ZIP archive, inflated as it is read; no stream when neither
    can be opened or the entry claims to be larger than allowed. */
struct PresetSource
{
    std::unique_ptr<juce::ZipFile> archive; // outlives the entry's stream
    std::unique_ptr<juce::InputStream> stream;
    /** The most bytes the text may have. */
    juce::int64 maxBytes = 0;
};

PresetSource openPresetSource (const juce::File& file);
} // namespace klom

namespace klom::instrument_save
{
/** Rewrites, in place and without undo, every `samplePath` of a `SOUND` or
    `KIT_SAMPLE` node that resolves inside one of the libraries as its token.
    Everything else stays as it is. */
void tokenizeLibrarySamples (juce::ValueTree& tree, const juce::File& baseFolder, const juce::File& userLibrary,
                             const juce::File& factoryLibrary);
} // namespace klom::instrument_save
