// The choke rows of a full instrument beside a plain walk that only gathers
// every pad's gesture notes: matching notes to sounds must not cost a scan
// of the kit per note.

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadRows.h"
#include "vq_touchfield/IDs.h"

#include <benchmark/benchmark.h>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
namespace pge = klom::pad_gesture_edit;

constexpr int sounds = 128;
constexpr int pads = 24;

/** 128 sounds on notes 0..127 and 24 pads with all nine gestures on, two layers each. */
struct FullInstrument
{
    juce::ValueTree plugin{TF::PLUGIN};
    juce::ValueTree group{TF::GROUP, {{TF::groupId, 1}}};
    juce::ValueTree kit{S::KIT};

    FullInstrument()
    {
        plugin.appendChild (group, nullptr);

        for (int i = 0; i < sounds; ++i)
            kit.appendChild (juce::ValueTree (S::SOUND, {{S::soundId, i + 1}, {S::minNote, i}, {S::maxNote, i}}),
                             nullptr);

        for (int p = 0; p < pads; ++p)
        {
            juce::ValueTree pad (TF::PAD, {{TF::widgetId, p + 1}});
            group.appendChild (pad, nullptr);

            for (int g = 0; g < pge::gestures::count; ++g)
            {
                const int first = (p * pge::gestures::count + g) * 2;
                pge::ensureGesture (pad, plugin, g, true, {first % sounds}, nullptr);
                pge::addLayerNote (pad, g, (first + 1) % sounds, nullptr);
            }
        }
    }
};

void BM_padRows (benchmark::State& state)
{
    const FullInstrument instrument;

    for (auto _ : state)
        benchmark::DoNotOptimize (klom::cuts::padRows (instrument.group, instrument.kit));
}

void BM_gestureNotesWalk (benchmark::State& state)
{
    const FullInstrument instrument;

    for (auto _ : state)
    {
        std::vector<std::vector<int>> notes;

        for (const auto& pad : instrument.group)
        {
            if (!pad.hasType (TF::PAD))
                continue;

            auto& padNotes = notes.emplace_back();

            for (int g = 0; g < pge::gestures::count; ++g)
                for (const auto note : pge::gestureNotes (pad, g))
                    padNotes.push_back (note);
        }

        benchmark::DoNotOptimize (notes);
    }
}
} // namespace

BENCHMARK (BM_gestureNotesWalk);
BENCHMARK (BM_padRows);

BENCHMARK_MAIN();
