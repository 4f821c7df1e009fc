/*
 * Checks how sampler parameter values turn into text and back, how a macro amount moves a value,
 * and which name a sound or macro shows. The first three tests loop over rows of input and
 * expected result and stream the inputs, so a failing row can be told from its neighbours. The
 * last builds small trees by hand and compares names directly. Records come from the shared table
 * by key, apart from one made on the spot with an empty range.
 */
#include "plugin/model/params/SamplerParams.h"

#include <gtest/gtest.h>

#include <optional>

/* Value texts, typed entry, the macro rule at its edges and the display names
   of sounds and macros: one table per function. */

using namespace klom::sampler_params;

namespace
{
// Dereferences the lookup without a check, so the key must exist in the table.
const ParamDef& paramOf (const char* key) { return *findParam (key); }
} // namespace

TEST (ParamTexts, ValueTextsPerUnit)
{
    // The two-decimal rounding decides the form for semitones: 2.004 rounds to 2.00 and shows as
    // +2st, 2.02 keeps its decimals, and -0.004 becomes 0st without a sign. Milliseconds pick
    // their unit before rounding, so 999.6 stays below the switch to seconds and reads 1000ms.
    // Without a unit, halves go to the even number: 2.5 gives 2, 3.5 gives 4. An unknown unit such
    // as 42 reads like plain.
    const struct
    {
        int unit;
        float value;
        const char* text;
    } cases[] = {
        {decibels, -6.0f, "-6.0dB"},
        {decibels, 3.0f, "+3.0dB"},
        {decibels, 0.0f, "0.0dB"},
        {semitones, 12.0f, "+12st"},
        {semitones, -7.0f, "-7st"},
        {semitones, 0.5f, "+0.50st"},
        {semitones, 2.004f, "+2st"},
        {semitones, 2.02f, "+2.02st"},
        {semitones, -0.004f, "0st"},
        {semitonesFixed, 12.0f, "+12.00st"},
        {semitonesFixed, -3.25f, "-3.25st"},
        {milliseconds, 1500.0f, "1.50s"},
        {milliseconds, 1000.0f, "1.00s"},
        {milliseconds, 200.0f, "200ms"},
        {milliseconds, 999.6f, "1000ms"},
        {fraction, 0.5f, "50%"},
        {fraction, 0.0f, "0%"},
        {hertz, 20000.0f, "20000Hz"},
        {hertz, 632.46f, "632Hz"},
        {plain, 1.0f, "1.00"},
        {pan, 0.004f, "C"},
        {pan, -0.5f, "L50"},
        {pan, 1.0f, "R100"},
        {pan, -1.0f, "L100"},
        {none, 3.0f, "3"},
        {none, 2.5f, "2"},
        {none, 3.5f, "4"},
        {42, 1.0f, "1.00"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatParamValue (c.unit, c.value), juce::String (c.text)) << c.unit << " " << c.value;
}

TEST (ParamTexts, TypedEntryPerUnit)
{
    // Blanks and case don't matter, and a suffix scales the number: "1. 5 s" is 1500 ms and "2k"
    // is 2000 Hz. Entry does not clamp to a range, so 120 as a fraction gives 1.2. For pan, 0.5 is
    // taken as it stands while 50 counts as hundredths, and a side letter needs a number after it.
    const struct
    {
        int unit;
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {decibels, "", std::nullopt},
        {decibels, "-", std::nullopt},
        {decibels, "+.", std::nullopt},
        {decibels, "abc", std::nullopt},
        {decibels, "+3dB", 3.0f},
        {semitones, "12st", 12.0f},
        {milliseconds, " 1.5 S ", 1500.0f},
        {milliseconds, "1. 5 s", 1500.0f},
        {milliseconds, "2 sec", 2000.0f},
        {milliseconds, "250ms", 250.0f},
        {hertz, "2k", 2000.0f},
        {hertz, "2", 2.0f},
        {hertz, "2.5khz", 2500.0f},
        {fraction, "120", 1.2f},
        {fraction, "50%", 0.5f},
        {pan, "c", 0.0f},
        {pan, "R20", 0.2f},
        {pan, "l30", -0.3f},
        {pan, "r100", 1.0f},
        {pan, "0.5", 0.5f},
        {pan, "50", 0.5f},
        {pan, "-0.3", -0.3f},
        {pan, "-30", -0.3f},
        {pan, "l", std::nullopt},
        {pan, "left", std::nullopt},
        {pan, "", std::nullopt},
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseParamValue (c.unit, c.text);
        // Has to stop the test on a mismatch, because reading an empty optional below would be
        // undefined.
        ASSERT_EQ (parsed.has_value(), c.value.has_value()) << c.unit << " '" << c.text << "'";

        if (c.value.has_value())
        {
            EXPECT_NEAR (*parsed, *c.value, 1.0e-4f) << c.unit << " '" << c.text << "'";
        }
    }
}

TEST (ParamTexts, MacroRuleAtItsEdges)
{
    const auto& cutoff = paramOf ("filterCutoff");
    const auto& release = paramOf ("gainRelease");
    // Minimum and maximum are equal, so a position computed as a share of the range would divide
    // by zero.
    const ParamDef flat{"flat", "flat", knob, 5.0f, 5.0f, 5.0f, plain, linear, ""};

    // At full amount the release rows follow value * 8 + 70 upwards, 200 * 8 + 70 = 1670, and the
    // inverse downwards, (200 - 70) / 8 = 16.25, with 0 as the floor. A tolerance of 0 asks for
    // the exact value.
    const struct
    {
        const ParamDef& record;
        float value, amount, expected, tolerance;
    } cases[] = {
        {cutoff, 1000.0f, 1.0f, 20000.0f, 0.5f}, {cutoff, 1000.0f, -1.0f, 20.0f, 0.01f},
        {cutoff, 1000.0f, 0.1f, 2293.0f, 2.0f},  {release, 0.0f, 1.0f, 70.0f, 0.01f},
        {release, 0.0f, -1.0f, 0.0f, 0.0f},      {release, 200.0f, 1.0f, 1670.0f, 0.01f},
        {release, 200.0f, -1.0f, 16.25f, 0.01f}, {release, 5000.0f, 0.0f, 5000.0f, 0.0f},
        {flat, 5.0f, 0.7f, 5.0f, 0.0f},          {flat, 9.0f, -0.3f, 5.0f, 0.0f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (modulate (c.record, c.value, c.amount), c.expected, c.tolerance)
            << c.record.key << " " << c.value << " " << c.amount;

    EXPECT_NEAR (positionOf (cutoff, 1000.0f), 0.549f, 0.001f);
    // An amount of 0.1 is a step along the knob, not a share of the value: 0.549 + 0.1 = 0.649.
    EXPECT_NEAR (positionOf (cutoff, modulate (cutoff, 1000.0f, 0.1f)), 0.649f, 0.001f);
    EXPECT_EQ (positionOf (flat, 5.0f), 0.0f);
}

TEST (ParamTexts, DisplayNamesOfSoundsAndMacros)
{
    // An empty argument leaves its property out altogether, so each call below picks which
    // fallback has to answer.
    const auto sound = [] (const char* label, const char* name, const char* path)
    {
        juce::ValueTree tree ("SOUND");
        tree.setProperty ("soundId", 7, nullptr);
        if (*label != 0)
            tree.setProperty ("label", label, nullptr);
        if (*name != 0)
            tree.setProperty ("name", name, nullptr);
        if (*path != 0)
            tree.setProperty ("samplePath", path, nullptr);
        return tree;
    };

    EXPECT_EQ (soundDisplayName (sound ("Snare", "Sound 7", "a.wav")), "Snare");
    EXPECT_EQ (soundDisplayName (sound ("", "Sound 7", "a.wav")), "Sound 7");
    // Just the last extension is cut from the file name, so b.c.wav keeps its inner dot.
    EXPECT_EQ (soundDisplayName (sound ("", "", "USER_LIB/a/b.c.wav")), "b.c");
    EXPECT_EQ (soundDisplayName (sound ("", "", "FACTORY_LIB/Kicks/Deep Kick.wav")), "Deep Kick");
    EXPECT_EQ (soundDisplayName (sound ("", "", "")), "Sound 7");

    juce::ValueTree source ("SOUND_SOURCE");
    juce::ValueTree macros ("MACROS");
    source.appendChild (macros, nullptr);
    juce::ValueTree named ("MACRO");
    named.setProperty ("id", 2, nullptr).setProperty ("name", "Bite", nullptr);
    juce::ValueTree unnamed ("MACRO");
    unnamed.setProperty ("id", 3, nullptr);
    macros.appendChild (named, nullptr);
    macros.appendChild (unnamed, nullptr);

    EXPECT_EQ (macroDisplayName (source, 2), "Bite");
    EXPECT_EQ (macroDisplayName (source, 3), "Macro 3");
    // A missing macro, and below even an invalid tree, still yields a name made from the number
    // asked for.
    EXPECT_EQ (macroDisplayName (source, 5), "Macro 5");
    EXPECT_EQ (macroDisplayName (juce::ValueTree(), 1), "Macro 1");
}
