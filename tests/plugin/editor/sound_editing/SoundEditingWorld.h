#pragma once

#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/processor/InstanceRoots.h"

namespace sound_editing_test
{
inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};

/** Writes a 16-bit WAV of the given length, rate and channels holding a
    slow ramp, so that its peaks are not all zero. */
inline void writeWav (const juce::File& file, juce::int64 frames, double rate, int channels = 1)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)channels, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    juce::AudioBuffer<float> block (channels, 65536);

    for (juce::int64 done = 0; done < frames;)
    {
        const auto count = (int)std::min<juce::int64> (65536, frames - done);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                block.setSample (c, i, (float)((done + i) % 1000) / 1000.0f * 0.5f);

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, count));
        done += count;
    }
}

/** One instance on fresh roots, a detached SOUND and a folder for samples. */
struct SoundEditingWorld : public ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        sound.setProperty ("soundId", 1, nullptr);
        instance->undoManager.clearUndoHistory();
    }

    void TearDown() override { instance.reset(); }

    juce::UndoManager& undo() { return instance->undoManager; }

    /** The names of the undo steps, newest first. */
    juce::StringArray undoNames()
    {
        juce::StringArray names = undo().getUndoDescriptions();
        return names;
    }

    juce::File samples() const { return roots.temp.folder.getChildFile ("samples"); }

    /** Puts an engine among the instance's as "voices", playing the file on
        note 40, and returns it for the test to play. */
    KlomSamplerEngine& installVoiceEngine (vq_test::EngineSession& session, const juce::File& file)
    {
        auto engine = std::make_unique<KlomSamplerEngine> (session);
        engine->prepareToPlay (48000, 512);
        engine->loadKit (vq_test::kitOf ({vq_test::flatSound (file, 40, 40)}), {});
        auto& playing = *engine;
        const std::scoped_lock hold (instance->enginesLock);
        instance->engines["voices"] = std::move (engine);
        return playing;
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::ValueTree sound{"SOUND"};
};
} // namespace sound_editing_test
