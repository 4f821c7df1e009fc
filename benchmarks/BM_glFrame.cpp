// The CPU side of one frame of the GL touch-field renderer for a field of 64
// pads (8 x 8) with level sources: the takes, levels, bumps, neon flicker, the
// frame look with the clock sun and the emitter list, without GL calls; beside
// a bare copy of the 64 records. Goal: under 0.25 ms a frame.
// The session opens the peer's sockets: run it inside scripts/private-net.

#include "PadGridSession.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "ui_toolkit/TimeSource.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using LevelList = std::vector<std::shared_ptr<vq_touchfield::LevelSample>>;

struct Setup
{
    Setup()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        session.addGrid (false);
        field = std::make_unique<vq_touchfield::TouchField> (session);
        field->setSize (800, 800);
        renderer = std::make_unique<vq_touchfield::GLTouchFieldRenderer> (*field);

        vq_touchfield::gl::PadLightingSettings look; // mode 3, clock sun, neon flicker on
        renderer->setLook (look, true);

        // Every pad watches its instrument and four notes, all sounding, and
        // was just hit, so that levels, bumps and pitches all do their work.
        const auto now = klomui::nowMs();

        for (auto& [key, widget] : field->getWidgets())
        {
            auto record = widget->copyRenderRecord();
            record.levelCell =
                std::make_shared<vq_touchfield::LevelSample> (vq_touchfield::LevelSample{0.5f, 0.0f, now});
            auto notes = std::make_shared<LevelList>();

            for (int n = 0; n < 4; ++n)
                notes->push_back (std::make_shared<vq_touchfield::LevelSample> (
                    vq_touchfield::LevelSample{0.2f * (float)n, 110.0f * (float)(n + 1), now}));

            record.noteLevelCells = notes;
            record.impactTime = vq_touchfield::clockSecondsOf (now);
            record.impactStrength = 1.0f;
            record.impactDirection = {0.0f, 1.0f};
            widget->setRenderRecord (record);
            cells.push_back (record.levelCell);

            for (auto& cell : *notes)
                cells.push_back (cell);
        }
    }

    ~Setup()
    {
        renderer.reset();
        field.reset();
    }

    /** Keeps the samples young. */
    void touchCells()
    {
        const auto now = klomui::nowMs();

        for (auto& cell : cells)
            cell->lastWriteMs = now;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    vq_bench::PadGridSession session;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<vq_touchfield::GLTouchFieldRenderer> renderer;
    std::vector<std::shared_ptr<vq_touchfield::LevelSample>> cells;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_glFrame (benchmark::State& state)
{
    auto& s = setup();

    if (s.field->getStageWidgets().size() != 64)
    {
        state.SkipWithError ("the field did not build 64 pads");
        return;
    }

    s.touchCells();
    int frame = 0;

    for (auto _ : state)
    {
        if (++frame % 256 == 0)
            s.touchCells();

        s.renderer->prepareFrameItems (klomui::nowMs(), juce::Time::currentTimeMillis(), nullptr, true);
        benchmark::DoNotOptimize (s.renderer->getEmitters().data());
    }

    state.counters["emitters"] = (double)s.renderer->getEmitters().size();
}

void BM_bareCopyOf64Records (benchmark::State& state)
{
    auto& s = setup();
    std::vector<vq_touchfield::RenderRecord> records;

    for (auto& [key, widget] : s.field->getWidgets())
        records.push_back (widget->copyRenderRecord());

    for (auto _ : state)
    {
        auto copy = records;
        benchmark::DoNotOptimize (copy.data());
    }
}
} // namespace

BENCHMARK (BM_glFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_bareCopyOf64Records)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
