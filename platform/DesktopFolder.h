#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
/** The folder file choosers start in: the user's desktop folder as the desktop
    names it (XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, else in the
    environment, else ~/Desktop) when that folder exists, otherwise the home
    folder. Many Linux desktops have no desktop folder at all. Read on every
    call: the user may make or move it while the program runs. */
juce::File getUserDesktopFolder();

/** The desktop folder named by the text of a user-dirs.dirs file, with $HOME
    read as `home`; nothing when the text does not set XDG_DESKTOP_DIR to an
    absolute or $HOME-relative path. */
juce::File desktopFolderFromUserDirs (const juce::String& userDirsText, const juce::File& home);
} // namespace platform
