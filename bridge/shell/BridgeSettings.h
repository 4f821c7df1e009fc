#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The bridge's settings file "VANTORQUELL.settings" in the user's maker
    folder, where the plug-in's files are too (JUCE's own Linux default
    would put it in ~/.config), and the diagnostics folder beside it. */
namespace BridgeSettings
{

/** The options the file is opened with every time. */
juce::PropertiesFile::Options getPreferencesOptions();

juce::File getSettingsFile();

/** "Diagnostics", the settings file's sibling. */
juce::File getDiagnosticsFolder();

/** The file, opened for one use; closing it writes a changed value at once. */
std::unique_ptr<juce::PropertiesFile> open();

/** The stored room as it is, 1 when none is stored or the file cannot be read. */
int readRoom();

/** Stores the room; the file is written before this returns. */
void storeRoom (int room);

} // namespace BridgeSettings
