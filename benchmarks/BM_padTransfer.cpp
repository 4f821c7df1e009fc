// Moving a pad that plays four sounds between two instruments of a map of 64
// instruments (the copies of its sounds, its notes renumbered, its axis
// wiring stripped, the empty-instrument check), in one undo transaction,
// undone between rounds; beside the same tree changes made by hand with
// juce::ValueTree calls on a juce::UndoManager. Goal: at most 2 times the
// hand-made changes.
// Opens the plug-in's sockets and an editor's components: run it through
// scripts/private-net under a virtual display.

#include "EditorInstance.h"

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"

#include "plugin/processor/MapBuilder.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
namespace S = klom::SoundIDs;
namespace TF = vq_touchfield::IDs;

constexpr int instruments = 64;
constexpr int movedPad = 5000;

/** The run's editor over a map of 64 instruments, each with four sounds and
    two pads that both play them (Touch two layers, Left and Right Edge one
    each), so that a move leaves the source's sounds in place. */
struct TransferMap
{
    TransferMap()
    {
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        editor = std::make_unique<PluginEditor> (processor);
        plugin = klom_test::ownPlugin (processor);

        for (int i = plugin.getNumChildren(); --i >= 0;)
            if (plugin.getChild (i).hasType (TF::GROUP))
                plugin.removeChild (i, nullptr);

        for (int i = 0; i < instruments; ++i)
        {
            klom_test::GroupBuilder builder ("inst_" + juce::String (i), i + 1);

            for (int note = 0; note < 4; ++note)
                builder.sound ("/bench/" + juce::String (i) + "_" + juce::String (note) + ".wav", note);

            const int first = i == 0 ? movedPad : 100 + i * 2;
            builder.pad (first, 0, {0, 1}).pad (first, 1, {2}).pad (first, 2, {3});
            builder.pad (first + 1, 0, {0, 1}).pad (first + 1, 1, {2}).pad (first + 1, 2, {3});
            groups.push_back (builder.build());
            plugin.appendChild (groups.back(), nullptr);
        }

        processor.undoManager.clearUndoHistory();
    }

    PluginProcessor& processor = vq_bench::editorInstance();
    std::unique_ptr<PluginEditor> editor;
    juce::ValueTree plugin;
    std::vector<juce::ValueTree> groups;
};

/** Made on first use; the editor goes before the framework shuts down. */
std::unique_ptr<TransferMap> sharedMap;

TransferMap& transferMap()
{
    if (sharedMap == nullptr)
        sharedMap = std::make_unique<TransferMap>();

    return *sharedMap;
}

void undoRound (benchmark::State& state, juce::UndoManager& undo)
{
    state.PauseTiming();
    undo.undo();
    undo.clearUndoHistory();
    state.ResumeTiming();
}

void BM_transferPad (benchmark::State& state)
{
    auto& map = transferMap();
    auto& inspector = map.editor->mainLayer.inspector;
    auto& undo = map.processor.undoManager;

    for (auto _ : state)
    {
        int newId = movedPad;
        undo.beginNewTransaction ("Move a pad to another instrument");
        const auto moved = inspector.transferPad ("inst_0", movedPad, "inst_63", &newId);
        inspector.removeInstrumentIfEmpty ("inst_0");
        benchmark::DoNotOptimize (moved);
        undo.beginNewTransaction();

        if (!moved)
        {
            state.SkipWithError ("the pad did not move");
            break;
        }

        undoRound (state, undo);
    }
}
BENCHMARK (BM_transferPad)->Unit (benchmark::kMicrosecond);

/** The anchor: the same tree changes by hand. */
void BM_transferPadByHand (benchmark::State& state)
{
    auto& map = transferMap();
    auto& undo = map.processor.undoManager;
    auto source = map.groups.front();
    auto target = map.groups.back();
    auto sourceKit = klom_test::kitIn (source);
    auto targetKit = klom_test::kitIn (target);

    for (auto _ : state)
    {
        undo.beginNewTransaction ("By hand");
        auto pad = source.getChildWithProperty (TF::widgetId, movedPad);

        if (!pad.isValid())
        {
            state.SkipWithError ("no pad to move");
            break;
        }

        auto copy = pad.createCopy();
        std::map<int, int> notes;

        for (const auto& sound : sourceKit)
        {
            auto added = sound.createCopy();
            const int note = 4 + (int)notes.size();
            notes[(int)sound[S::minNote]] = note;
            added.setProperty (S::soundId, note + 1, nullptr);
            added.setProperty (S::minNote, note, nullptr);
            added.setProperty (S::maxNote, note, nullptr);
            added.setProperty (S::playbackRootNote, note, nullptr);
            targetKit.appendChild (added, &undo);
        }

        std::function<void (juce::ValueTree)> rewrite = [&] (juce::ValueTree node)
        {
            if (node.hasType (TF::NOTE))
                node.setProperty (TF::note, notes[(int)node[TF::note]], nullptr);

            for (auto child : node)
                rewrite (child);
        };
        rewrite (copy);
        copy.setProperty (TF::widgetId, 9000, nullptr);
        source.removeChild (pad, &undo);
        target.addChild (copy, 0, &undo);
        undo.beginNewTransaction();
        undoRound (state, undo);
    }
}
BENCHMARK (BM_transferPadByHand)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27722", 0);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedMap.reset();
    return 0;
}
