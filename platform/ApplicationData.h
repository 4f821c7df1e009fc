#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

/** The folder in both application-data folders where the plug-in's and the
    bridge's files meet. One spelling everywhere. */
inline constexpr const char* makerFolderName = "VANTORQUELL";

/** The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share. */
juce::File getUserApplicationDataFolder();

/** The shared application-data folder: the first entry of $XDG_DATA_DIRS,
    else /usr/local/share. */
juce::File getSharedApplicationDataFolder();

/** The maker's folder inside the user's application-data folder. */
juce::File getUserMakerFolder();

/** The maker's folder inside the shared application-data folder. */
juce::File getSharedMakerFolder();

} // namespace platform
