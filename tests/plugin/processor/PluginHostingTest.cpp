#include <juce_audio_processors/juce_audio_processors.h>

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
    vq_test::pumpUntil ([&] { return instance->getLatencySamples() == 32; });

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

//==============================================================================
// End to end: the plug-in as a host loads it, with the factory content of this
// build. Each user root is one process of its own, as in a DAW on another
// computer: the plug-in keeps process-wide state (the sample folders among it)
// that a second root in the same process would not see. The test program runs
// itself as those processes (the disabled phase test below).

namespace
{
constexpr double renderRate = 48000.0;
constexpr int renderBlock = 512;

/** Where the phases keep what they hand to each other. */
juce::File workFolder() { return juce::File (juce::SystemStats::getEnvironmentVariable ("KLOM_E2E_WORK", {})); }

juce::File buildShare()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {})).getChildFile ("share");
}

/** The note of the first pad's Touch gesture in the built-in lesson. */
int firstLessonNote()
{
    const auto lesson = juce::ValueTree::fromXml (
        juce::String::createStringFromData (BinaryData::onboardingLesson_xml, BinaryData::onboardingLesson_xmlSize));
    return lesson.getChildWithName ("GROUP").getChildWithName ("PAD").getChildWithName ("TOUCH")["note"];
}

struct Render
{
    std::vector<double> channelRms;

    double rms (int first, int count) const
    {
        double sum = 0.0;

        for (int c = first; c < first + count && c < (int)channelRms.size(); ++c)
            sum += channelRms[(size_t)c] * channelRms[(size_t)c];

        return std::sqrt (sum / count);
    }
};

/** Plays the note once and renders 0.6 s after a second of silence that lets
    anything still sounding end. */
Render playNote (juce::AudioPluginInstance& instance, int note)
{
    const int channels = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, renderBlock);
    juce::MidiBuffer midi;
    const int silentBlocks = (int)(1.0 * renderRate / renderBlock);
    const int measuredBlocks = (int)(0.6 * renderRate / renderBlock);
    std::vector<double> sums ((size_t)channels, 0.0);

    for (int b = 0; b < silentBlocks + measuredBlocks; ++b)
    {
        buffer.clear();
        midi.clear();

        if (b == silentBlocks)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0);

        if (b == silentBlocks + measuredBlocks / 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        instance.processBlock (buffer, midi);

        if (b >= silentBlocks)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < renderBlock; ++i)
                    sums[(size_t)c] += (double)buffer.getSample (c, i) * buffer.getSample (c, i);
    }

    Render result;

    for (auto sum : sums)
        result.channelRms.push_back (std::sqrt (sum / (measuredBlocks * renderBlock)));

    return result;
}

bool audible (const Render& render) { return render.rms (0, (int)render.channelRms.size()) > 1.0e-3; }

struct HostedInstance
{
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    explicit HostedInstance (bool secondBusToo = false)
    {
        const auto description = describe (format);

        if (description == nullptr)
            return;

        juce::String error;
        instance = format.createInstanceFromDescription (*description, renderRate, renderBlock, error);

        if (instance == nullptr)
            return;

        if (secondBusToo)
        {
            auto layout = instance->getBusesLayout();
            layout.outputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            instance->setBusesLayout (layout);
        }

        instance->prepareToPlay (renderRate, renderBlock);
    }

    ~HostedInstance()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    /** Pumps the message loop between tries until the note sounds; the last try. */
    Render playWhenReady (int note, int timeoutMs = 30000)
    {
        Render render;

        for (const auto start = juce::Time::getMillisecondCounter();
             juce::Time::getMillisecondCounter() - start < (juce::uint32)timeoutMs;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            render = playNote (*instance, note);

            if (audible (render))
                return render;
        }

        return render;
    }
};

void writeText (const juce::String& name, const juce::String& text)
{
    workFolder().getChildFile (name).replaceWithText (text);
}

juce::String readText (const juce::String& name) { return workFolder().getChildFile (name).loadFileAsString(); }

void writeRms (const juce::String& name, const Render& render)
{
    juce::StringArray values;

    for (auto value : render.channelRms)
        values.add (juce::String (value, 12));

    writeText (name, values.joinIntoString (" "));
}

Render readRms (const juce::String& name)
{
    Render render;

    for (const auto& value : juce::StringArray::fromTokens (readText (name), " ", ""))
        render.channelRms.push_back (value.getDoubleValue());

    return render;
}

/** The state text with one property of the first element of a type changed. */
juce::String withProperty (const juce::String& stateText, const juce::Identifier& type,
                           const juce::Identifier& property, const juce::var& value)
{
    auto state = juce::ValueTree::fromXml (stateText);
    std::function<bool (juce::ValueTree)> find = [&] (juce::ValueTree node)
    {
        if (node.hasType (type))
        {
            node.setProperty (property, value, nullptr);
            return true;
        }

        for (auto child : node)
            if (find (child))
                return true;

        return false;
    };
    find (state);
    return state.toXmlString();
}

/** Runs the phase in a process of its own with its own user root. */
void runPhase (const juce::String& phase, const juce::File& userRoot)
{
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", userRoot.getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment which{"KLOM_E2E_PHASE", phase.toRawUTF8()};

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (
        child.start (juce::StringArray{self, "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=PluginHostingPhase.DISABLED_RunsAsAPartOfTheEndToEndTest"}));
    const auto output = child.readAllProcessOutput();
    // Its output ended, so it is ending: the limit only guards against a hang.
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << phase << "\n" << output;
}
} // namespace

TEST (PluginHostingPhase, DISABLED_RunsAsAPartOfTheEndToEndTest)
{
    const auto phase = juce::SystemStats::getEnvironmentVariable ("KLOM_E2E_PHASE", {});
    const int note = firstLessonNote();

    if (phase == "fresh")
    {
        // A new instance fills its new session with the lesson and plays it on "1-2".
        HostedInstance hosted;
        ASSERT_NE (hosted.instance, nullptr);
        const auto render = hosted.playWhenReady (note);
        ASSERT_TRUE (audible (render));
        writeRms ("fresh.rms", render);
        writeText ("fresh.state", pluginText (*hosted.instance));
    }
    else if (phase == "restore")
    {
        const auto saved = readText ("fresh.state");

        {
            HostedInstance hosted;
            ASSERT_NE (hosted.instance, nullptr);
            setPluginText (*hosted.instance, saved);
            writeRms ("restored.rms", hosted.playWhenReady (note));
        }

        // Saved at once after the restore, before the session took it in.
        juce::String savedAtOnce;

        {
            HostedInstance hosted;
            ASSERT_NE (hosted.instance, nullptr);
            setPluginText (*hosted.instance, saved);
            savedAtOnce = pluginText (*hosted.instance);
            writeText ("savedAtOnce.state", savedAtOnce);
        }

        {
            HostedInstance hosted;
            ASSERT_NE (hosted.instance, nullptr);
            setPluginText (*hosted.instance, savedAtOnce);
            writeRms ("savedAtOnce.rms", hosted.playWhenReady (note));
        }

        // The lesson's first instrument on bus "3-4", which the host enabled.
        {
            HostedInstance hosted (true);
            ASSERT_NE (hosted.instance, nullptr);
            ASSERT_EQ (hosted.instance->getTotalNumOutputChannels(), 4);
            setPluginText (*hosted.instance, withProperty (saved, "SOUND_SOURCE", "outputBus", 1));
            writeRms ("secondBus.rms", hosted.playWhenReady (note));
        }

        // Its sound repointed to a file outside the libraries.
        {
            HostedInstance hosted;
            ASSERT_NE (hosted.instance, nullptr);
            const auto outside = workFolder().getChildFile ("outside/kick copy.wav");
            setPluginText (*hosted.instance, withProperty (saved, "SOUND", "samplePath", outside.getFullPathName()));
            writeRms ("outside.rms", hosted.playWhenReady (note));

            // Saved once the restored state is the live one, which embeds the outside file.
            juce::String text;
            vq_test::pumpUntil (
                [&]
                {
                    text = pluginText (*hosted.instance);
                    return juce::ValueTree::fromXml (text).getChildWithName ("EMBEDDED_SAMPLES").getNumChildren() > 0;
                });

            writeText ("outside.state", text);
        }
    }
    else if (phase == "elsewhere")
    {
        HostedInstance hosted;
        ASSERT_NE (hosted.instance, nullptr);
        setPluginText (*hosted.instance, readText ("outside.state"));
        writeRms ("elsewhere.rms", hosted.playWhenReady (note));
    }
    else
    {
        FAIL() << "no such phase: " << phase;
    }
}

TEST (PluginHosting, FreshInstancePlaysItsLessonAndItsSavedStateSoundsTheSameElsewhere)
{
    const auto share = buildShare();

    ASSERT_TRUE (share.getChildFile ("VANTORQUELL/KLOM/Factory Presets/WELCOME.preset").existsAsFile())
        << "the build makes the factory content; none at " << share.getFullPathName();

    vq_test::TemporaryFolder temp{"klom-end-to-end"};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", share.getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment work{"KLOM_E2E_WORK", temp.folder.getFullPathName().toRawUTF8()};

    const auto outside = temp.folder.getChildFile ("outside/kick copy.wav");
    outside.getParentDirectory().createDirectory();
    ASSERT_TRUE (share.getChildFile ("VANTORQUELL/KLOM/Factory Samples/Lesson Kit/kick.wav").copyFileTo (outside));

    runPhase ("fresh", temp / "rootA");
    const auto fresh = readRms ("fresh.rms");
    ASSERT_EQ (fresh.channelRms.size(), 2u);
    EXPECT_GT (fresh.rms (0, 2), 0.01);

    const auto savedState = juce::ValueTree::fromXml (readText ("fresh.state"));
    EXPECT_TRUE (savedState.getChildWithName ("SYSTEMIC_PROCESSOR").isValid());

    runPhase ("restore", temp / "rootB");

    // Saved before the session had taken the restored state in: the same text,
    // not the empty map of a session that has not started yet.
    EXPECT_EQ (readText ("savedAtOnce.state"), readText ("fresh.state"));

    for (const auto* name : {"restored.rms", "savedAtOnce.rms"})
    {
        const auto render = readRms (name);
        ASSERT_EQ (render.channelRms.size(), 2u) << name;
        EXPECT_NEAR (render.rms (0, 2), fresh.rms (0, 2), 0.01 * fresh.rms (0, 2)) << name;
    }

    // Only channels 2 and 3 carry it.
    const auto secondBus = readRms ("secondBus.rms");
    ASSERT_EQ (secondBus.channelRms.size(), 4u);
    EXPECT_EQ (secondBus.rms (0, 2), 0.0);
    EXPECT_NEAR (secondBus.rms (2, 2), fresh.rms (0, 2), 0.01 * fresh.rms (0, 2));

    // The outside file is embedded in the saved state; with it gone, another
    // computer (a fresh user root) plays the embedded copy from "Session Samples".
    const auto outsideRender = readRms ("outside.rms");
    EXPECT_GT (outsideRender.rms (0, 2), 0.01);
    const auto outsideState = juce::ValueTree::fromXml (readText ("outside.state"));
    const auto embedded = outsideState.getChildWithName ("EMBEDDED_SAMPLES");
    ASSERT_EQ (embedded.getNumChildren(), 1);
    const auto key = embedded.getChild (0)["key"].toString();
    ASSERT_TRUE (outside.deleteFile());

    runPhase ("elsewhere", temp / "rootC");
    const auto elsewhere = readRms ("elsewhere.rms");
    EXPECT_NEAR (elsewhere.rms (0, 2), outsideRender.rms (0, 2), 0.01 * outsideRender.rms (0, 2));
    EXPECT_TRUE ((temp / "rootC").getChildFile ("VANTORQUELL/KLOM/Session Samples").getChildFile (key).existsAsFile());
}

// The host's whole round with the editor open the while: the lesson played,
// the state saved and restored into a new instance twenty times, each closed
// again. Built with the sanitizers (scripts/test-sanitized) it is the check
// that the plug-in leaves a host's process clean.
TEST (PluginHosting, PlaysTheLessonWithItsEditorOpenAndRestoresItTwentyTimes)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    const auto share = buildShare();
    ASSERT_TRUE (share.getChildFile ("VANTORQUELL/KLOM/Factory Presets/WELCOME.preset").existsAsFile())
        << "the build makes the factory content; none at " << share.getFullPathName();

    vq_test::TemporaryFolder temp{"klom-hosted-rounds"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", share.getFullPathName().toRawUTF8()};
    const int note = firstLessonNote();

    /** The host's window for the instance's editor, on the desktop as a host shows it. */
    const auto openEditor = [] (juce::AudioPluginInstance& instance)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        return editor;
    };

    // One more instance, loaded the while: a host whose session holds the
    // plug-in keeps its module loaded, as here between the rounds.
    HostedInstance resident;
    ASSERT_NE (resident.instance, nullptr);

    juce::MemoryBlock saved;

    {
        HostedInstance hosted;
        ASSERT_NE (hosted.instance, nullptr);
        auto editor = openEditor (*hosted.instance);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (audible (hosted.playWhenReady (note))) << "the lesson of a new instance";
        hosted.instance->getStateInformation (saved);
    }

    ASSERT_GT (saved.getSize(), 0u);

    for (int round = 1; round <= 20; ++round)
    {
        HostedInstance hosted;
        ASSERT_NE (hosted.instance, nullptr) << round;
        auto editor = openEditor (*hosted.instance);
        ASSERT_NE (editor, nullptr) << round;
        hosted.instance->setStateInformation (saved.getData(), (int)saved.getSize());
        EXPECT_TRUE (audible (hosted.playWhenReady (note))) << "restored " << round;
    }
}
