#pragma once

#include "plugin/model/library/RollSource.h"

/** Which sample folders the dice draws from, read from and written into a roll
    source. A folder's choice holds for everything below it until a deeper
    listed folder says otherwise; `foldersOff` marks the listed folders that
    are switched off. Pure functions on copies. */
namespace klom
{
/** The roll source with the folder and everything below it chosen (or not):
    listed folders at or below it are dropped, and the folder is listed only
    when its parent's inherited choice differs. The mode follows: folders while
    one listed folder is on, else saved kits. */
RollSource withFolderPicked (const RollSource& source, const juce::File& folder, bool picked);

/** 0 not chosen, 1 partly (a listed folder below differs from its own
    choice), 2 chosen. */
int diceFolderState (const RollSource& source, const juce::String& folder);

/** A chosen folder is un-chosen; any other becomes chosen with all below it. */
RollSource toggleDiceFolder (const RollSource& source, const juce::String& folder);

/** True when the two paths name the same folder (equal ignoring case). */
bool isSameFolder (const juce::String& a, const juce::String& b);

/** True when the path lies at any depth below the folder; false for relative paths. */
bool liesInsideFolder (const juce::String& path, const juce::String& folder);
} // namespace klom
