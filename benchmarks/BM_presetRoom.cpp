// The preset room's list over 500 user presets with every preview cached,
// beside listing the same folder with findChildFiles and sorting the names
// with compareNatural (goal: at most 1.5 times the plain listing).
// Opens sockets: run it through scripts/private-net.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "plugin/editor/presets/PresetRoom.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
constexpr int presetCount = 500;

/** The instance's user presets: 500 small files with a tempo. */
PluginProcessor& instanceWithPresets()
{
    auto& instance = vq_bench::editorInstance();
    static const bool written = [&]
    {
        instance.userFolder.createDirectory();

        for (int i = 0; i < presetCount; ++i)
            instance.userFolder.getChildFile ("Kit " + juce::String (i) + ".preset")
                .replaceWithText ("<KLOM><SURFACE bpm=\"" + juce::String (90 + i % 60) + "\"/></KLOM>");

        return true;
    }();
    juce::ignoreUnused (written);
    return instance;
}

void BM_PresetRoomRebuildList (benchmark::State& state)
{
    auto& instance = instanceWithPresets();
    PresetRoom room (instance);
    room.setSize (1400, 900);
    room.listSource = 1;
    room.rebuildList();

    for (const auto& entry : room.entries)
        room.presetInfo (entry.path);

    for (auto _ : state)
    {
        room.rebuildList();
        benchmark::DoNotOptimize (room.entries.data());
    }

    state.counters["rows"] = (double)room.entries.size();
}
BENCHMARK (BM_PresetRoomRebuildList)->Unit (benchmark::kMicrosecond);

void BM_PlainListingAndNaturalSort (benchmark::State& state)
{
    auto& instance = instanceWithPresets();

    for (auto _ : state)
    {
        auto files = instance.userFolder.findChildFiles (juce::File::findFiles, false, "*.preset");
        juce::StringArray names;

        for (const auto& file : files)
            names.add (file.getFileNameWithoutExtension());

        std::sort (names.begin(), names.end(),
                   [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b) < 0; });
        benchmark::DoNotOptimize (names.begin());
    }
}
BENCHMARK (BM_PlainListingAndNaturalSort)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27724", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
