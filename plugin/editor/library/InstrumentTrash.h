#pragma once

#include <juce_core/juce_core.h>

/** Where deleted library instruments wait for an undo: "Deleted Instruments"
    of the user data folder, emptied of files older than 30 days. */
namespace klom::library
{
inline constexpr juce::int64 trashKeepMs = 2592000000LL;

juce::File instrumentTrashFolder();

/** "<ms since 1970>_<file name>" in the trash folder. */
juce::File trashFileFor (const juce::File& trashFolder, const juce::File& file, juce::int64 nowMs);

/** Deletes the files directly in the folder last modified more than 30 days
    before now; a file whose time cannot be read counts as very old. Failures
    are ignored. */
void purgeTrash (const juce::File& trashFolder, juce::int64 nowMs);
} // namespace klom::library
