#include "plugin/model/params/SamplerParams.h"

#include <cmath>

namespace klom::sampler_params
{
namespace
{
    constexpr float msMax = 2000.0f;

    ParamDef row (const char* key, const char* label, int kind, float minValue, float maxValue, float defaultValue,
                  int unit, int scale, const char* choices = "")
    {
        return {key, label, kind, minValue, maxValue, defaultValue, unit, scale, choices};
    }

    ParamDef timeRow (const char* key, const char* label, float defaultValue, float maxValue = msMax)
    {
        return row (key, label, knob, 0.0f, maxValue, defaultValue, milliseconds, time);
    }

    ParamDef triggerRow (const char* key)
    {
        return row (key, "mode", toggle, 0.0f, 1.0f, 1.0f, none, linear, "1-shot|gated");
    }

    std::vector<Section> buildSections()
    {
        return {
            {"Amp",
             "gain",
             {
                 timeRow ("gainAttack", "attack", 1.0f),
                 timeRow ("gainDecay", "decay", 200.0f),
                 timeRow ("gainHold", "hold", 0.0f),
                 row ("gainSustain", "sustain", knob, 0.0f, 1.0f, 0.5f, fraction, linear),
                 timeRow ("gainRelease", "release", 200.0f),
                 triggerRow ("gainEnvTrigger"),
             }},
            {"Pitch",
             "pitch",
             {
                 row ("pitchFinetune", "transp", knob, -24.0f, 24.0f, 0.0f, semitones, linear),
                 row ("pitchEnvAmount", "env", knob, -24.0f, 24.0f, 0.0f, semitones, linear),
                 timeRow ("pitchAttack", "attack", 1.0f),
                 timeRow ("pitchDecay", "decay", 100.0f),
                 timeRow ("pitchHold", "hold", 0.0f),
                 row ("pitchSustain", "sustain", knob, 0.0f, 1.0f, 0.0f, fraction, linear),
                 timeRow ("pitchRelease", "release", 100.0f),
                 triggerRow ("pitchEnvTrigger"),
             }},
            {"Filter",
             "filter",
             {
                 row ("filterCutoff", "cutoff", knob, 20.0f, 20000.0f, 20000.0f, hertz, logarithmic),
                 row ("filterResonance", "reso", knob, 0.5f, 20.0f, 1.0f, plain, logarithmic),
                 row ("filterType", "type", choice, 0.0f, 2.0f, 0.0f, none, linear, "LP|HP|BP"),
                 row ("filterKeyTracking", "keytrk", knob, 0.0f, 1.0f, 0.0f, fraction, linear),
                 row ("filterEnvAmount", "env", knob, -60.0f, 60.0f, 0.0f, semitonesFixed, linear),
                 row ("filterEnabled", "on", toggle, 0.0f, 1.0f, 0.0f, none, linear, "on|off"),
                 timeRow ("filterAttack", "attack", 1.0f),
                 timeRow ("filterDecay", "decay", 100.0f),
                 timeRow ("filterHold", "hold", 0.0f),
                 row ("filterSustain", "sustain", knob, 0.0f, 1.0f, 0.0f, fraction, linear),
                 timeRow ("filterRelease", "release", 100.0f),
                 triggerRow ("filterEnvTrigger"),
             }},
            {"Out",
             "",
             {
                 row ("gainDb", "level", knob, -60.0f, 12.0f, 0.0f, decibels, linear),
                 row ("playStart", "start", knob, 0.0f, 1.0f, 0.0f, fraction, linear),
                 row ("sampleGainDb", "gain", trim, -24.0f, 24.0f, 0.0f, decibels, linear),
                 row ("samplePitch", "pitch", trim, -12.0f, 12.0f, 0.0f, semitones, linear),
                 row ("pan", "pan", knob, -1.0f, 1.0f, 0.0f, pan, linear),
                 // 2^31: the choke group has no practical upper limit.
                 row ("chokeGroup", "choke", integer, 0.0f, 2147483648.0f, 0.0f, none, linear),
                 timeRow ("chokeReleaseTime", "fade", 8.0f, 500.0f),
             }},
        };
    }

    /** The knob's skew: 1 for a linear knob; otherwise the power that puts the
        knob's centre value at position 0.5. */
    double skewOf (const ParamDef& d) noexcept
    {
        if (d.scale == linear)
            return 1.0;

        const auto lo = (double)d.minValue;
        const auto hi = (double)d.maxValue;
        const auto centre = d.scale == logarithmic ? std::sqrt (lo * hi) : lo + (hi - lo) * 0.125;
        return -0.6931471805599453 / std::log ((centre - lo) / (hi - lo));
    }
} // namespace

const std::vector<Section>& sections()
{
    static const std::vector<Section> table = buildSections();
    return table;
}

const ParamDef* findParam (const juce::String& key)
{
    for (const auto& section : sections())
        for (const auto& definition : section.params)
            if (definition.key == key)
                return &definition;

    return nullptr;
}

float positionOf (const ParamDef& d, float value) noexcept
{
    if (!(d.minValue < d.maxValue))
        return 0.0f;

    const auto lo = (double)d.minValue;
    const auto hi = (double)d.maxValue;
    const auto r = juce::jlimit (0.0, 1.0, ((double)value - lo) / (hi - lo));
    return (float)std::pow (r, skewOf (d));
}

float valueAt (const ParamDef& d, float position) noexcept
{
    const auto lo = (double)d.minValue;
    const auto hi = (double)d.maxValue;
    // Not a number counts as the bottom of the knob.
    const auto p = position > 0.0f ? std::min ((double)position, 1.0) : 0.0;

    if (!(d.minValue < d.maxValue))
        return (float)(lo + (hi - lo) * p);

    if (p <= 0.0)
        return d.minValue;

    return (float)(lo + (hi - lo) * std::pow (p, 1.0 / skewOf (d)));
}

float modulate (const ParamDef& d, float value, float amount) noexcept
{
    if (amount == 0.0f || std::isnan (amount))
        return value;

    if (d.scale == time)
    {
        const auto w = std::exp2 (3.0 * (double)amount) * ((double)value + 10.0) - 10.0;

        if (!(w > (double)d.minValue))
            return d.minValue;

        return (float)std::min (w, (double)d.maxValue);
    }

    const float p = positionOf (d, value);
    const float m = juce::jlimit (0.0f, 1.0f, amount + p);
    return valueAt (d, m);
}
} // namespace klom::sampler_params
