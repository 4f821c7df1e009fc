#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

// The factory drums as a DAW plays them: the built VST3 bundle loaded through
// JUCE's hosting, a fresh user whose session fills with the onboarding lesson
// from the factory content of this build, and drum notes as short as drum
// parts hold them. A one-shot drum plays its whole hit whatever the note's length.

// A named namespace: the suite is built as one unit with its neighbours.
namespace lesson_drums_test
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File bundle()
{
    // <bundle>/Contents/x86_64-linux/KLOM.so
    return juce::File (KLOM_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File factoryRoot()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {}))
        .getChildFile ("share/VANTORQUELL/KLOM");
}

/** The notes of the lesson's pads' Touch gestures, in the lesson's order. */
std::vector<int> lessonNotes()
{
    const auto lesson = juce::ValueTree::fromXml (
        juce::String::createStringFromData (BinaryData::onboardingLesson_xml, BinaryData::onboardingLesson_xmlSize));
    std::vector<int> notes;

    for (const auto& child : lesson)
        if (child.hasType ("GROUP"))
            notes.push_back (child.getChildWithName ("PAD").getChildWithName ("TOUCH")["note"]);

    return notes;
}

/** The level, in dB, of the samples of channels 1-2 from `from` on. */
double levelOf (const juce::AudioBuffer<float>& buffer, int from = 0)
{
    double sum = 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            sum += (double)buffer.getSample (c, i) * buffer.getSample (c, i);

    return 10.0 * std::log10 (sum / (2.0 * std::max (1, buffer.getNumSamples() - from)) + 1.0e-20);
}

constexpr double quiet = -80.0;

/** The RMS, in dB, of channels 1-2 over the 0.8 s from a note-on at sample 100
    of a block, with its note-off `noteLength` samples later (or none), after
    half a second of silence that lets an earlier note end. The lesson's
    pipelines move a note-on to the next sixteenth of the instance's own clock
    (at most 125 ms): the window holds the whole hit wherever it falls. None
    when the hit did not sound there: a load of the session map that a block
    met carries that block's notes past it (later by the blocks the load
    lasted), and a host rendering as fast as this one can play many blocks
    while one load runs. */
std::optional<double> rmsOfNote (juce::AudioPluginInstance& instance, int note, std::optional<int> noteLength)
{
    juce::AudioBuffer<float> buffer (instance.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    const int silentBlocks = (int)(0.5 * rate / blockSize);
    const int measuredBlocks = (int)(0.8 * rate / blockSize);
    const int latestOnsetBlock = (int)(0.2 * rate / blockSize);
    constexpr int onAt = 100;
    double sum = 0.0;
    std::optional<int> onsetBlock;
    bool quietBefore = false, quietAfter = false;

    for (int b = 0; b < silentBlocks + measuredBlocks; ++b)
    {
        buffer.clear();
        midi.clear();
        const int start = (b - silentBlocks) * blockSize;

        if (b == silentBlocks)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), onAt);

        if (noteLength && onAt + *noteLength >= start && onAt + *noteLength < start + blockSize)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), onAt + *noteLength - start);

        instance.processBlock (buffer, midi);

        if (b == silentBlocks - 1)
            quietBefore = levelOf (buffer) < quiet;

        if (b == silentBlocks)
        {
            const juce::AudioBuffer<float> lead (buffer.getArrayOfWritePointers(), 2, onAt);
            quietBefore = quietBefore && levelOf (lead) < quiet;
        }

        if (b >= silentBlocks)
        {
            if (!onsetBlock && levelOf (buffer) > quiet)
                onsetBlock = b - silentBlocks;

            if (b == silentBlocks + measuredBlocks - 1)
            {
                quietAfter = levelOf (buffer) < quiet;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    sum += (double)buffer.getSample (c, i) * buffer.getSample (c, i);
        }
    }

    if (!quietBefore || !onsetBlock || *onsetBlock > latestOnsetBlock || !quietAfter)
        return std::nullopt;

    return 10.0 * std::log10 (sum / (2.0 * measuredBlocks * blockSize) + 1.0e-20);
}

/** rmsOfNote of the first of a few tries in which the hit sounded where its
    note was sent; none when no try did. */
std::optional<double> measuredRmsOfNote (juce::AudioPluginInstance& instance, int note, std::optional<int> noteLength)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (const auto rms = rmsOfNote (instance, note, noteLength))
            return rms;

    return std::nullopt;
}

TEST (LessonDrumsHosting, EachLessonDrumPlaysItsWholeHitFromANoteOfAnyLength)
{
    ASSERT_TRUE (factoryRoot().getChildFile ("Factory Presets/WELCOME.preset").existsAsFile())
        << "the build makes the factory content; none at " << factoryRoot().getFullPathName();

    vq_test::TemporaryFolder temp{"klom-lesson-drums"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{
        "XDG_DATA_DIRS", factoryRoot().getParentDirectory().getParentDirectory().getFullPathName().toRawUTF8()};

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    // The loop renders far faster than real time, as a host's export does,
    // and says so as such a host does: notes that meet a load of the session
    // map then wait for it and play on their samples.
    instance->setNonRealtime (true);
    instance->prepareToPlay (rate, blockSize);

    const auto notes = lessonNotes();
    ASSERT_EQ (notes.size(), 4u);

    // The lesson arrives a few seconds after the load, when the instance is
    // alone, and its sounds' samples load one by one after it: every drum is
    // heard before any is measured.
    bool playing = false;

    for (const auto started = juce::Time::getMillisecondCounter();
         !playing && juce::Time::getMillisecondCounter() - started < 60000;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        playing = std::all_of (notes.begin(), notes.end(),
                               [&] (int note)
                               { return rmsOfNote (*instance, note, std::nullopt).value_or (-100.0) > -60.0; });
    }

    ASSERT_TRUE (playing);

    // 0.1 ms, 2 ms and 10 ms, as a DAW's drum parts hold their notes.
    for (const auto note : notes)
    {
        const auto whole = measuredRmsOfNote (*instance, note, std::nullopt);
        ASSERT_TRUE (whole.has_value()) << "note " << note << " never sounded where it was sent";
        EXPECT_GT (*whole, -40.0) << "note " << note;

        for (const int length : {5, 96, 480})
        {
            const auto held = measuredRmsOfNote (*instance, note, length);
            ASSERT_TRUE (held.has_value()) << "note " << note << " held " << length << " samples never sounded";
            EXPECT_NEAR (*held, *whole, 0.1) << "note " << note << " held " << length << " samples";
        }
    }

    instance->releaseResources();
}

TEST (LessonDrumsHosting, TheWelcomePresetsDrumsAreOneShotsHeldPastTheirSamples)
{
    const auto xml = juce::parseXML (factoryRoot().getChildFile ("Factory Presets/WELCOME.preset"));
    ASSERT_NE (xml, nullptr);
    const auto preset = juce::ValueTree::fromXml (*xml);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int sounds = 0;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
    {
        if (node.hasType ("SOUND"))
        {
            ++sounds;
            const auto path = node["samplePath"].toString();
            SCOPED_TRACE (path);
            ASSERT_TRUE (path.startsWith ("FACTORY_LIB/"));
            const auto sample = factoryRoot()
                                    .getChildFile ("Factory Samples")
                                    .getChildFile (path.fromFirstOccurrenceOf ("/", false, false));
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sample));
            ASSERT_NE (reader, nullptr);

            EXPECT_TRUE ((bool)node["gainEnvTrigger"]) << "one-shot";
            EXPECT_GT ((double)node["gainHold"], 1000.0 * (double)reader->lengthInSamples / reader->sampleRate);
        }

        for (const auto& child : node)
            visit (child);
    };

    visit (preset);
    EXPECT_EQ (sounds, 4);
}
} // namespace lesson_drums_test
