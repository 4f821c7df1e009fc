/*
 * Pins down the sampler parameter table and the arithmetic built on it. The table is checked
 * first, by section, order, size and a selection of complete rows, then the exact-key lookup into
 * it. After that come the two conversions between value and knob position, which must undo each
 * other, and the macro rule that shifts a value by an amount. Several checks sweep the entire
 * table, so a new record is held to the same rules without a new test.
 */
#include "plugin/model/params/SamplerParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace klom::sampler_params;

namespace
{
const ParamDef& param (const char* key)
{
    const auto* definition = findParam (key);

    // A mistyped key throws here and fails the test with the key in the message, instead of
    // crashing on a null pointer.
    if (definition == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + key);

    return *definition;
}
} // namespace

TEST (SamplerParams, SectionsInOrderWithTheirPrefixesAndSizes)
{
    const auto& table = sections();
    // The loop below indexes four sections, so a shorter table must end the test here.
    ASSERT_EQ (table.size(), 4u);

    const struct
    {
        const char* name;
        const char* prefix;
        size_t size;
        const char* first;
        const char* last;
    } expected[] = {
        {"Amp", "gain", 6, "gainAttack", "gainEnvTrigger"},
        {"Pitch", "pitch", 8, "pitchFinetune", "pitchEnvTrigger"},
        {"Filter", "filter", 12, "filterCutoff", "filterEnvTrigger"},
        {"Out", "", 7, "gainDb", "chokeReleaseTime"},
    };

    size_t total = 0;
    // Declared outside the section loop, so a key used in two different sections is caught as
    // well.
    juce::StringArray keys;

    for (size_t s = 0; s < 4; ++s)
    {
        SCOPED_TRACE (expected[s].name);
        EXPECT_EQ (table[s].name, expected[s].name);
        EXPECT_EQ (table[s].prefix, expected[s].prefix);
        // Must hold before front and back are called, which are undefined on an empty list.
        ASSERT_EQ (table[s].params.size(), expected[s].size);
        EXPECT_EQ (table[s].params.front().key, expected[s].first);
        EXPECT_EQ (table[s].params.back().key, expected[s].last);
        total += table[s].params.size();

        for (const auto& p : table[s].params)
        {
            EXPECT_FALSE (keys.contains (p.key)) << p.key;
            keys.add (p.key);

            // Every record's default lies in its range, and prefixed sections hold their prefix.
            EXPECT_LE (p.minValue, p.defaultValue) << p.key;
            EXPECT_LE (p.defaultValue, p.maxValue) << p.key;

            // The last section has no prefix, and its gainDb begins with another section's prefix,
            // so a key's beginning does not tell which section it belongs to.
            if (table[s].prefix.isNotEmpty())
            {
                EXPECT_TRUE (p.key.startsWith (table[s].prefix)) << p.key;
            }

            // Every time is in milliseconds on a time knob, and only times are.
            EXPECT_EQ (p.unit == milliseconds, p.scale == ParamScale::time) << p.key;
        }
    }

    EXPECT_EQ (total, 33u);
    // Each call returns the same table object, which is what lets pointers from findParam be
    // compared and kept.
    EXPECT_EQ (&sections(), &table);
}

TEST (SamplerParams, RowsInFull)
{
    // Choices are separated by a bar and numbered from 0, so three filter types need the range 0
    // to 2. The choke group's maximum is 2 to the power 31 because a float cannot hold 2147483647
    // exactly.
    const struct
    {
        const char* key;
        const char* label;
        int kind;
        float minValue, maxValue, defaultValue;
        int unit, scale;
        const char* choices;
    } rows[] = {
        {"gainAttack", "attack", knob, 0, 2000, 1, milliseconds, ParamScale::time, ""},
        {"gainSustain", "sustain", knob, 0, 1, 0.5f, fraction, linear, ""},
        {"gainEnvTrigger", "mode", toggle, 0, 1, 1, none, linear, "1-shot|gated"},
        {"pitchFinetune", "transp", knob, -24, 24, 0, semitones, linear, ""},
        {"filterCutoff", "cutoff", knob, 20, 20000, 20000, hertz, logarithmic, ""},
        {"filterResonance", "reso", knob, 0.5f, 20, 1, plain, logarithmic, ""},
        {"filterType", "type", choice, 0, 2, 0, none, linear, "LP|HP|BP"},
        {"filterEnvAmount", "env", knob, -60, 60, 0, semitonesFixed, linear, ""},
        {"filterEnabled", "on", toggle, 0, 1, 0, none, linear, "on|off"},
        {"gainDb", "level", knob, -60, 12, 0, decibels, linear, ""},
        {"sampleGainDb", "gain", trim, -24, 24, 0, decibels, linear, ""},
        {"samplePitch", "pitch", trim, -12, 12, 0, semitones, linear, ""},
        {"pan", "pan", knob, -1, 1, 0, pan, linear, ""},
        {"chokeGroup", "choke", integer, 0, 2147483648.0f, 0, none, linear, ""},
        {"chokeReleaseTime", "fade", knob, 0, 500, 8, milliseconds, ParamScale::time, ""},
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.key);
        const auto& p = param (r.key);
        EXPECT_EQ (p.label, r.label);
        EXPECT_EQ (p.kind, r.kind);
        EXPECT_EQ (p.minValue, r.minValue);
        EXPECT_EQ (p.maxValue, r.maxValue);
        EXPECT_EQ (p.defaultValue, r.defaultValue);
        EXPECT_EQ (p.unit, r.unit);
        EXPECT_EQ (p.scale, r.scale);
        EXPECT_EQ (p.choices, r.choices);
    }
}

TEST (SamplerParams, FindParamMatchesExactKeysOnly)
{
    ASSERT_NE (findParam ("gainAttack"), nullptr);
    // Compares addresses: the lookup hands out the table's own record, not a copy.
    EXPECT_EQ (findParam ("gainAttack"), &sections()[0].params[0]);
    EXPECT_EQ (findParam ("chokeReleaseTime"), &sections()[3].params[6]);

    // Near misses: another case, a bare section prefix, an empty key and keys that extend or
    // resemble real ones.
    for (const auto* missing : {"GainAttack", "playbackRootNote", "gainAttackCurve", "", "gain", "loopEnabled"})
        EXPECT_EQ (findParam (missing), nullptr) << missing;
}

// The round trip at the end covers toggles, choices and integers too. It holds because valueAt
// does not round: 0.37 on a 0 to 1 toggle must come back as 0.37, which a rounded 0 would lose.
TEST (SamplerParams, KnobCentres)
{
    // The centre of the knob: geometric mean for logarithmic, one eighth for time.
    EXPECT_NEAR (valueAt (param ("filterCutoff"), 0.5f), 632.456f, 0.01f);
    // One eighth at the centre is what a cubed position gives: 0.5 * 0.5 * 0.5 * 2000 = 250, and
    // with 500 as the maximum 62.5.
    EXPECT_NEAR (valueAt (param ("gainRelease"), 0.5f), 250.0f, 1.0e-3f);
    EXPECT_NEAR (valueAt (param ("chokeReleaseTime"), 0.5f), 62.5f, 1.0e-3f);
    EXPECT_NEAR (valueAt (param ("gainDb"), 0.5f), -24.0f, 1.0e-4f);

    // Not a pure logarithm, which would give log(50) / log(1000) = 0.566. The numbers fit a power
    // curve laid through the geometric mean: (980 / 19980) to the power 0.199 is about 0.549.
    EXPECT_NEAR (positionOf (param ("filterCutoff"), 1000.0f), 0.549f, 0.001f);
    EXPECT_NEAR (positionOf (param ("gainRelease"), 250.0f), 0.5f, 1.0e-5f);
    EXPECT_EQ (valueAt (param ("filterCutoff"), 0.0f), 20.0f);
    // Positions outside 0 to 1 are clamped to the nearer end, here -3 to the minimum and below 7
    // to the maximum.
    EXPECT_EQ (valueAt (param ("filterCutoff"), -3.0f), 20.0f);
    EXPECT_NEAR (valueAt (param ("filterCutoff"), 7.0f), 20000.0f, 0.01f);

    // valueAt inverts positionOf along every record's knob.
    for (const auto& section : sections())
        for (const auto& p : section.params)
            for (const auto position : {0.1f, 0.37f, 0.5f, 0.9f})
                EXPECT_NEAR (positionOf (p, valueAt (p, position)), position, 1.0e-4f) << p.key;
}

// Linear knobs move by amount times range, then clamp: level spans 72 dB, so -0.25 gives -18,
// while +0.5 would give +36 and stops at 12. Times follow a rule of their own: 1500 * 8 + 70 is
// far beyond the range and ends at 2000.
TEST (SamplerParams, ModulateWorkedValues)
{
    const auto& cutoff = param ("filterCutoff");
    const auto& release = param ("gainRelease");
    // Tried both as amount, where it acts like 0, and as value, where the result must still be a
    // number in range.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        const char* what;
        const ParamDef& p;
        float value, amount, expected, tolerance;
    } cases[] = {
        {"cutoff +0.1", cutoff, 1000.0f, 0.1f, 2293.0f, 2.0f},
        {"cutoff +1", cutoff, 1000.0f, 1.0f, 20000.0f, 0.01f},
        {"cutoff -1", cutoff, 1000.0f, -1.0f, 20.0f, 0.0f},
        {"cutoff sum beyond 1", cutoff, 1000.0f, 2.5f, 20000.0f, 0.01f},
        {"release +1", release, 200.0f, 1.0f, 1670.0f, 1.0e-3f},
        {"release -1", release, 200.0f, -1.0f, 16.25f, 1.0e-4f},
        {"release 0 +1", release, 0.0f, 1.0f, 70.0f, 1.0e-4f},
        {"release 0 -1", release, 0.0f, -1.0f, 0.0f, 0.0f},
        {"release far up", release, 1500.0f, 1.0f, 2000.0f, 0.0f},
        {"level +0.5", param ("gainDb"), 0.0f, 0.5f, 12.0f, 1.0e-4f},
        {"level -0.25", param ("gainDb"), 0.0f, -0.25f, -18.0f, 1.0e-4f},
        {"pitch +0.25", param ("pitchFinetune"), 0.0f, 0.25f, 12.0f, 1.0e-4f},
        // Amount 0 returns the value unchanged, even outside the range.
        {"amount 0", cutoff, 50000.0f, 0.0f, 50000.0f, 0.0f},
        {"amount 0 time", release, -5.0f, 0.0f, -5.0f, 0.0f},
        {"amount NaN", cutoff, 1000.0f, nan, 1000.0f, 0.0f},
    };

    // A NaN result fails here even with a wide tolerance, since a comparison with NaN is false.
    for (const auto& c : cases)
        EXPECT_NEAR (modulate (c.p, c.value, c.amount), c.expected, c.tolerance) << c.what;

    // The position moves by the amount along the knob.
    EXPECT_NEAR (positionOf (cutoff, modulate (cutoff, 1000.0f, 0.1f)), positionOf (cutoff, 1000.0f) + 0.1f, 1.0e-4f);

    // Any amount but 0 lands inside the range, whatever the value.
    for (const auto& section : sections())
        for (const auto& p : section.params)
            for (const auto value : {p.minValue - 100.0f, p.defaultValue, p.maxValue * 2.0f + 5.0f, nan})
                for (const auto amount : {-3.0f, -0.3f, 0.001f, 0.7f, 40.0f})
                {
                    // NaN would fail both comparisons below, so a NaN value combined with a real
                    // amount has to be replaced, not passed on.
                    const auto moved = modulate (p, value, amount);
                    EXPECT_GE (moved, p.minValue) << p.key << " " << value << " " << amount;
                    EXPECT_LE (moved, p.maxValue) << p.key << " " << value << " " << amount;
                }

    // A record with an empty range: position 0, and any amount gives its minimum.
    ParamDef flat{"x", "x", knob, 5.0f, 5.0f, 5.0f, plain, logarithmic, ""};
    // The value 9 lies outside the empty range on purpose. Any real amount pulls it to 5, yet
    // amount 0 still returns 9, so the test for 0 has to come before any clamping.
    EXPECT_EQ (positionOf (flat, 9.0f), 0.0f);
    EXPECT_EQ (modulate (flat, 9.0f, 0.4f), 5.0f);
    EXPECT_EQ (modulate (flat, 9.0f, 0.0f), 9.0f);
}
