#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>

/** What saving an instrument to the library does to the files it names: its
    samples end up in the user library (or stay in the factory library), so
    that the instrument file works on its own. */
namespace klom::instrument_save
{
/** Source file (full path) to the stored path it was given in one save, so
    that a file named by several sounds is copied once. */
using SamplePathMap = std::map<juce::String, juce::String>;

/** Rewrites, in place and without undo, the `samplePath` of every `SOUND` and
    `KIT_SAMPLE` of the tree (depth first, a node before its children):
    - a file already entered in the map gets the mapped text;
    - a file inside "Imported Samples" or "Factory Samples" gets its library
      token, nothing is copied;
    - any other existing audio file ("wav;aif;aiff;flac;ogg;mp3;m4a", any
      letter case) is copied into "Imported Samples" (created when missing)
      under its own name, or reuses a file of that name with identical bytes,
      or takes the first free "stem (n).ext" for n = 2 to 999; it then gets
      the "USER_LIB/" token and is entered in the map.
    Nothing is ever overwritten. A path that names nothing, a folder, a file
    that is no audio file, a failed copy or a name with every candidate taken
    keeps its stored path. */
void copySamplesIntoLibrary (juce::ValueTree tree, const juce::File& baseFolder, const juce::File& importedSamples,
                             const juce::File& factorySamples, const juce::File& sessionSamples,
                             SamplePathMap& pathMap);

/** True when the two files have the same size and the same bytes. */
bool sameFileContents (const juce::File& a, const juce::File& b);

/** The extensions a sample file may have, as the file chooser lists them. */
inline constexpr const char* audioFileExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a";

/** True when the file's extension is one of audioFileExtensions, any letter case. */
bool hasAudioFileExtension (const juce::File& file);
} // namespace klom::instrument_save

namespace klom
{
/** "User Instruments" / the name made a legal file name + ".instrument.xml". */
juce::File userInstrumentFile (const juce::String& name);
} // namespace klom
