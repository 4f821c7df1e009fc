#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The star ratings of presets, kept in "presetRatings.xml" in the user data
    folder: `PRESET_RATINGS` with one `PRESET` {path, stars} per rated preset.
    An element is never removed; a cleared rating keeps it with stars 0. */
namespace klom::preset_ratings
{
/** The file's document element as it is (its tag is not checked); an empty
    `PRESET_RATINGS` tree when the file is missing or no XML. */
juce::ValueTree read (const juce::File& file);

/** The stars of the first `PRESET` whose path equals the path exactly; 0 when none. */
int starsOf (const juce::ValueTree& ratings, const juce::String& path);

/** One rating change by one editor: under a lock shared by the whole process
    the file is read again, the change is applied to what was read (stars
    become 0 when they already equal `stars`, else `stars`; a new element
    carries path, then stars) and the tree is written back through a
    temporary file beside it, which replaces the file only after a complete
    write. So editors of one process never write over each other's ratings.
    Returns the tree as written (as read and changed when the write failed). */
juce::ValueTree change (const juce::File& file, const juce::String& path, int stars);
} // namespace klom::preset_ratings
