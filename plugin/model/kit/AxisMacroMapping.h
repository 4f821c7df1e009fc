#pragma once

#include "plugin/model/kit/PadMapping.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

/** Writing and reading a pad's axis mappings: a `SEND` under its Touch's
    `ACTION` that sends "set-sampler-macro" (macro number, scaled controller
    value) to the instrument's sound source whenever the axis controller moves.
    Also the readers of a macro dragged from the macro strip. Message thread;
    every change goes through the caller's undo manager. */
namespace klom::pad_mapping
{
/** True for an instrument id that can stand in a send's destination as it is:
    one or more letters, digits, "_" or "-". Anything else (":", blanks,
    pattern characters) would address another target or none. */
bool isPlainToken (const juce::String& id);

/** Maps the pad's axis onto macro n of the instrument: switches the Touch on
    with the notes when it is off, gives the axis the smallest free controller
    (1..119 over the plug-in node) when it has none, and appends under the
    Touch's `ACTION` (made before its first `QUANTIZER` when missing) a `SEND`
    {on, "set-sampler-macro", "sound-source:<id>"} with the ARGs {"i", n} and
    {"f", scaleExpression (0, 1, 0)}. Returns the new send, or an invalid tree
    when the id is not a plain token (nothing written), the Touch could not be
    switched on, or no controller is left (nothing written after the Touch). */
juce::ValueTree mapAxisToMacro (juce::ValueTree pad, const juce::ValueTree& plugin, const juce::String& instrumentId,
                                Axis axis, int macro, const std::vector<int>& notes, juce::UndoManager* undoManager);

/** The macro number of a mapping: its first child's `value` as an int; 0 for
    an invalid tree or a send without children. */
int sendMacroNumber (const juce::ValueTree& send);

/** "@ scale(ccValue, 0, 127, a, b, c)" with each number as scaleNumberText writes it. */
juce::String scaleExpression (float a, float b, float c);

/** Fixed point with four decimals, trailing zeros and a trailing "." removed,
    "-0" written as "0". A value that is not finite is written as 0, so the
    expression always stays one that peers can read back. */
juce::String scaleNumberText (float x);

/** The range of a mapping as read back from its expression. */
struct ScaleRange
{
    float a = 0.0f, b = 1.0f, c = 0.0f;

    bool operator== (const ScaleRange&) const = default;
};

/** Reads a, b and c back from an expression written by another peer: the
    text between the first "(" and the last ")" split at ","; parts 4, 5 and 6
    (1-based) are a, b and c. Only finite numbers count; a and b are clamped to
    0..1 and c to -1..1. Nothing (no brackets, fewer than 6 parts, an empty or
    unreadable or non-finite part) keeps the caller's values. */
std::optional<ScaleRange> readScaleExpression (const juce::String& expression);

/** Whether a drag description is a macro dragged from the macro strip: an
    object whose "klomMacro" reads true. */
bool isMacroDrag (const juce::var& description);

/** The dragged macro's number ("macroId"), 0 when absent. */
int dragMacroId (const juce::var& description);

/** The id of the instrument whose macro is dragged ("soundSourceId"), empty when absent. */
juce::String dragSoundSourceId (const juce::var& description);
} // namespace klom::pad_mapping
