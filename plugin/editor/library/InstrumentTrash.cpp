/*
 * Names a deleted instrument's place in the trash folder and removes files kept longer than
 * trashKeepMs, judging them by the time the caller passes in.
 */
#include "plugin/editor/library/InstrumentTrash.h"

#include "plugin/model/files/DataFolders.h"

namespace klom::library
{
juce::File instrumentTrashFolder() { return klom::userDataFolder().getChildFile ("Deleted Instruments"); }

juce::File trashFileFor (const juce::File& trashFolder, const juce::File& file, juce::int64 nowMs)
{
    // The time prefix keeps apart files of the same name deleted at different milliseconds.
    return trashFolder.getChildFile (juce::String (nowMs) + "_" + file.getFileName());
}

void purgeTrash (const juce::File& trashFolder, juce::int64 nowMs)
{
    for (const auto& file : trashFolder.findChildFiles (juce::File::findFiles, false, "*"))
        if (nowMs - file.getLastModificationTime().toMilliseconds() > trashKeepMs)
            file.deleteFile();
}
} // namespace klom::library
