/*
 * Tests the audition voice, which previews a sound file or a whole instrument, and the offline
 * render of the kit engines. The first test measures level and fades in the samples that come out
 * of processBlock; the next two mostly look at the atomics and the queue that startAudition and
 * stopAudition write to. The last one puts an engine on a further bus and checks that
 * renderOffline folds it into the first pair, and only once the audio path has stopped.
 */
#include "plugin/engine/EngineHarness.h"
#include "plugin/model/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/ConstantWav.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
using klom_test::InstanceRoots;
namespace TF = vq_touchfield::IDs;

// Expected lengths are counted in samples at this rate: 1 ms is 48 samples and 15 ms is 720.
constexpr double rate = 48000.0;
constexpr int block = 256;

using klom_test::writeConstant;

// Gives every test a freshly prepared processor. If the ASSERT in SetUp fails, the test body is
// not run, so the bodies may use the pointer unchecked.
struct Audition : ::testing::Test
{
    void SetUp() override
    {
        processor = klom_test::createInstance();
        ASSERT_NE (processor, nullptr);
        // prepareToPlay() alone does not store the rate and block size in a JUCE processor, so
        // they are set first, as a host wrapper does.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    /** Host blocks rendered through the live path; channel 0 concatenated. */
    std::vector<float> play (int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
            // A new AudioBuffer holds undefined samples, so it is cleared before the processor
            // sees it.
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    }

    // Compares absolute values strictly against the level and returns an index into the whole
    // vector, not relative to from; -1 means nothing was found.
    static int firstAbove (const std::vector<float>& v, float level, int from = 0)
    {
        for (int i = from; i < (int)v.size(); ++i)
            if (std::abs (v[(size_t)i]) > level)
                return i;
        return -1;
    }

    // Declared before the processor and therefore destroyed after it.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor;
};
} // namespace

// The file holds a constant 0.5, so the output directly traces the gain: 6 dB down gives a held
// level of about 0.25.
TEST_F (Audition, AFileIsPlayedOnNoteZeroSixDecibelsDownWithShortFades)
{
    const auto file = writeConstant (roots.temp / "tone.wav", 0.5f);
    processor->makeAuditionSound (file.getFullPathName());
    EXPECT_TRUE (processor->auditionLoaded.load());
    EXPECT_TRUE (processor->auditionFileLoaded);
    EXPECT_EQ (processor->auditionDefaultGrid.load(), 0);

    processor->startAudition (0, 0);
    const auto on = play (20);
    const float full = 0.5f * juce::Decibels::decibelsToGain (-6.0f);
    // Fades are timed from the first sample that sounds, so a delay before the onset does not
    // matter.
    const int onset = firstAbove (on, 1.0e-6f);
    ASSERT_GE (onset, 0);
    // 1 ms in: about 48 samples from the first sound to the held level.
    const int reached = firstAbove (on, full * 0.98f, onset);
    ASSERT_GE (reached, 0);
    EXPECT_NEAR (reached - onset, 48, 8);
    EXPECT_NEAR (on.back(), full, 0.01f);

    // A second audition cuts the first: one voice, never two summed.
    processor->startAudition (0, 0);
    const auto again = play (20);
    // Two summed voices would reach about 0.5, far above this limit of about 0.26.
    EXPECT_LT (*std::max_element (again.begin(), again.end()), full * 1.05f);

    // 15 ms out after the stop.
    processor->stopAudition();
    const auto off = play (20);
    // Searches the reversed signal, so the result is the distance from the end. Of 5120 samples, a
    // distance of 4000 puts the last sound at index 1119.
    const int fallStart = firstAbove (std::vector<float> (off.rbegin(), off.rend()), 1.0e-4f);
    ASSERT_GE (fallStart, 0);
    const int lastSound = (int)off.size() - 1 - fallStart;
    const int fallFrom = [&]
    {
        for (int i = 0; i < (int)off.size(); ++i)
            if (off[(size_t)i] < full * 0.98f)
                return i;
        return -1;
    }();
    ASSERT_GE (fallFrom, 0);
    // 15 ms are 720 samples. The tolerance covers the two thresholds, which cut off the very start
    // and end of the fade.
    EXPECT_NEAR (lastSound - fallFrom, 720, 100);
    EXPECT_EQ (off.back(), 0.0f);

    // A missing file or a folder clears the audition.
    for (const auto& path :
         {juce::String(), (roots.temp / "missing.wav").getFullPathName(), roots.temp.folder.getFullPathName()})
    {
        processor->makeAuditionSound (path);
        EXPECT_FALSE (processor->auditionLoaded.load()) << path;
        EXPECT_FALSE (processor->auditionFileLoaded) << path;
    }
}

// The surface speed changes the grid that startAudition() stores for a note; the result is read
// from that note's own slot.
TEST_F (Audition, GridsFollowTheSurfaceSpeed)
{
    auto plugin = klom_test::ownPlugin (*processor);
    struct Case
    {
        int speed;
        bool forcedOff;
        int grid, expected;
    };
    // Speed 1 doubles the grid and -1 halves it: 16 becomes 32 or 8. Halving 3 gives 2, and 60
    // stops at 96 instead of 120. Zero stays zero, and any negative grid becomes -1, even with
    // quantizing forced off, which turns 16 into 0.
    const Case cases[] = {
        {1, false, 16, 32}, {-1, false, 16, 8}, {-1, false, 3, 2}, {1, false, 60, 96}, {0, false, 12, 12},
        {1, false, 0, 0},   {1, false, -5, -1}, {1, true, 16, 0},  {1, true, -2, -1},
    };
    for (const auto& c : cases)
    {
        plugin.setProperty (klom::IDs::quantizeSpeed, c.speed, nullptr);
        plugin.setProperty (klom::IDs::quantizeForceOff, c.forcedOff, nullptr);
        processor->startAudition (40, c.grid);
        EXPECT_EQ (processor->auditionNoteGrid[40].load(), c.expected) << c.speed << " " << c.grid;
    }

    // Notes outside 0..127 are ignored.
    const auto queued = processor->auditionQueue.size_approx();
    // The nearest values outside the range on both sides. The size is compared with the one
    // before, not with zero, because nothing empties the queue in this test.
    processor->startAudition (128, 0);
    processor->startAudition (-1, 0);
    EXPECT_EQ (processor->auditionQueue.size_approx(), queued);
}

TEST_F (Audition, AnInstrumentIsAuditionedWithItsGridAndMacrosAndNotStopped)
{
    const auto sample = writeConstant (roots.temp / "inst.wav", 0.5f);
    auto plugin = klom_test::ownPlugin (*processor);
    plugin.setProperty (klom::IDs::quantizeSpeed, -1, nullptr);

    juce::ValueTree sourceTree (TF::SOUND_SOURCE, {{TF::id, "inst_1"}, {klom::IDs::quantizeGrid, 8}});
    sourceTree.appendChild (vq_test::kitOf ({vq_test::flatSound (sample)}), nullptr);
    juce::ValueTree pipeline (TF::PIPELINE);
    pipeline.appendChild (sourceTree, nullptr);
    juce::ValueTree group (TF::GROUP);
    group.appendChild (pipeline, nullptr);
    juce::ValueTree instrument (klom::IDs::KLOM_INSTRUMENT, {{klom::IDs::version, 1}});
    instrument.appendChild (group, nullptr);
    const auto file = roots.temp / "One.instrument.xml";
    ASSERT_TRUE (file.replaceWithText (instrument.toXmlString()));

    // A plain file is loaded first, so the checks below show that the instrument takes its place
    // and resets auditionFileLoaded.
    processor->makeAuditionSound (sample.getFullPathName());
    processor->loadAuditionSampler (file);
    EXPECT_TRUE (processor->auditionLoaded.load());
    EXPECT_FALSE (processor->auditionFileLoaded);
    EXPECT_EQ (processor->auditionDefaultGrid.load(), 4); // 8 halved by the negative speed

    // No blocks are rendered here, so the queue is emptied by hand. Whatever is in it after
    // stopAudition() must then come from that call, and for an instrument there must be nothing.
    while (processor->auditionQueue.size_approx() > 0)
    {
        juce::MidiMessage dropped;
        processor->auditionQueue.try_dequeue (dropped);
    }
    processor->stopAudition();
    EXPECT_EQ (processor->auditionQueue.size_approx(), 0u);

    // Files without a playable kit clear the audition.
    const auto noKit = roots.temp / "Empty.instrument.xml";
    noKit.replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><GROUP/></KLOM_INSTRUMENT>");
    // A kit outside any group is no instrument either.
    const auto noGroup = roots.temp / "Loose.instrument.xml";
    juce::ValueTree loose (klom::IDs::KLOM_INSTRUMENT, {{klom::IDs::version, 1}});
    loose.appendChild (pipeline.createCopy(), nullptr);
    ASSERT_TRUE (noGroup.replaceWithText (loose.toXmlString()));

    for (const auto& bad : {noKit, noGroup, roots.temp / "missing.instrument.xml", sample})
    {
        // Loads the good instrument again before every bad file; otherwise the flag would already
        // be false and the check would prove nothing.
        processor->loadAuditionSampler (file);
        ASSERT_TRUE (processor->auditionLoaded.load());
        processor->loadAuditionSampler (bad);
        EXPECT_FALSE (processor->auditionLoaded.load()) << bad.getFullPathName();
    }
}

TEST_F (Audition, OfflineRenderGivesTheFirstPairAndWaitsForTheAudioPathToStop)
{
    // Five stereo output buses, as a host that enables them all.
    processor->enableAllBuses();
    processor->prepareToPlay (rate, block);
    // Five stereo buses make ten channels, with the third pair at channels 4 and 5.
    ASSERT_EQ (processor->getTotalNumOutputChannels(), 10);

    // A kit engine on the third bus, playing a constant 0.5 on note 60.
    auto created = std::make_unique<KlomSamplerEngine> (*processor);
    created->prepareToPlay (rate, block);
    created->loadKit (vq_test::kitOf ({vq_test::flatSound (writeConstant (roots.temp / "c.wav", 0.5f))}), {});
    created->busIndex = 2;
    // Taken before the move below; it stays valid because the map then owns the same engine.
    auto* engine = created.get();
    {
        const std::lock_guard lock (processor->enginesLock);
        processor->engines["1"] = std::move (created);
    }
    engine->handleNoteOn (vq_test::noteOn (60));

    juce::AudioBuffer<float> stereo (2, block);
    juce::MidiBuffer midi;

    // While the audio path runs: nothing rendered, the buffer cleared.
    stereo.applyGain (0.0f);
    // Filled with ones, so a silent buffer afterwards proves that renderOffline() cleared it.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (c), 1.0f, block);
    processor->renderOffline (stereo, midi);
    EXPECT_EQ (stereo.getMagnitude (0, block), 0.0f);

    // Both flags are lowered to stand for an audio path that has stopped; from here on the render
    // is expected to deliver sound.
    processor->audioEnabled = false;
    processor->audioActive = false;

    for (int b = 0; b < 4; ++b)
    {
        stereo.clear();
        processor->renderOffline (stereo, midi);
    }
    // The engine sits on the third bus, yet it is heard in the first pair at its full 0.5.
    EXPECT_NEAR (stereo.getSample (0, block - 1), 0.5f, 0.01f);
    EXPECT_NEAR (stereo.getSample (1, block - 1), 0.5f, 0.01f);
    EXPECT_FALSE (processor->mainBusOnly.load());

    // A full-width buffer: also into the first pair, nothing on the third bus.
    juce::AudioBuffer<float> full (10, block);
    full.clear();
    processor->renderOffline (full, midi);
    EXPECT_NEAR (full.getSample (0, block - 1), 0.5f, 0.01f);
    // Channel 4 is the left side of the engine's own bus; it stays silent even though the buffer
    // has room for it.
    EXPECT_EQ (full.getMagnitude (4, 0, block), 0.0f);
}
