#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>

/** The words kits are tagged with: upper-case, trimmed, no commas, compared
    ignoring case and kept in natural order (runs of digits by value). The
    user's own tags are remembered in "kitTags.txt" of the user data folder,
    one a line, every line ending CR LF, UTF-8 without a byte-order mark.
    Message thread; the file is read and written synchronously. */
namespace klom::kit_tags
{
/** CR, LF, tab and comma become blanks, then trimmed and upper-cased; empty is no tag. */
juce::String normalise (const juce::String& tag);

/** The base with each added string normalised and appended unless empty or
    already there ignoring case; then the whole list in natural order. */
juce::StringArray mergeSorted (juce::StringArray base, const juce::StringArray& added);

/** The tags of a file: every line (LF, CR LF or CR) merged into an empty list.
    Only a regular file is read, so a folder, a FIFO or a device reads as no
    tags and never blocks. */
juce::StringArray readFile (const juce::File& file);

/** The file's lines as they are, split at every CR and LF (so a CR LF pair
    yields an extra empty line); none unless it is a regular file. */
juce::StringArray readLines (const juce::File& file);

/** Replaces the file with the tags, each line ending CR LF, through a hidden
    temporary file in the same folder (made when missing). False when it could
    not be written. */
bool writeFile (const juce::File& file, const juce::StringArray& tags);

/** The pieces of every `tag` of the `KIT_PRESET`s at or below the root, split
    at commas and taken as they are. */
juce::StringArray usedIn (const juce::ValueTree& root);

/** The 22 tags every kit can take, in their fixed order. */
const juce::StringArray& builtInTags();

/** "kitTags.txt" in the user data folder. */
juce::File tagsFile();
} // namespace klom::kit_tags
