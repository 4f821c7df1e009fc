// Software painting of a full 8 x 8 pad field per frame (16 ms budget), beside
// filling and stroking the same 64 rounded rectangles with juce::Graphics alone.
// The session processor makes (unbound) sockets: run under scripts/private-net.

#include "vq_touchfield/IDs.h"
#include "MessageThreadMain.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/TouchField.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
namespace IDs = vq_touchfield::IDs;

class BenchSession final : public vq_touchfield::SystemicProcessor
{
public:
    BenchSession() { stopMaintenanceTimers(); }
    ~BenchSession() override { disconnect(); }
    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    void addGrid()
    {
        const ScopedSessionEdit edit (*this);
        auto touchField = getSessionMap().getOrCreateChildWithName (IDs::TOUCHFIELD, nullptr);
        juce::ValueTree plugin (IDs::PLUGIN);
        plugin.setProperty (IDs::pluginId, 0, nullptr);
        plugin.setProperty (IDs::peerUuid, getUuid().toDashedString(), nullptr);

        for (int i = 0; i < 64; ++i)
        {
            juce::ValueTree pad (IDs::PAD);
            pad.setProperty (IDs::widgetId, i + 1, nullptr);
            pad.setProperty (IDs::x, (i % 8) / 8.0, nullptr);
            pad.setProperty (IDs::y, (i / 8) / 8.0, nullptr);
            pad.setProperty (IDs::width, 0.12, nullptr);
            pad.setProperty (IDs::height, 0.12, nullptr);
            pad.setProperty (IDs::corner, 0.01, nullptr);
            pad.setProperty (IDs::colour, "ffe0e0e0", nullptr);
            pad.setProperty (IDs::bgColour, "ff303038", nullptr);
            plugin.appendChild (pad, nullptr);
        }

        touchField.appendChild (plugin, nullptr);
    }
};

void BM_padField (benchmark::State& state)
{
    BenchSession session;
    session.addGrid();
    vq_touchfield::TouchField field (session);
    field.fitMode = 2;
    field.squarePads = state.range (0) != 0;
    field.setSize (800, 800);

    if (field.getWidgets().size() != 64)
    {
        state.SkipWithError ("the grid did not load");
        return;
    }

    juce::Image image (juce::Image::ARGB, 800, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);

        for (auto* widget : field.getStageWidgets())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (widget->getBounds());
            g.setOrigin (widget->getPosition());
            widget->paint (g);
        }

        benchmark::DoNotOptimize (image.getPixelAt (400, 400));
    }
}

void BM_bareFills (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 800, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);

        for (int i = 0; i < 64; ++i)
        {
            const juce::Rectangle<float> r ((float)(i % 8) * 100.0f + 0.5f, (float)(i / 8) * 100.0f + 0.5f, 95.0f,
                                            95.0f);
            g.setColour (juce::Colour (0xff303038));
            g.fillRoundedRectangle (r, 8.0f);
            g.setColour (juce::Colour (0xffe0e0e0));
            g.drawRoundedRectangle (r, 8.0f, 1.0f);
        }

        benchmark::DoNotOptimize (image.getPixelAt (400, 400));
    }
}
} // namespace

BENCHMARK (BM_padField)->Arg (0)->Arg (1)->ArgNames ({"square"})->Unit (benchmark::kMillisecond);
BENCHMARK (BM_bareFills)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return vq_bench::runOnTheMessageThread (argc, argv);
}
