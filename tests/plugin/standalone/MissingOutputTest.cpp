#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <cstdlib>

/* The standalone instrument on a computer without an audio output device
   says so: in the editor's footer and in its diagnostics log, where the test
   reads it. */

namespace
{
/** True when the framework finds an output device here to play through. */
bool machineHasAnOutput()
{
    juce::AudioDeviceManager devices;
    devices.initialiseWithDefaultDevices (0, 2);
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
}
} // namespace

TEST (StandaloneOutput, WithoutAnOutputDeviceItSaysItCannotBeHeard)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    if (machineHasAnOutput())
        GTEST_SKIP() << "this computer has an audio output device";

    vq_test::TemporaryFolder home;
    const vq_test::ScopedEnvironment homeFolder ("HOME", home.folder.getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment shared ("XDG_DATA_DIRS", (home / "shared").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment port ("VQ_NETWORKING_BROADCAST_PORT", "27851");

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray{KLOM_STANDALONE_PROGRAM}, 0));

    const auto logs = (home / "data").getChildFile ("VANTORQUELL/KLOM/Diagnostics");
    const auto said = [&]
    {
        for (const auto& file : logs.findChildFiles (juce::File::findFiles, false, "*.log"))
            if (file.loadFileAsString().contains ("  StandaloneApplication: No audio output device: KLOM can't be "
                                                  "heard. Pick one under Options, Audio/MIDI Settings."))
                return true;

        return false;
    };

    EXPECT_TRUE (vq_test::pumpUntil (said, 60000)) << "in " << logs.getFullPathName();
    program.kill();
}
