// Software painting of a full 8 x 8 pad field per frame (16 ms budget), beside
// filling and stroking the same 64 rounded rectangles with juce::Graphics alone.
// The session processor makes (unbound) sockets: run under scripts/private-net.

#include "MessageThreadMain.h"
#include "PadGridSession.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/TouchField.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
namespace IDs = vq_touchfield::IDs;

using BenchSession = vq_bench::PadGridSession;

void BM_padField (benchmark::State& state)
{
    BenchSession session;
    session.addGrid (true);
    vq_touchfield::TouchField field (session);
    field.fitMode = 2;
    field.squarePads = state.range (0) != 0;
    field.setSize (800, 800);

    // Timing an empty or partial field would give a meaninglessly low figure, so the run stops
    // with an error unless all 64 pads exist.
    if (field.getWidgets().size() != 64)
    {
        state.SkipWithError ("the grid did not load");
        return;
    }

    // Allocated once and never cleared between frames, so the loop measures painting alone.
    juce::Image image (juce::Image::ARGB, 800, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);

        for (auto* widget : field.getStageWidgets())
        {
            // Restores clip and origin after each widget; otherwise clips would intersect down to
            // nothing and origins would add up.
            juce::Graphics::ScopedSaveState save (g);
            // Must come before setOrigin, because the bounds are in the image's coordinates, not
            // the widget's own.
            g.reduceClipRegion (widget->getBounds());
            g.setOrigin (widget->getPosition());
            // A direct call runs only this widget's own paint, without JUCE's traversal of child
            // components.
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
            // Pad 10 is column 2, row 1, so it starts at (200.5, 100.5); the half pixel makes the
            // 1-pixel outline cover whole pixels.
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

// Runs twice, with squarePads off for 0 and on for 1.
BENCHMARK (BM_padField)->Arg (0)->Arg (1)->ArgNames ({"square"})->Unit (benchmark::kMillisecond);
BENCHMARK (BM_bareFills)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
