#pragma once

#include <juce_core/juce_core.h>

namespace klom::trash
{
/** Moves a file to the desktop's trash, never deleting it outright: JUCE's
    own move first; where that fails, the freedesktop trash under
    $XDG_DATA_HOME/Trash (else ~/.local/share/Trash): the file goes to
    "files/" under a free name and "info/<name>.trashinfo" records where it
    came from and when. False (and the file stays) when neither works. */
bool moveToTrash (const juce::File& file);

/** The freedesktop step alone, into the given trash folder. */
bool moveToFreedesktopTrash (const juce::File& file, const juce::File& trashFolder);
} // namespace klom::trash
