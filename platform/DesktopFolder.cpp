/*
 * Finds the folder by trying sources in turn: the user-dirs file, the environment variable, then
 * Desktop under the home folder. An empty juce::File means "not set" throughout and sends the
 * search on to the next source. Only the final choice is checked for existence; if it is missing,
 * the home folder is returned without trying the remaining sources.
 */
#include "platform/DesktopFolder.h"

#include <cstdlib>

namespace platform
{
namespace
{
    juce::String desktopEnvironment (const char* name)
    {
        if (const char* value = std::getenv (name))
            return juce::String::fromUTF8 (value);

        return {};
    }

    juce::File homeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

    // A folder value as the user-dirs files write it: "$HOME/Desktop" or an
    // absolute path, in double quotes or not.
    juce::File folderFromValue (juce::String value, const juce::File& home)
    {
        value = value.trim();

        // Keeps what lies between the quotes: "$HOME/Desk" # note becomes $HOME/Desk, and with
        // home at /home/u the result is /home/u/Desk.
        if (value.startsWithChar ('"'))
            value = value.substring (1).upToFirstOccurrenceOf ("\"", false, false);

        if (value == "$HOME")
            return home;

        if (value.startsWith ("$HOME/"))
            return home.getChildFile (value.fromFirstOccurrenceOf ("/", false, false));

        return juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File();
    }

    juce::File userDirsFile()
    {
        const auto configHome = desktopEnvironment ("XDG_CONFIG_HOME");
        const auto base =
            juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : homeFolder().getChildFile (".config");
        return base.getChildFile ("user-dirs.dirs");
    }
} // namespace

juce::File desktopFolderFromUserDirs (const juce::String& userDirsText, const juce::File& home)
{
    juce::File found;

    // As the shell reads the file, the last assignment wins.
    for (const auto& rawLine : juce::StringArray::fromLines (userDirsText))
    {
        const auto line = rawLine.trim();

        // A commented-out line starts with # and does not match. A later assignment with an
        // unusable value also replaces an earlier good one, leaving the result empty.
        if (line.startsWith ("XDG_DESKTOP_DIR="))
            found = folderFromValue (line.fromFirstOccurrenceOf ("=", false, false), home);
    }

    return found;
}

juce::File getUserDesktopFolder()
{
    const auto home = homeFolder();
    const auto file = userDirsFile();
    auto desktop = file.existsAsFile() ? desktopFolderFromUserDirs (file.loadFileAsString(), home) : juce::File();

    if (desktop == juce::File())
        desktop = folderFromValue (desktopEnvironment ("XDG_DESKTOP_DIR"), home);

    if (desktop == juce::File())
        desktop = home.getChildFile ("Desktop");

    return desktop.isDirectory() ? desktop : home;
}
} // namespace platform
