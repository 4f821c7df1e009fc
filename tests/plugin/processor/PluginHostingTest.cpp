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
/** The plug-in's own state text inside the host's wrapping of it: the
    component's chunk, which the plug-in's wrapper may follow with its own data. */
juce::String pluginText (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock wrapped;
    instance.getStateInformation (wrapped);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int)wrapped.getSize());

    if (xml == nullptr)
        return {};

    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()), (int)chunk.getSize());
    return text.upToLastOccurrenceOf ("</KLOM>", true, false);
}

void setPluginText (juce::AudioPluginInstance& instance, const juce::String& text)
{
    juce::MemoryBlock chunk (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    instance.setStateInformation (wrapped.getData(), (int)wrapped.getSize());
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

TEST (PluginHosting, LatencySilenceAndStateThroughTheHost)
{
    TemporaryDataRoots roots;
    juce::VST3PluginFormat format;
    const auto description = describe (format);
    ASSERT_NE (description, nullptr);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;

    instance->prepareToPlay (48000.0, 256);

    // The host hears of the plug-in's latency through its message loop.
    for (int i = 0; i < 500 && instance->getLatencySamples() != 32; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (instance->getLatencySamples(), 32);

    // Without a kit the instance plays nothing, whatever MIDI it is given.
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + b, (juce::uint8)100), b * 10);
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << b;
    }

    const auto text = pluginText (*instance);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KLOM"))
        << text.substring (0, 60).replace ("\r", "CR").replace ("\n", "LF");

    const auto state = juce::ValueTree::fromXml (text);
    EXPECT_EQ (state["pluginVersion"].toString(), "1.0.1");
    EXPECT_TRUE (state.getChildWithName ("SYSTEMIC_PROCESSOR").isValid());
    EXPECT_TRUE (state.getChildWithName ("KNOWN_DEVICES").isValid());
    EXPECT_FALSE (state.getChildWithName ("EMBEDDED_SAMPLES").isValid());

    // A state carrying a sample: restored into the user root's "Session Samples".
    const juce::String key ("00112233445566778899aabbccddeeff/snare.flac");
    const juce::MemoryBlock bytes ("snare bytes", 11);
    const auto restored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM bpm=\"100\"><EMBEDDED_SAMPLES><SAMPLE key=\"" + key +
        "\" base64:data=\"" + bytes.toBase64Encoding() + "\"/></EMBEDDED_SAMPLES></KLOM>";
    setPluginText (*instance, restored);

    const auto file = (roots.temp / "home").getChildFile ("VANTORQUELL/KLOM/Session Samples").getChildFile (key);
    EXPECT_EQ (file.loadFileAsString(), "snare bytes") << file.getFullPathName();
    instance->releaseResources();
}
