#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>

#include <vector>

/** The sound parameters a user edits with a control and macros can drive: one
    constant record per `SOUND` property, in four sections. The sound editor
    builds its controls from them, and macro modulation takes each parameter's
    range and knob scale from its record. */
namespace klom::sampler_params
{
/** The kind of control a parameter has. */
enum ParamKind : int
{
    knob = 0,    ///< a rotary knob over the range, continuous
    toggle = 1,  ///< on/off; the first choice names the state for 1, the second the state for 0
    choice = 2,  ///< a list; the value is the entry's position in the choices
    integer = 3, ///< a knob that moves in whole steps
    trim = 4     ///< a knob for the sample's own trims; macro rings show on plain knobs only
};

/** How a value is read and shown. */
enum ParamUnit : int
{
    decibels = 0,
    semitones = 1,
    semitonesFixed = 2,
    milliseconds = 3,
    fraction = 4,
    hertz = 5,
    plain = 6,
    pan = 7,
    none = 8
};

/** How a knob position maps to a value, and how a macro moves it. */
enum ParamScale : int
{
    linear = 0,
    logarithmic = 1,
    time = 2
};

using Unit = ParamUnit;
using Scale = ParamScale;

struct ParamDef
{
    juce::String key;
    juce::String label;
    int kind = knob;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    int unit = plain;
    int scale = linear;
    /** The names of the states or entries joined by "|"; empty when there are none. */
    juce::String choices;
};

struct Section
{
    juce::String name;
    /** The common beginning of the keys of its parameters; empty when they have none. */
    juce::String prefix;
    std::vector<ParamDef> params;
};

/** The four sections, built once on first use (from any thread) and read-only after. */
const std::vector<Section>& sections();

/** The first record whose key equals the text exactly, sections and rows in
    order; nullptr when none does. */
const ParamDef* findParam (const juce::String& key);

// The three functions below read only the record and their arguments: they
// allocate nothing and take no lock, so the audio thread calls them too.

/** The knob position 0..1 of a value: the value's place in the range, skewed by
    the record's scale (the middle of a logarithmic knob is the geometric mean of
    the range, of a time knob one eighth of the range). */
float positionOf (const ParamDef& definition, float value) noexcept;

/** The value at a knob position (limited to 0..1); the inverse of positionOf. */
float valueAt (const ParamDef& definition, float position) noexcept;

/** The value moved by a macro amount. An amount of exactly 0 (or one that is not
    a number) gives the value back unchanged; time parameters are scaled by
    2^(3 × amount) around -10 ms, every other parameter moves its knob position
    by the amount. Any other amount gives a value inside the range. */
float modulate (const ParamDef& definition, float value, float amount) noexcept;

// Texts of values and names, shared by every control that shows or reads a
// sound parameter, so a value reads and types the same way everywhere.
// Message thread.

/** A value written in its unit: "-6.0dB", "+2st", "+12.00st", "200ms",
    "1.50s", "50%", "632Hz", "1.00", "L50", "3". */
juce::String formatParamValue (int unit, float value);

/** A typed value in the unit's terms ("1.5 s" is 1500 ms, "2.5khz" 2500 Hz,
    "50" percent 0.5, "l30" a pan of -0.3); nothing when the text holds no
    number. Never clamped: callers limit it to their own range. */
std::optional<float> parseParamValue (int unit, const juce::String& text);

/** The name a sound is listed under: its label, else its name, else its
    sample's file name without folders and extension, else "Sound " and its id. */
juce::String soundDisplayName (const juce::ValueTree& sound);

/** The name of macro 1..8 of a sound source: the macro's own name, or
    "Macro " and the number when it has none or does not exist yet. */
juce::String macroDisplayName (const juce::ValueTree& soundSource, int number);
} // namespace klom::sampler_params
