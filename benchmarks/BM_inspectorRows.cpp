// The inspector's tree built anew and painted once: 16 instruments of 8 open
// pads, each pad with a sampled Touch, Left and Right Edge column, the peaks
// already cached. Beside it, a plain component that fills and outlines as
// many rounded rectangles and draws as many texts as the tree has nodes.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "SampleFolder.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/look/Type.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int instruments = 16;
constexpr int padsEach = 8;
constexpr int viewWidth = 700;
/** Tall enough for every row of the tree (16 x 8 pad rows of 79 px and the instruments' heads). */
constexpr int viewHeight = 11000;

const juce::File& sampleFolder()
{
    static const auto folder = vq_bench::writeSampleFolder ("klom-bench-rows", 3);
    return folder;
}

juce::ValueTree rowsMap()
{
    juce::String xml = "<PLUGIN pluginId=\"0\">";
    int widget = 1;

    for (int i = 0; i < instruments; ++i)
    {
        xml << "<GROUP zOrder=\"" << i << "\">";

        for (int p = 0; p < padsEach; ++p, ++widget)
            xml << "<PAD widgetId=\"" << widget << "\" x=\"" << (0.05 * p)
                << "\" y=\"0.2\" width=\"0.04\" height=\"0.04\">"
                << "<TOUCH note=\"" << (widget % 120) << "\"><NOTE note=\"0\"/></TOUCH>"
                << "<LEFT note=\"" << (widget % 120) << "\"><NOTE note=\"1\"/></LEFT>"
                << "<RIGHT note=\"" << (widget % 120) << "\"><NOTE note=\"2\"/></RIGHT></PAD>";

        xml << "<PIPELINE><SOUND_SOURCE id=\"inst" << i << "\" name=\"Kick " << i << "\" type=\"kick\"><KIT>";

        for (int s = 0; s < 3; ++s)
            xml << "<SOUND soundId=\"" << s << "\" minNote=\"" << s << "\" maxNote=\"" << s << "\" samplePath=\""
                << sampleFolder().getChildFile ("sample" + juce::String (s) + ".wav").getFullPathName() << "\"/>";

        xml << "</KIT></SOUND_SOURCE></PIPELINE></GROUP>";
    }

    xml << "</PLUGIN>";
    return juce::ValueTree::fromXml (xml);
}

int countNodes (const std::vector<BlockNode>& nodes)
{
    int n = 0;

    for (const auto& node : nodes)
        n += 1 + countNodes (node.children);

    return n;
}

/** The editor's inspector over the map with every pad unfolded and the peaks stored. */
struct RowsPanel
{
    RowsPanel()
        : editor (vq_bench::editorInstance())
        , panel (editor.mainLayer.inspector)
        , map (rowsMap())
    {
        panel.stopTimer();
        panel.ownPluginNode = [m = map] { return m; };
        editor.mainLayer.editOverlay.ownPluginNode = [m = map] { return m; };

        for (int w = 1; w <= instruments * padsEach; ++w)
            panel.unfoldedPads.insert (w);

        panel.poolSignature.clear();
        panel.rebuildGlobalPool();
        panel.blockRows.setSize (viewWidth, viewHeight);
        paintOnce();

        // The peaks of the three files are computed and stored before timing starts.
        for (int i = 0; i < 40; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    }

    ~RowsPanel() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    void paintOnce()
    {
        juce::Graphics g (image);
        panel.blockRows.paint (g);
    }

    PluginEditor editor;
    InspectorPanel& panel;
    juce::ValueTree map;
    juce::Image image{juce::Image::ARGB, viewWidth, viewHeight, true};
};

void BM_inspectorRowsRebuildAndPaint (benchmark::State& state)
{
    RowsPanel rows;

    for (auto _ : state)
    {
        rows.panel.poolSignature.clear();
        rows.panel.rebuildGlobalPool();
        rows.paintOnce();
        benchmark::DoNotOptimize (rows.image.getPixelAt (300, 40));
    }

    state.counters["nodes"] = countNodes (rows.panel.blockRows.blocks);
}
BENCHMARK (BM_inspectorRowsRebuildAndPaint)->Unit (benchmark::kMillisecond);

/** Where the time goes: the rebuild alone, and the paint alone. */
void BM_inspectorRowsRebuildOnly (benchmark::State& state)
{
    RowsPanel rows;

    for (auto _ : state)
    {
        rows.panel.poolSignature.clear();
        rows.panel.rebuildGlobalPool();
    }
}
BENCHMARK (BM_inspectorRowsRebuildOnly)->Unit (benchmark::kMillisecond);

void BM_inspectorRowsPaintOnly (benchmark::State& state)
{
    RowsPanel rows;

    for (auto _ : state)
    {
        rows.paintOnce();
        benchmark::DoNotOptimize (rows.image.getPixelAt (300, 40));
    }
}
BENCHMARK (BM_inspectorRowsPaintOnly)->Unit (benchmark::kMillisecond);

/** The anchor: as many filled and outlined rounded rectangles and texts as the tree has nodes. */
class PlainNodes : public juce::Component
{
public:
    explicit PlainNodes (int n)
        : count (n)
    {
    }

    void paint (juce::Graphics& g) override
    {
        const int columns = viewWidth / 76;

        for (int i = 0; i < count; ++i)
        {
            const juce::Rectangle<float> r ((float)(4 + (i % columns) * 76), (float)(4 + (i / columns) * 22), 72.0f,
                                            18.0f);
            g.setColour (juce::Colour::fromHSV ((float)(i % 16) / 16.0f, 0.7f, 0.9f, 0.45f));
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle (r, 6.0f, 1.2f);
            g.setFont (font);
            g.drawText ("TOUCH", r.toNearestInt(), juce::Justification::centred, true);
        }
    }

    const int count;
    const juce::Font font = klomui::font (3, false).withExtraKerningFactor (0.14f);
};

void BM_plainNodesPaint (benchmark::State& state)
{
    int nodes = 0;
    {
        RowsPanel rows;
        nodes = countNodes (rows.panel.blockRows.blocks);
    }

    PlainNodes plain (nodes);
    plain.setSize (viewWidth, viewHeight);
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        plain.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (300, 40));
    }

    state.counters["nodes"] = nodes;
}
BENCHMARK (BM_plainNodesPaint)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
