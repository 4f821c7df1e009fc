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
        vq_test::pumpUntil ([&] { return made->sessionJoined.load(); });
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
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27722", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
