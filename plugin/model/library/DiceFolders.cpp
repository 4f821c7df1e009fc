/*
 * Derives a folder's choice from the deepest listed folder at or above it, so most folders need no
 * entry of their own. Writing a choice first drops the entries it overrides and then adds one only
 * where the inherited choice differs. Toggling reads the state and writes its opposite through the
 * same path, which keeps the list free of entries that repeat their parent at the folder just
 * changed.
 */
#include "plugin/model/library/DiceFolders.h"

namespace klom
{
namespace
{
    juce::File fileOf (const juce::String& path)
    {
        // An empty file stands for a relative path, because `juce::File` expects absolute ones;
        // `liesInsideFolder` then answers false.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    /** The listed folder that decides the path's own choice: the longest entry
        that is the same folder or contains it; -1 for none. */
    int decidingEntry (const RollSource& source, const juce::String& path)
    {
        int best = -1;

        for (int i = 0; i < source.folders.size(); ++i)
        {
            const auto& entry = source.folders[i];

            // All matches lie on one path, so the longest is the deepest: with /s and /s/kicks
            // listed, /s/kicks/a is decided by /s/kicks.
            if ((isSameFolder (entry, path) || liesInsideFolder (path, entry)) &&
                (best < 0 || entry.length() > source.folders[best].length()))
                best = i;
        }

        return best;
    }

    bool entryIsOn (const RollSource& source, const juce::String& entry) { return !source.foldersOff.contains (entry); }
} // namespace

bool isSameFolder (const juce::String& a, const juce::String& b) { return a.equalsIgnoreCase (b); }

bool liesInsideFolder (const juce::String& path, const juce::String& folder)
{
    const auto file = fileOf (path);
    const auto parent = fileOf (folder);
    return file != juce::File() && parent != juce::File() && file.isAChildOf (parent);
}

RollSource withFolderPicked (const RollSource& source, const juce::File& folder, bool picked)
{
    auto result = source;
    const auto path = folder.getFullPathName();

    for (int i = result.folders.size(); --i >= 0;)
    {
        const auto entry = result.folders[i];

        if (isSameFolder (entry, path) || liesInsideFolder (entry, path))
        {
            // The off mark goes with the entry; left behind, it would switch the folder off again
            // as soon as it was listed anew.
            result.foldersOff.removeString (entry);
            result.folders.remove (i);
        }
    }

    bool inherited = false;
    const auto parent = folder.getParentDirectory().getFullPathName();

    // The parent of a root folder is the root itself, so there is nothing to inherit.
    if (!isSameFolder (parent, path))
        if (const auto ancestor = decidingEntry (result, parent); ancestor >= 0)
            inherited = entryIsOn (result, result.folders[ancestor]);

    // With /s listed and on, un-choosing /s/a lists it as off. Choosing it again drops that entry
    // above, finds the inherited choice already on and adds nothing.
    if (picked != inherited)
    {
        result.folders.add (path);

        if (!picked)
            result.foldersOff.add (path);
    }

    result.mode = result.hasActiveFolder() ? RollSource::sampleFolders : RollSource::savedKits;
    return result;
}

int diceFolderState (const RollSource& source, const juce::String& folder)
{
    const auto deciding = decidingEntry (source, folder);
    const bool own = deciding >= 0 && entryIsOn (source, source.folders[deciding]);

    // Only listed folders below can differ from the folder's own choice. With /s on and /s/a off,
    // /s is 1 and /s/a is 0.
    for (const auto& entry : source.folders)
        if (liesInsideFolder (entry, folder) && entryIsOn (source, entry) != own)
            return 1;

    return own ? 2 : 0;
}

RollSource toggleDiceFolder (const RollSource& source, const juce::String& folder)
{
    return withFolderPicked (source, fileOf (folder), diceFolderState (source, folder) != 2);
}
} // namespace klom
