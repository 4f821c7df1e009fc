// A touch field of 64 pads (8 x 8) with the GL renderer attached, per 16 ms
// frame: the renderer's takes (widget list, each pad's record, shapes, live
// touches, touch samples) and one touch move across the field, beside a plain
// copy of 64 render records. Goal: the takes under 0.1 ms, a move under 0.05 ms.
// The session opens the peer's sockets: run it inside scripts/private-net.

#include "PadGridSession.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
namespace IDs = vq_touchfield::IDs;

using BenchSession = vq_bench::PadGridSession;

struct Setup
{
    Setup()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        session.addGrid (false);
        field = std::make_unique<vq_touchfield::TouchField> (session);
        field->setSize (800, 800);
        field->attachGLRenderer();
        field->touchDown (0, {5.0f, 5.0f}, 1.0f, juce::Time::getCurrentTime());
    }

    ~Setup() { field.reset(); }

    juce::ScopedJuceInitialiser_GUI juce;
    BenchSession session;
    std::unique_ptr<vq_touchfield::TouchField> field;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_rendererTakes (benchmark::State& state)
{
    auto& s = setup();
    auto* renderer = s.field->getRenderer();

    if (s.field->getStageWidgets().size() != 64)
    {
        state.SkipWithError ("the field did not build 64 pads");
        return;
    }

    for (auto _ : state)
    {
        auto frame = renderer->takeFrame();
        benchmark::DoNotOptimize (frame.widgets.data());
    }
}

void BM_touchMoveAcrossTheField (benchmark::State& state)
{
    auto& s = setup();
    bool right = true;

    for (auto _ : state)
    {
        // Corner to corner, crossing a diagonal of pads and the gaps between them.
        s.field->touchMove (0, right ? juce::Point<float> (795.0f, 795.0f) : juce::Point<float> (5.0f, 5.0f), 1.0f,
                            juce::Time());
        right = !right;
    }
}

void BM_plainCopyOf64Records (benchmark::State& state)
{
    std::vector<vq_touchfield::RenderRecord> records (64);

    for (auto& r : records)
        r.levelCell = std::make_shared<vq_touchfield::InstrumentLevels::Cell>();

    for (auto _ : state)
    {
        auto copy = records;
        benchmark::DoNotOptimize (copy.data());
    }
}
} // namespace

BENCHMARK (BM_rendererTakes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_touchMoveAcrossTheField)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_plainCopyOf64Records)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
