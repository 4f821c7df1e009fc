/*
 * Moves a file to the trash in two tries: the platform's own way, then a pair of folders where
 * "files" holds the item and "info" its record. In the second, the record is created and filled
 * before the file moves, and it is deleted again if either step fails.
 */
#include "plugin/editor/presets/PresetTrash.h"

#include "platform/ApplicationData.h"

namespace klom::trash
{
namespace
{
    /** The path as a trash info file writes it: each byte outside the
        unreserved characters and "/" as %XX. */
    juce::String percentEncoded (const juce::String& path)
    {
        juce::String out;
        const auto utf8 = path.toUTF8();

        for (auto* p = utf8.getAddress(); *p != 0; ++p)
        {
            // The cast keeps bytes above 127 positive; a negative value would give eight hex
            // digits. A space becomes %20 and "é" becomes %C3%A9.
            const auto c = (unsigned char)*p;

            if (juce::CharacterFunctions::isLetterOrDigit ((char)c) && c < 128)
                out << (char)c;
            else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                out << (char)c;
            else
                out << "%" << juce::String::toHexString ((int)c).paddedLeft ('0', 2).toUpperCase();
        }

        return out;
    }
} // namespace

bool moveToFreedesktopTrash (const juce::File& file, const juce::File& trashFolder)
{
    const auto files = trashFolder.getChildFile ("files");
    const auto info = trashFolder.getChildFile ("info");

    if (!files.createDirectory() || !info.createDirectory())
        return false;

    // The info file is written first: it reserves the name.
    juce::File target, infoFile;

    for (int n = 1; n < 10000; ++n)
    {
        // "Kit.x" is tried first, then "Kit (2).x", "Kit (3).x" and so on.
        const auto name =
            n == 1 ? file.getFileName()
                   : file.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" + file.getFileExtension();
        target = files.getChildFile (name);
        infoFile = info.getChildFile (name + ".trashinfo");

        // create() also succeeds on a file that is already there, so both names must be found free
        // first.
        if (!target.exists() && !infoFile.exists() && infoFile.create().wasOk())
            break;

        // An empty target marks a failed try, so running out of names is recognised after the
        // loop.
        target = juce::File();
    }

    if (target == juce::File())
        return false;

    const auto now = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    const auto text = "[Trash Info]\nPath=" + percentEncoded (file.getFullPathName()) + "\nDeletionDate=" + now + "\n";

    // The move comes last, so the file never goes without its record. The explicit "\n" replaces
    // JUCE's default line ending of "\r\n".
    if (!infoFile.replaceWithText (text, false, false, "\n") || !file.moveFileTo (target))
    {
        infoFile.deleteFile();
        return false;
    }

    return true;
}

bool moveToTrash (const juce::File& file)
{
    if (!file.exists())
        return false;

    // A reported success counts only if the file is really gone; otherwise the second way is
    // tried.
    if (file.moveToTrash() && !file.exists())
        return true;

    return moveToFreedesktopTrash (file, platform::getUserApplicationDataFolder().getChildFile ("Trash"));
}
} // namespace klom::trash
