// The look record read from the built-in resource beside a bare JSON parse of
// the same text, and the clock sun of one frame (day variant, weather and
// clock sun for one moment).

#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

using vq_touchfield::gl::PadLightingSettings;

namespace
{
juce::String resourceText()
{
    return juce::String::createStringFromData (BinaryData::defaultPadLighting_json,
                                               BinaryData::defaultPadLighting_jsonSize);
}

void BM_lookFromJson (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (PadLightingSettings::fromJson());
}

void BM_bareJsonParse (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto text = resourceText();
        benchmark::DoNotOptimize (juce::JSON::parse (text));
    }
}

void BM_lookToString (benchmark::State& state)
{
    const auto look = PadLightingSettings::fromJson();

    for (auto _ : state)
        benchmark::DoNotOptimize (look.toString());
}

void BM_clockSunOfOneFrame (benchmark::State& state)
{
    const auto look = PadLightingSettings::fromJson();
    std::int64_t now = 1'765'000'000'000;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (vq_touchfield::gl::skyForMoment (look, now));
        now += 16;
    }
}
} // namespace

BENCHMARK (BM_lookFromJson)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_bareJsonParse)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_lookToString)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_clockSunOfOneFrame)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
