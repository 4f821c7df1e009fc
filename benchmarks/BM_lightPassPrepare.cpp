// The CPU side of one lit frame of the light pass, without GL: 128 pads and 8
// touch lights linearised and packed into the emitter table (each touch
// light's reach found by bisection), the scene compared with the shown bake's,
// the pads' placements in the two bakes written, and the bake budget stepped.
// Goal: under 50 us a frame.

#include "vq_touchfield/view/gl/LightPassMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
namespace al = vq_touchfield::aldetail;

constexpr float fieldWidth = 1216.0f, fieldHeight = 704.0f;

std::vector<vq_touchfield::LightEmitter> grid (float shift)
{
    std::vector<vq_touchfield::LightEmitter> pads;

    for (int i = 0; i < 128; ++i)
    {
        vq_touchfield::LightEmitter e;
        e.centreX = 40.0f + (float)(i % 16) * 72.0f + shift;
        e.centreY = 40.0f + (float)(i / 16) * 80.0f;
        e.halfWidth = 30.0f;
        e.halfHeight = 34.0f;
        e.colour = 0xff000000u | (juce::uint32) (i * 0x030507);
        e.intensity = 1.2f + 0.01f * (float)i;

        if (i % 8 == 0)
        {
            e.cornerCount = 4;
            e.corners = {juce::Point<float> (e.centreX - 30.0f, e.centreY - 30.0f),
                         {e.centreX + 30.0f, e.centreY - 34.0f},
                         {e.centreX + 30.0f, e.centreY + 34.0f},
                         {e.centreX - 28.0f, e.centreY + 30.0f}};
        }

        pads.push_back (e);
    }

    return pads;
}

std::vector<vq_touchfield::TouchLight> touches()
{
    std::vector<vq_touchfield::TouchLight> lights;

    for (int i = 0; i < 8; ++i)
    {
        vq_touchfield::TouchLight t;
        t.position = {100.0f + 120.0f * (float)i, 300.0f};
        t.radius = 40.0f;
        t.colour = 0xffffe0c0;
        t.strength = 0.8f;
        t.skip = i == 7;
        lights.push_back (t);
    }

    return lights;
}

void BM_lightPassPrepare (benchmark::State& state)
{
    vq_touchfield::gl::PadLightingSettings look;
    look.alFalloff = 1.0f; // a short falloff: every touch light's reach is bisected
    const auto pads = grid (0.0f);
    const auto moved = grid (3.0f);
    const auto lights = touches();
    const std::array<float, 4> window{0.0f, 0.0f, 1.0f, 1.0f};

    // The shown bake was made before the pads moved a little.
    al::EmitterTable table;
    al::packEmitters (pads, lights, 75.0f, 1.0f, 1405.0f, table);
    const auto shown = al::sceneOf (table, fieldWidth, fieldHeight, window);
    auto budget = 1;
    int frame = 0;

    for (auto _ : state)
    {
        const auto falloff = al::falloffDistance (look.alFalloff, fieldWidth, fieldHeight);
        const auto diagonal = std::hypot (fieldWidth, fieldHeight);
        al::packEmitters ((++frame & 1) != 0 ? moved : pads, lights, falloff, look.exposure, diagonal, table);
        const auto scene = al::sceneOf (table, fieldWidth, fieldHeight, window);
        const auto differs = scene != shown;
        al::writePlacements (table, fieldWidth, fieldHeight, shown, shown);
        budget = al::nextBakeBudget (budget, 16.0);
        benchmark::DoNotOptimize (differs);
        benchmark::DoNotOptimize (table.texels.data());
        benchmark::ClobberMemory();
    }

    state.counters["budget"] = budget;
}
} // namespace

BENCHMARK (BM_lightPassPrepare)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
