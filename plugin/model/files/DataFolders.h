#pragma once

#include <juce_core/juce_core.h>

/** Where the plug-in keeps its files: the user root (everything the user makes
    or imports) and the shared root (factory content), each the maker's folder
    of an application-data folder followed by "KLOM".

    Every accessor computes its path on each call and tries to create what is
    missing, so a folder deleted while the plug-in runs comes back on the next
    call. A folder that cannot be created is still returned; callers that need
    it check that it exists. */
namespace klom
{
juce::File userDataFolder();
juce::File sharedDataFolder();

/** user root / "User Instruments"; created when the path is not a folder (a
    plain file of that name is left alone). */
juce::File userInstrumentsFolder();

/** user root / "User Presets"; created when nothing exists at the path. */
juce::File userPresetsFolder();

/** user root / "Imported Samples", the user sample library. Not created:
    whoever writes into it creates it. */
juce::File importedSamplesFolder();

/** user root / "Session Samples", where embedded samples are written out. Not created. */
juce::File sessionSamplesFolder();

/** shared root / "Factory Samples"; created when nothing exists at the path. */
juce::File factorySamplesFolder();

/** shared root / "Factory Instruments"; created when nothing exists at the path. */
juce::File factoryInstrumentsFolder();

/** shared root / "Factory Presets"; created when nothing exists at the path. */
juce::File factoryPresetsFolder();
} // namespace klom
