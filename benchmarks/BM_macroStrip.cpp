// One tick of the macro strip's live poll while it shows and nothing moved
// (8 macros with 4 mappings each, the list shown, the instrument's engine
// installed), beside a plain loop making the same 8 look-ups of the engine's
// macro values through the processor and comparing each with the last value.
//
// Goal: the tick at most 1.5 times the loop. For comparison only, the same
// tick of the strip on an instrument page with a selected pad, where each
// tick also checks what the strip highlights for that pad.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "plugin/editor/instrument_page/InstrumentPage.h"
#include "plugin/editor/instrument_page/MacroStrip.h"
#include "plugin/editor/instrument_page/MacroTints.h"
#include "plugin/model/macros/Macros.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
const juce::String benchId{"bench_macros"};

/** An instrument of 4 sounds whose 8 macros each drive 4 parameters, and an engine under its id. */
struct Instrument
{
    Instrument()
    {
        auto& processor = vq_bench::editorInstance();
        source = juce::ValueTree ("SOUND_SOURCE");
        source.setProperty ("id", benchId, nullptr);
        juce::ValueTree kit ("KIT");

        for (int i = 0; i < 4; ++i)
            kit.appendChild (juce::ValueTree ("SOUND", {{"soundId", i + 1}, {"minNote", i}, {"maxNote", i}}), nullptr);

        source.appendChild (kit, nullptr);
        const char* keys[] = {"gainDecay", "filterCutoff", "pitchFinetune", "gainAttack"};

        for (int n = 1; n <= 8; ++n)
            for (int s = 0; s < 4; ++s)
                klom::macros::mapParameter (source, n, {s + 1, keys[(n + s) % 4]}, nullptr, 0.5f);

        auto engine = std::make_unique<KlomSamplerEngine> (processor);

        for (int n = 1; n <= 8; ++n)
            engine->setMacro (n, 0.1f * (float)n);

        const std::scoped_lock hold (processor.enginesLock);
        processor.engines[benchId] = std::move (engine);
    }

    ~Instrument()
    {
        auto& processor = vq_bench::editorInstance();
        const std::scoped_lock hold (processor.enginesLock);
        processor.engines.erase (benchId);
    }

    juce::ValueTree source;
};

Instrument& instrument()
{
    static Instrument made;
    return made;
}

void BM_MacroStripPollTick (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    MacroStrip strip (processor);
    strip.livePoll.stopTimer();
    strip.liveValue = [&processor, &strip] (int n)
    { return klom::macro_tints::liveValue (processor, strip.source, n); };
    strip.liveValues = [&processor, &strip] { return klom::macro_tints::liveValues (processor, strip.source); };
    strip.setInstrument (instrument().source, juce::Colours::orange);
    strip.setListShown (true);
    strip.setBounds (0, 0, 600, 600);
    strip.addToDesktop (0);
    strip.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    strip.pollLiveValues(); // takes the engine's values once

    for (auto _ : state)
        strip.pollLiveValues();

    strip.removeFromDesktop();
}
BENCHMARK (BM_MacroStripPollTick);

void BM_MacroStripPollTickOnPage (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    auto source = instrument().source;

    // A pad whose Touch plays the first sound and whose Left Edge the second.
    juce::ValueTree group ("GROUP", {{"groupId", 1}});
    juce::ValueTree pad ("PAD", {{"widgetId", 1}});
    const char* gestures[] = {"TOUCH", "LEFT"};

    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree gesture (gestures[i]);
        gesture.appendChild (juce::ValueTree ("NOTE", {{"note", i}, {"layer", 0}}), nullptr);
        pad.appendChild (gesture, nullptr);
    }

    group.appendChild (pad, nullptr);
    juce::ValueTree pipeline ("PIPELINE", {{"pipelineId", 1}});
    pipeline.appendChild (source, nullptr);
    group.appendChild (pipeline, nullptr);

    {
        InstrumentPage page (processor);
        page.macroStrip.livePoll.stopTimer();
        page.setInstrument (source, group, juce::Colours::orange);
        page.setSelectedPad (1);
        page.macroStrip.setListShown (true);
        page.setBounds (0, 0, 600, 1000);
        page.addToDesktop (0);
        page.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        page.macroStrip.pollLiveValues();

        for (auto _ : state)
            page.macroStrip.pollLiveValues();

        page.removeFromDesktop();
    }

    pipeline.removeChild (source, nullptr);
}
BENCHMARK (BM_MacroStripPollTickOnPage);

void BM_MacroLookUpLoop (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    instrument();
    std::array<float, 8> last{};
    int changes = 0;

    for (auto _ : state)
    {
        for (int n = 1; n <= 8; ++n)
        {
            float v = 0.0f;
            {
                const std::scoped_lock hold (processor.enginesLock);

                if (const auto engine = processor.engines.find (benchId); engine != processor.engines.end())
                    v = engine->second->liveMacroValues[(size_t)n - 1].load (std::memory_order_relaxed);
            }

            if (std::abs (v - last[(size_t)n - 1]) >= 0.0001f)
            {
                last[(size_t)n - 1] = v;
                ++changes;
            }
        }

        benchmark::DoNotOptimize (changes);
    }
}
BENCHMARK (BM_MacroLookUpLoop);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
