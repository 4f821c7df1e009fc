#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

namespace
{
/** The loaded instance keeps its files in roots of its own. */
struct TemporaryDataRoots
{
    vq_test::TemporaryFolder temp{"klom-hosting"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
};

juce::File bundle()
{
    // <bundle>/Contents/x86_64-linux/KLOM.so
    return juce::File (KLOM_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::PluginDescription> describe (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());

    if (found.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found[0]);
}
} // namespace

TEST (PluginHosting, HostSeesTheInstrumentAsDescribed)
{
    TemporaryDataRoots roots;
    juce::VST3PluginFormat format;
    const auto description = describe (format);
    ASSERT_NE (description, nullptr) << bundle().getFullPathName();

    EXPECT_EQ (description->name, "KLOM");
    EXPECT_EQ (description->manufacturerName, "VANTORQUELL");
    EXPECT_EQ (description->version, "1.0.1");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->category, "Instrument|Synth");
    EXPECT_EQ (description->numInputChannels, 0);
}

TEST (PluginHosting, LoadsWithFiveStereoOutputBusesAndRendersABlock)
{
    TemporaryDataRoots roots;
    juce::VST3PluginFormat format;
    const auto description = describe (format);
    ASSERT_NE (description, nullptr);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;

    const juce::StringArray expectedNames{"1-2", "3-4", "5-6", "7-8", "9-10"};
    ASSERT_EQ (instance->getBusCount (false), expectedNames.size());
    EXPECT_EQ (instance->getBusCount (true), 0);

    for (int i = 0; i < expectedNames.size(); ++i)
    {
        const auto* bus = instance->getBus (false, i);
        EXPECT_EQ (bus->getName(), expectedNames[i]);
        EXPECT_EQ (bus->getLastEnabledLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ (bus->isEnabled(), i == 0) << expectedNames[i];
    }

    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 0);
    instance->processBlock (buffer, midi);
    instance->releaseResources();

    EXPECT_EQ (buffer.getNumSamples(), 256);
}
