#include "plugin/editor/presets/PresetSavePrompt.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/prompts/Modal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

/* One character typed into the preset save prompt with 5000 listed presets: the
   prompt's answer to the new name (the matches and the OVERWRITE test), beside
   a bare loop of containsIgnoreCase over the same names with one existsAsFile.
   The typed names alternate between "Zebra Ki" and "Zebra Kit": only the last
   listed preset matches, so both walk every name. */

namespace
{
constexpr int listed = 5000;

struct PromptController : public PresetUiController
{
    using PresetUiController::PresetUiController;
    juce::ValueTree currentPresetState() override { return juce::ValueTree ("KLOM"); }
    void applyPreset (const juce::ValueTree&) override {}
};

const char* const words[]{"Deep", "Kick", "Snare", "Hat", "Bass", "Chord", "Vox", "Perc", "Tom", "Clap"};

juce::String listedName (int i)
{
    return juce::String (words[i % 10]) + " " + words[(i / 10) % 10] + " " + juce::String (i).paddedLeft ('0', 4);
}

struct PromptScene
{
    PromptScene()
    {
        root =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bm-save-prompt", "");
        const auto user = root.getChildFile ("User Presets");
        user.createDirectory();
        controller = std::make_unique<PromptController> (user, root.getChildFile ("Factory Presets"));

        // Listed as a scan lists them; one of them is on disk, so the name
        // typed last turns the button into OVERWRITE.
        for (int i = 0; i < listed - 1; ++i)
            controller->presets.add (
                {(i % 2 == 0 ? user : controller->factoryFolder).getChildFile (listedName (i) + ".preset"), {}});

        const auto last = user.getChildFile ("Zebra Kit.preset");
        last.replaceWithText ("<KLOM/>");
        controller->presets.add ({last, {}});

        for (const auto& entry : controller->presets)
            names.add (entry.file.getFileNameWithoutExtension());

        window.setSize (1216, 704);
        window.addChildComponent (modal);
        window.addAndMakeVisible (anchor);
        klom::showPresetSavePrompt (anchor, *controller);
    }

    ~PromptScene()
    {
        modal.close (false);
        root.deleteRecursively();
    }

    juce::File root;
    std::unique_ptr<PromptController> controller;
    juce::StringArray names;
    juce::Component window;
    klomui::Modal modal;
    juce::Component anchor;
};

/** Made on first use, gone before the framework shuts down. */
std::unique_ptr<PromptScene>& sceneHolder()
{
    static std::unique_ptr<PromptScene> made;
    return made;
}

PromptScene& scene()
{
    if (sceneHolder() == nullptr)
        sceneHolder() = std::make_unique<PromptScene>();

    return *sceneHolder();
}

const juce::String typed[]{"Zebra Ki", "Zebra Kit"};

void BM_saveNameChanged (benchmark::State& state)
{
    auto& s = scene();
    auto& onTextChange = s.modal.options.onTextChange;
    int n = 0;

    for (auto _ : state)
        onTextChange (typed[n++ & 1]);

    state.counters["matches"] =
        (double)dynamic_cast<klom::PresetSaveExtras&> (*s.modal.options.content).matches.names.size();
    state.counters["overwrite"] = s.modal.confirmButton.getButtonText() == "OVERWRITE" ? 1.0 : 0.0;
}

void BM_bareContainsLoop (benchmark::State& state)
{
    auto& s = scene();
    const auto user = s.controller->userFolder;
    int n = 0;

    for (auto _ : state)
    {
        const auto& text = typed[n++ & 1];
        int found = 0;

        for (const auto& name : s.names)
            found += name.containsIgnoreCase (text) ? 1 : 0;

        benchmark::DoNotOptimize (found);
        benchmark::DoNotOptimize (user.getChildFile (text + ".preset").existsAsFile());
    }
}
} // namespace

BENCHMARK (BM_saveNameChanged)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_bareContainsLoop)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sceneHolder().reset();
    return 0;
}
