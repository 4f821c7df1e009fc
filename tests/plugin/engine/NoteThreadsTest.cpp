#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/voice/KlomSamplerVoice.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/engine/SampleFiles.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace vq_test;

// Notes, chokes and macros arrive from other threads while the audio thread
// renders. The same test also runs in a ThreadSanitizer build (target
// klom_engine_tsan), which fails it on any data race.
TEST (SamplerEngineThreads, NotesFromOtherThreadsDuringRendering)
{
    SampleFolder samples;
    const auto file = samples.writeConstant ("c.wav", 2, 4800, 48000, 0.25f);

    EngineSession session;
    KlomSamplerEngine engine (session);
    engine.prepareToPlay (48000, 256);
    auto kit = kitOf ({flatSound (file, 36, 84)});
    kit.setProperty (klom::SoundIDs::numVoices, 8, nullptr);
    engine.loadKit (kit, {});

    constexpr int producers = 3;
    constexpr int notesEach = 400;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;

    for (int t = 0; t < producers; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int i = 0; i < notesEach; ++i)
                {
                    const int note = 36 + (t * 7 + i) % 48;
                    engine.handleNoteOn (noteOn (note));

                    if (i % 3 == 0)
                        engine.handleNoteOff (noteOff (note));

                    if (i % 50 == 0)
                        engine.handleChoke();

                    if (i % 20 == 0)
                        engine.handleSetSamplerMacro (1 + t, (float)(i % 10) / 10.0f);

                    std::this_thread::yield();
                }

                finished.fetch_add (1);
            });

    // A reader on its own thread, as the editor's timers read the meters.
    std::atomic<bool> rendering{true};
    std::atomic<int> glowNotes{0};
    std::thread reader (
        [&]
        {
            while (rendering.load())
            {
                int note = 0;

                while (engine.playedNotes.pop (note))
                    glowNotes.fetch_add (1);

                for (size_t k = 0; k < 128; ++k)
                    (void)engine.publishedNoteLevels[k].load (std::memory_order_relaxed);

                (void)engine.liveMacroValues[0].load (std::memory_order_relaxed);

                // The editor's views read the voices' published state so.
                for (const auto& glance : engine.glanceAtVoices())
                    (void)glance.voice->playhead.load (std::memory_order_relaxed);
                std::this_thread::yield();
            }
        });

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    bool allFinite = true;
    int blocks = 0;

    // Renders until every producer is done, then once more for the last notes.
    for (bool last = false; !last; ++blocks)
    {
        last = finished.load() == producers;
        block.clear();
        midi.clear();
        engine.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                allFinite = allFinite && std::isfinite (block.getSample (c, i));
    }

    for (auto& thread : threads)
        thread.join();

    rendering.store (false);
    reader.join();

    int note = 0;

    while (engine.playedNotes.pop (note))
        glowNotes.fetch_add (1);

    EXPECT_TRUE (allFinite);
    EXPECT_GT (blocks, 0);
    EXPECT_GT (glowNotes.load(), 0);
    EXPECT_LE (glowNotes.load(), producers * notesEach);
}
