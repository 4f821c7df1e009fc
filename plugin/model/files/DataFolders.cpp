/*
 * Builds the data folder paths from the user root and the shared root, creating folders on the
 * way. Nothing is cached, so each call touches the disk.
 */
#include "plugin/model/files/DataFolders.h"

#include "platform/ApplicationData.h"
#include "plugin/model/FixedNames.h"

namespace klom
{
namespace
{
    juce::File ensuredWhenMissing (const juce::File& folder)
    {
        // exists() is also true for a plain file, which is then returned as it is; a caller that
        // needs a folder has to test isDirectory().
        if (!folder.exists())
            folder.createDirectory();

        return folder;
    }
} // namespace

juce::File userDataFolder() { return ensuredWhenMissing (platform::getUserMakerFolder().getChildFile (productName)); }

juce::File sharedDataFolder()
{
    return ensuredWhenMissing (platform::getSharedMakerFolder().getChildFile (productName));
}

juce::File userInstrumentsFolder()
{
    const auto folder = userDataFolder().getChildFile ("User Instruments");

    // createDirectory refuses to replace a plain file of the same name.
    if (!folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File userPresetsFolder() { return ensuredWhenMissing (userDataFolder().getChildFile ("User Presets")); }

juce::File factoryInstrumentsFolder()
{
    return ensuredWhenMissing (sharedDataFolder().getChildFile ("Factory Instruments"));
}

// The folder itself is not created here, but userDataFolder() still tries to create the user root
// above it.
juce::File importedSamplesFolder() { return userDataFolder().getChildFile ("Imported Samples"); }

juce::File sessionSamplesFolder() { return userDataFolder().getChildFile ("Session Samples"); }

juce::File factorySamplesFolder() { return ensuredWhenMissing (sharedDataFolder().getChildFile ("Factory Samples")); }

juce::File factoryPresetsFolder() { return ensuredWhenMissing (sharedDataFolder().getChildFile ("Factory Presets")); }
} // namespace klom
