#pragma once

#include <juce_core/juce_core.h>

/** The small line files of the sample library ("sampleFolders.txt",
    "sampleIndex.txt"): one path a line. */
namespace klom
{
/** The lines of a file, split at LF, CR LF or CR, untrimmed, without the lines
    that hold nothing but white space; empty when the file is missing or is a
    folder. */
juce::StringArray readLines (const juce::File& file);

/** The same split applied to text already read. */
juce::StringArray splitLines (const juce::String& text);

/** Replaces the file's content with the lines joined by CR LF (none after the
    last line), creating its folder when needed; a line that holds CR or LF is
    left out. The text goes to a hidden file
    beside the target first, so a reader never sees half of it. Failures are
    not reported: the caller's data in memory stays valid. */
void writeLines (const juce::File& file, const juce::StringArray& lines);

/** Replaces a file's content with text through a hidden file beside it. True
    when the target holds the text afterwards. */
bool replaceFileThroughHiddenTemporary (const juce::File& file, const juce::String& text);
} // namespace klom
