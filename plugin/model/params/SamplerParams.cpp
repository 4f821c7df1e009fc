/*
 * Holds the fixed table of sound parameters, with the arithmetic and the texts that go with it.
 * The table is built on the first call of sections(), and findParam hands out pointers into it.
 * positionOf and valueAt convert between a value and a knob position through one shared skew, and
 * modulate goes through both of them unless the parameter has the time scale. formatParamValue and
 * parseParamValue take only a unit, so a record's range plays no part in what they write or
 * accept. The display names at the end read value trees and do not touch the table.
 */
#include "plugin/model/params/SamplerParams.h"

#include <cmath>

namespace klom::sampler_params
{
namespace
{
    // The upper end of a time row that names none of its own; below, only the choke fade does,
    // with 500.
    constexpr float msMax = 2000.0f;

    // Kind, unit and scale are all plain ints, so two of them swapped at a call still compile;
    // keep to this order when adding rows.
    ParamDef row (const char* key, const char* label, int kind, float minValue, float maxValue, float defaultValue,
                  int unit, int scale, const char* choices = "")
    {
        return {key, label, kind, minValue, maxValue, defaultValue, unit, scale, choices};
    }

    // Time rows start at 0 ms and carry the time scale, so their knob is skewed and modulate
    // stretches the value instead of shifting the position.
    ParamDef timeRow (const char* key, const char* label, float defaultValue, float maxValue = msMax)
    {
        return row (key, label, knob, 0.0f, maxValue, defaultValue, milliseconds, time);
    }

    // The default of 1 selects the first choice, "1-shot"; 0 is "gated".
    ParamDef triggerRow (const char* key)
    {
        return row (key, "mode", toggle, 0.0f, 1.0f, 1.0f, none, linear, "1-shot|gated");
    }

    // A prefix holds for the rows of its own section, but a key's beginning does not tell its
    // section: "gainDb" starts like the Amp keys and stands under Out, whose prefix is empty
    // because its keys share no beginning.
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
        // For the cutoff's 20 to 20000 the centre is the square root of 400000, about 632; for a
        // time row of 0 to 2000 it is 250. A logarithmic range has to start above 0, or the centre
        // falls on the minimum and the logarithm below has no finite result.
        const auto centre = d.scale == logarithmic ? std::sqrt (lo * hi) : lo + (hi - lo) * 0.125;
        // The constant is the logarithm of one half, so raising the centre's share of the range to
        // this power gives 0.5. A time row's share is 1/8, which makes the skew 1/3: positions
        // follow the cube root of the share.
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
    // The table is constant once built, so the returned pointer stays good and callers may keep
    // it.
    for (const auto& section : sections())
        for (const auto& definition : section.params)
            if (definition.key == key)
                return &definition;

    return nullptr;
}

float positionOf (const ParamDef& d, float value) noexcept
{
    // An empty range would divide by zero below; written this way round, the test also catches a
    // limit that is not a number.
    if (!(d.minValue < d.maxValue))
        return 0.0f;

    const auto lo = (double)d.minValue;
    const auto hi = (double)d.maxValue;
    // The limit comes before the power because a negative base with a fractional exponent gives no
    // number.
    const auto r = juce::jlimit (0.0, 1.0, ((double)value - lo) / (hi - lo));
    return (float)std::pow (r, skewOf (d));
}

float valueAt (const ParamDef& d, float position) noexcept
{
    const auto lo = (double)d.minValue;
    const auto hi = (double)d.maxValue;
    // Not a number counts as the bottom of the knob.
    const auto p = position > 0.0f ? std::min ((double)position, 1.0) : 0.0;

    // Without a rising range there is no skew to compute, so the position is applied in a straight
    // line; equal ends simply give that one value.
    if (!(d.minValue < d.maxValue))
        return (float)(lo + (hi - lo) * p);

    if (p <= 0.0)
        return d.minValue;

    // On a time row of 0 to 2000 the exponent is 3, so position 0.25 gives 0.015625 of the range,
    // 31.25 ms.
    return (float)(lo + (hi - lo) * std::pow (p, 1.0 / skewOf (d)));
}

float modulate (const ParamDef& d, float value, float amount) noexcept
{
    // Returning early spares the value the trip through position and back, which could change its
    // last digits. It also skips the limits, so a value outside the range stays outside.
    if (amount == 0.0f || std::isnan (amount))
        return value;

    if (d.scale == time)
    {
        // The offset of 10 lets a time of 0 move at all: amount 1 turns 0 ms into 8 × 10 - 10 = 70
        // ms, and 1 ms into 78 ms. Amount -1 takes 1 ms to about -8.6, which the next test raises
        // to the minimum.
        const auto w = std::exp2 (3.0 * (double)amount) * ((double)value + 10.0) - 10.0;

        // The negated comparison also sends a result that is not a number to the minimum.
        if (!(w > (double)d.minValue))
            return d.minValue;

        return (float)std::min (w, (double)d.maxValue);
    }

    const float p = positionOf (d, value);
    // A pan of 0 is at position 0.5; an amount of 0.25 moves it to 0.75, which valueAt reads as
    // 0.5. Amounts that overshoot stop at the end of the knob.
    const float m = juce::jlimit (0.0f, 1.0f, amount + p);
    return valueAt (d, m);
}
} // namespace klom::sampler_params

namespace klom::sampler_params
{
namespace
{
    /** Whole numbers as shown in value texts: the nearest, halves to even. */
    long long wholeOf (double value) noexcept { return (long long)std::nearbyint (value); }

    // Only the plus is added here, since a negative number's text brings its own minus.
    juce::String signOf (double value) { return value > 0.0 ? "+" : ""; }

    juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

    constexpr const char* numberCharacters = "0123456789.-+";

    /** A sign, digits and one decimal point read from the start of the text;
        reading stops at the first character that cannot continue the number. */
    double leadingNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();
        juce::String number;

        if (*p == '-')
            number << *p++;
        else if (*p == '+')
            ++p;

        auto point = false;

        for (; !p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c >= '0' && c <= '9')
                number << c;
            else if (c == '.' && !point)
            {
                // A second point ends the number, so "1.2.3" reads as 1.2.
                point = true;
                number << c;
            }
            else
                break;
        }

        return number.getDoubleValue();
    }

    /** The text's longest beginning made of number characters; empty when it
        holds no digit. */
    juce::String numberPart (const juce::String& text)
    {
        const auto part = text.initialSectionContainingOnly (numberCharacters);
        return part.containsAnyOf ("0123456789") ? part : juce::String();
    }
} // namespace

juce::String formatParamValue (int unit, float value)
{
    const auto v = (double)value;

    switch (unit)
    {
    case decibels:
        return signOf (v) + fixed (v, 1) + "dB";
    case semitones:
    {
        const auto whole = std::nearbyint (v);

        // Values within 0.01 of a whole step drop their decimals: 2.005 reads "+2st", 2.5 reads
        // "+2.50st". The sign is taken from the rounded number, so 0.004 reads "0st" without a
        // plus.
        if (std::abs (v - whole) <= 0.01)
            return signOf (whole) + juce::String (wholeOf (whole)) + "st";

        return signOf (v) + fixed (v, 2) + "st";
    }
    case semitonesFixed:
        return signOf (v) + fixed (v, 2) + "st";
    case milliseconds:
        if (v >= 1000.0)
            return fixed (v / 1000.0, 2) + "s";
        return juce::String (wholeOf (v)) + "ms";
    case fraction:
        return juce::String (wholeOf (v * 100.0)) + "%";
    case hertz:
        return juce::String (wholeOf (v)) + "Hz";
    case pan:
        // Below this limit the number would round to 0, and the text would name a side for a
        // centred pan.
        if (std::abs (v) < 0.005)
            return "C";
        return juce::String (v < 0.0 ? "L" : "R") + juce::String (wholeOf (std::abs (v) * 100.0));
    case none:
        return juce::String (wholeOf (v));
    case plain:
    default:
        return fixed (v, 2);
    }
}

std::optional<float> parseParamValue (int unit, const juce::String& text)
{
    // Blanks inside the text go too, so "1.5 S" and "1.5s" are the same input, and the letters
    // tested below need only their small form.
    const auto normal = text.trim().toLowerCase().removeCharacters (" \t\r\n");

    if (normal.isEmpty())
        return std::nullopt;

    // Pan is handled first because its text may begin with a letter, where the general path would
    // find no number.
    if (unit == pan)
    {
        if (normal == "c")
            return 0.0f;

        const auto side = normal[0];

        if (side == 'l' || side == 'r')
        {
            const auto rest = normal.substring (1);

            if (numberPart (rest).isEmpty())
                return std::nullopt;

            // The letter alone decides the side; a typed sign is dropped, so "l-30" is -0.3 just
            // like "l30".
            const auto magnitude = std::abs (leadingNumber (rest)) / 100.0;
            return (float)(side == 'l' ? -magnitude : magnitude);
        }

        if (numberPart (normal).isEmpty())
            return std::nullopt;

        const auto n = leadingNumber (normal);
        // Without a letter, numbers up to 1 are taken as the pan itself and larger ones as
        // percent: "0.5" and "50" both give 0.5, while "1" is fully right. After a letter it is
        // percent throughout, so "r1" is 0.01.
        return (float)(std::abs (n) <= 1.0 ? n : n / 100.0);
    }

    const auto part = numberPart (normal);

    if (part.isEmpty())
        return std::nullopt;

    auto value = leadingNumber (part);
    // The suffix starts after the whole run of number characters, which may be longer than the
    // number read: "1-2s" reads 1, still finds the "s" and gives 1000 ms.
    const auto suffix = normal.substring (part.length());

    if (unit == milliseconds && suffix.startsWithChar ('s'))
        value *= 1000.0;
    else if (unit == fraction)
        value /= 100.0;
    else if (unit == hertz && suffix.startsWithChar ('k'))
        value *= 1000.0;

    return (float)value;
}

juce::String soundDisplayName (const juce::ValueTree& sound)
{
    if (const auto label = sound.getProperty ("label").toString(); label.isNotEmpty())
        return label;

    if (const auto name = sound.getProperty ("name").toString(); name.isNotEmpty())
        return name;

    if (const auto path = sound.getProperty ("samplePath").toString(); path.isNotEmpty())
    {
        // Stored paths may carry either separator, whatever the platform.
        const auto file = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        // Only the last ending is removed, so "kick.01.wav" is listed as "kick.01".
        return file.containsChar ('.') ? file.upToLastOccurrenceOf (".", false, false) : file;
    }

    return "Sound " + sound.getProperty ("soundId").toString();
}

juce::String macroDisplayName (const juce::ValueTree& soundSource, int number)
{
    const auto macros = soundSource.getChildWithName ("MACROS");

    for (const auto& macro : macros)
        if (macro.hasType ("MACRO") && (int)macro.getProperty ("id", 0) == number)
            if (const auto name = macro.getProperty ("name").toString(); name.isNotEmpty())
                return name;

    return "Macro " + juce::String (number);
}
} // namespace klom::sampler_params
