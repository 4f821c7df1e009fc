/*
 * Opens the settings file anew for each read and store and keeps no values between calls, so a
 * read sees what is on disk.
 */
#include "bridge/shell/BridgeSettings.h"

#include "platform/ApplicationData.h"

namespace BridgeSettings
{

namespace
{
    const juce::Identifier roomKey ("room");
}

juce::PropertiesFile::Options getPreferencesOptions()
{
    juce::PropertiesFile::Options options;
    // open() passes the file explicitly, so these names don't decide where it lies.
    options.applicationName = "VANTORQUELL";
    options.filenameSuffix = "settings";
    options.folderName = "VANTORQUELL";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // The delay before a change is saved by timer; storeRoom doesn't wait for it, as it calls
    // saveIfNeeded.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File getSettingsFile() { return platform::getUserMakerFolder().getChildFile ("VANTORQUELL.settings"); }

juce::File getDiagnosticsFolder() { return getSettingsFile().getSiblingFile ("Diagnostics"); }

std::unique_ptr<juce::PropertiesFile> open()
{
    return std::make_unique<juce::PropertiesFile> (getSettingsFile(), getPreferencesOptions());
}

// The 1 stands in only for a missing value; a stored number is returned without a range check.
int readRoom() { return open()->getIntValue (roomKey, 1); }

void storeRoom (int room)
{
    auto file = open();
    file->setValue (roomKey, room);
    file->saveIfNeeded();
}

} // namespace BridgeSettings
