// Opening and closing the plug-in editor with OpenGL off (construction, first
// layout, one paint into a 1216 x 704 image, destruction; goal: under 50 ms),
// and the route switch's 250 ms tick with nothing changed (goal: under 0.05 ms).
// Opens sockets and windows' worth of components: run it through
// scripts/private-net under a virtual display.

#include "MessageThreadMain.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/shell/RouteSwitch.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Roots
{
    vq_test::TemporaryFolder temp{"klom-bench"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
};

/** One instance for the whole run, its session established, OpenGL off and
    the first-use tour done. */
PluginProcessor& instance()
{
    static Roots roots;
    static std::unique_ptr<PluginProcessor> processor = []
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> made (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        vq_test::pumpUntil ([&] { return made->sessionReady.load(); });
        auto settings = Settings::load();
        settings->tree.setProperty ("enableOpenGL", false, nullptr);
        settings->tree.setProperty ("onboardingCompleted", true, nullptr);
        return made;
    }();
    return *processor;
}

void BM_EditorOpenPaintClose (benchmark::State& state)
{
    auto& processor = instance();
    juce::Image image (juce::Image::ARGB, 1216, 704, true);

    for (auto _ : state)
    {
        auto editor = std::make_unique<PluginEditor> (processor);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        editor.reset();
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
BENCHMARK (BM_EditorOpenPaintClose)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_RouteSwitchIdleTick (benchmark::State& state)
{
    RouteSwitch routeSwitch (instance());
    routeSwitch.stopTimer();

    for (auto _ : state)
        routeSwitch.timerCallback();
}
BENCHMARK (BM_RouteSwitchIdleTick)->Unit (benchmark::kMicrosecond);

// The display level with four live look-and-feels (the editor's and three
// more), alternating 2.0 and 0.5; beside it the framework doing the same writes
// on four plain look-and-feels: a colour scheme and 43 colours each. Goal: at
// most 1.5 times the bare writes.
void BM_displayLevel (benchmark::State& state)
{
    auto& processor = instance();
    PluginEditor editor (processor);
    klomui::KlomLookAndFeel second, third, fourth;
    auto level = 2.0f;

    for (auto _ : state)
    {
        editor.setDisplayLevel (level);
        level = level == 2.0f ? 0.5f : 2.0f;
    }

    editor.setDisplayLevel (1.0f);
}
BENCHMARK (BM_displayLevel)->Unit (benchmark::kMicrosecond);

void BM_displayLevelBareWrites (benchmark::State& state)
{
    std::array<juce::LookAndFeel_V4, 4> looks;
    std::array<juce::Colour, 2> colours{juce::Colour (0xFF3E3E40), juce::Colour (0xFF030304)};
    size_t which = 0;

    for (auto _ : state)
    {
        const auto c = colours[which];
        which ^= 1;

        for (auto& look : looks)
        {
            look.setColourScheme ({c, c, c, c, c, c, c, c, c});

            for (int id = 0; id < 43; ++id)
                look.setColour (0x1000100 + id, c);
        }
    }
}
BENCHMARK (BM_displayLevelBareWrites)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27722", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
