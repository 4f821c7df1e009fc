// Sixteen WAV files dropped on the main page as one new instrument: the
// inspector's createFromDrop of their "sample-file:" description (reading the
// description, placing the instrument and selecting it on the playfield),
// beside the kit model's addSamplesAsInstrument called directly with the same
// files on the same playground. Each round is undone before the next. Goal:
// at most 1.2 times the direct call.
// Opens the plug-in's sockets and an editor's components: run it through
// scripts/private-net under a virtual display.

#include "EditorInstance.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"

#include "plugin/processor/MapBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int fileCount = 16;

/** The run's editor over a playground of eight instruments, and sixteen short WAV files. */
struct DropScene
{
    DropScene()
    {
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        editor = std::make_unique<PluginEditor> (processor);
        auto plugin = klom_test::ownPlugin (processor);

        for (int i = plugin.getNumChildren(); --i >= 0;)
            if (plugin.getChild (i).hasType (vq_touchfield::IDs::GROUP))
                plugin.removeChild (i, nullptr);

        for (int i = 0; i < 8; ++i)
            plugin.appendChild (klom_test::GroupBuilder ("inst_" + juce::String (i + 1), i + 1)
                                    .sound ("/bench/" + juce::String (i) + ".wav", 0)
                                    .pad (100 + i, 0, {0})
                                    .build(),
                                nullptr);

        for (int i = 0; i < fileCount; ++i)
            files.add (klom_test::writeToneWav (folder.folder.getChildFile ("drop_" + juce::String (i) + ".wav"), 0.5f,
                                                220.0, 4800));

        for (const auto& file : files)
            paths.add (file.getFullPathName());

        description = klom::drag::sampleFileDescription (files.begin(), files.size());
        processor.undoManager.clearUndoHistory();
    }

    PluginProcessor& processor = vq_bench::editorInstance();
    vq_test::TemporaryFolder folder{"klom-drop-bench"};
    std::unique_ptr<PluginEditor> editor;
    juce::Array<juce::File> files;
    juce::StringArray paths;
    juce::var description;
};

std::unique_ptr<DropScene> sharedScene;

DropScene& scene()
{
    if (sharedScene == nullptr)
        sharedScene = std::make_unique<DropScene>();

    return *sharedScene;
}

void undoRound (benchmark::State& state, juce::UndoManager& undo)
{
    state.PauseTiming();
    undo.undo();
    undo.clearUndoHistory();
    state.ResumeTiming();
}

void BM_createFromDrop (benchmark::State& state)
{
    auto& s = scene();
    auto& inspector = s.editor->mainLayer.inspector;

    for (auto _ : state)
    {
        s.processor.undoManager.beginNewTransaction ("New instrument");
        inspector.createFromDrop (s.description);
        s.processor.undoManager.beginNewTransaction();
        undoRound (state, s.processor.undoManager);
    }
}
BENCHMARK (BM_createFromDrop)->Unit (benchmark::kMillisecond);

/** The anchor: the kit model's call with the same files at the same point. */
void BM_addSamplesAsInstrument (benchmark::State& state)
{
    auto& s = scene();
    const auto centre = s.editor->mainLayer.touchField.mapView.getCentre();

    for (auto _ : state)
    {
        s.processor.undoManager.beginNewTransaction ("New instrument");
        const auto added = s.processor.addSamplesAsInstrument (s.paths, {centre.x, centre.y});
        benchmark::DoNotOptimize (added);
        s.processor.undoManager.beginNewTransaction();

        if (!added)
        {
            state.SkipWithError ("nothing was added");
            break;
        }

        undoRound (state, s.processor.undoManager);
    }
}
BENCHMARK (BM_addSamplesAsInstrument)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27723", 0);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedScene.reset();
    return 0;
}
