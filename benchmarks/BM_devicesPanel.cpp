// The DEVICES screen's refresh, which its 33 ms timer runs every 15th tick for
// the panel's whole life, with 20 known devices (5 of them live) and nothing
// changed, beside the processor's known-device listing alone for the same
// devices. Goal: the refresh costs at most 1.5 times the listing.
// Opens sockets: run it through scripts/private-net under a virtual display.

#include "EditorInstance.h"
#include "MessageThreadMain.h"

#include "plugin/editor/library/DevicesPanel.h"
#include "plugin/editor/playfield/ViewportOverlay.h"
#include "plugin/model/IDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int knownCount = 20;
constexpr int liveCount = 5;

/** The run's instance with 20 remembered devices, relayed or not. */
PluginProcessor& instance()
{
    static auto& processor = []() -> PluginProcessor&
    {
        auto& made = vq_bench::editorInstance();
        const juce::ScopedLock sl (made.knownDevicesLock);
        made.knownDevices.removeAllChildren (nullptr);

        for (int i = 0; i < knownCount; ++i)
        {
            juce::ValueTree node (klom::IDs::KNOWN_DEVICE);
            node.setProperty (klom::IDs::peerUuid, juce::Uuid().toDashedString(), nullptr);
            node.setProperty (vq_touchfield::IDs::name, "Device " + juce::String (i), nullptr);

            if (i % 3 == 0)
                node.setProperty (klom::IDs::via, "VANTORQUELL on studio", nullptr);

            made.knownDevices.appendChild (node, nullptr);
        }

        return made;
    }();
    return processor;
}

/** The listing with the first five marked live, as the peer table would. */
std::vector<PluginProcessor::DeviceInfo> listing()
{
    auto devices = instance().rememberKnownDevice();

    for (int i = 0; i < liveCount && i < (int)devices.size(); ++i)
        devices[(size_t)i].connected = true;

    return devices;
}

void BM_RememberKnownDevices (benchmark::State& state)
{
    instance();

    for (auto _ : state)
        benchmark::DoNotOptimize (listing());
}
BENCHMARK (BM_RememberKnownDevices)->Unit (benchmark::kMicrosecond);

void BM_DevicesPanelIdleRefresh (benchmark::State& state)
{
    auto& processor = instance();
    vq_touchfield::TouchField field (processor);
    ViewportOverlay overlay (processor, field);
    DevicesPanel::Sources sources;
    sources.devices = listing;
    DevicesPanel panel (processor, overlay, sources);
    panel.setBounds (0, 0, 300, 700);
    panel.open = true;
    panel.changeKey.clear();
    panel.refresh();
    const auto rebuilds = panel.rebuildCount;

    for (auto _ : state)
        panel.refresh();

    if (panel.rebuildCount != rebuilds)
        state.SkipWithError ("the rows were rebuilt with nothing changed");
}
BENCHMARK (BM_DevicesPanelIdleRefresh)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27722", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
