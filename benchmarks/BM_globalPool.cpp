// The inspector's pool rebuild when nothing changed (sample prefetch,
// fingerprint, repaint) on a map of 32 instruments of 8 pads each, beside a
// plain walk of the same PLUGIN tree that reads every property once.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "SampleFolder.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
/** Eight short sample files, written once for the run. */
const juce::File& sampleFolder()
{
    static const auto folder = vq_bench::writeSampleFolder ("klom-bench-pool", 8);
    return folder;
}

juce::ValueTree poolMap()
{
    juce::String xml = "<PLUGIN pluginId=\"0\">";
    int widget = 1;

    for (int i = 0; i < 32; ++i)
    {
        xml << "<GROUP zOrder=\"" << i << "\">";

        for (int p = 0; p < 8; ++p, ++widget)
        {
            const auto note = (widget % 120) + 1;
            xml << "<PAD widgetId=\"" << widget << "\" padName=\"pad " << p << "\" x=\"0.1\" y=\"0.2\" width=\"0.15\">"
                << "<TOUCH note=\"" << note << "\" ccx=\"" << (p + 1) << "\"><NOTE note=\"" << note << "\"/>"
                << "<ACTION><SEND on=\"ccx\" message=\"set-sampler-macro\"><ARG value=\"2\"/></SEND></ACTION></TOUCH>"
                << "<LEFT note=\"" << note << "\"><NOTE note=\"" << note << "\"/></LEFT></PAD>";
        }

        xml << "<PIPELINE><SOUND_SOURCE id=\"inst" << i << "\" name=\"Kick " << i << "\" type=\"Kick\">"
            << "<MACROS><MACRO id=\"2\"><MAPPING parameter=\"gain\"/></MACRO></MACROS><KIT>";

        for (int s = 0; s < 8; ++s)
            xml << "<SOUND soundId=\"" << s << "\" minNote=\"" << s << "\" maxNote=\"" << s << "\" samplePath=\""
                << sampleFolder().getChildFile ("sample" + juce::String (s) + ".wav").getFullPathName() << "\"/>";

        xml << "</KIT></SOUND_SOURCE></PIPELINE></GROUP>";
    }

    xml << "</PLUGIN>";
    return juce::ValueTree::fromXml (xml);
}

/** The editor's inspector over the pool map, its tree built once and the peaks stored. */
struct PoolPanel
{
    PoolPanel()
        : editor (vq_bench::editorInstance())
        , panel (editor.mainLayer.inspector)
        , map (poolMap())
    {
        panel.stopTimer();
        panel.ownPluginNode = [m = map] { return m; };
        editor.mainLayer.editOverlay.ownPluginNode = [m = map] { return m; };
        panel.poolSignature.clear();
        panel.rebuildGlobalPool();

        // The peaks of the eight files are computed and stored before timing starts.
        for (int i = 0; i < 40; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    }

    ~PoolPanel() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    PluginEditor editor;
    InspectorPanel& panel;
    juce::ValueTree map;
};

void BM_rebuildGlobalPoolUnchanged (benchmark::State& state)
{
    PoolPanel pool;
    const auto built = pool.panel.poolTreeBuilds;

    for (auto _ : state)
        pool.panel.rebuildGlobalPool();

    if (pool.panel.poolTreeBuilds != built)
        state.SkipWithError ("the tree was rebuilt");
}
BENCHMARK (BM_rebuildGlobalPoolUnchanged)->Unit (benchmark::kMicrosecond);

/** Where the time goes: the sample prefetch and the fingerprint alone. */
void BM_poolPrefetchOnly (benchmark::State& state)
{
    PoolPanel pool;

    for (auto _ : state)
        pool.panel.prefetchMapSamples();
}
BENCHMARK (BM_poolPrefetchOnly)->Unit (benchmark::kMicrosecond);

void BM_poolFingerprintOnly (benchmark::State& state)
{
    PoolPanel pool;

    for (auto _ : state)
        benchmark::DoNotOptimize (pool.panel.poolFingerprint());
}
BENCHMARK (BM_poolFingerprintOnly)->Unit (benchmark::kMicrosecond);

/** The floor: every node of the same tree visited and every property read once. */
void BM_plainWalkOfThePool (benchmark::State& state)
{
    const auto map = poolMap();

    std::function<void (const juce::ValueTree&, juce::int64&)> walk =
        [&walk] (const juce::ValueTree& node, juce::int64& sum)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
            sum += node.getProperty (node.getPropertyName (i)).toString().length();

        for (const auto& child : node)
            walk (child, sum);
    };

    for (auto _ : state)
    {
        juce::int64 sum = 0;
        walk (map, sum);
        benchmark::DoNotOptimize (sum);
    }
}
BENCHMARK (BM_plainWalkOfThePool)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
