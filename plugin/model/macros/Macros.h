#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

#include <vector>

/** The eight macros of an instrument as its `SOUND_SOURCE` holds them:
    `MACROS` > `MACRO` {`id`, `value`, `name`, `nameBy`} > `MAPPING`
    {`parameter`, `amount`}. Lookups, creation, automatic names and the copying
    of a sound's mappings to another sound. Changes go through the caller's
    undo manager (which may be nullptr). Message thread. */
namespace klom::macros
{
/** One parameter of one sound: "<soundId>/<key>" as text. */
struct ParamRef
{
    int soundId = -1;
    juce::String key;

    juce::String toString() const { return juce::String (soundId) + "/" + key; }
    bool isValid() const { return soundId >= 0 && key.isNotEmpty(); }

    bool operator== (const ParamRef& other) const { return soundId == other.soundId && key == other.key; }
    bool operator!= (const ParamRef& other) const { return !(*this == other); }
};

/** Macros are numbered 1 to 8; one parameter can be driven by at most four. */
inline constexpr int numMacros = 8;
inline constexpr int maxMacrosPerParameter = 4;

/** The part before the first "/" must be decimal digits only (at least one);
    anything else gives soundId -1 and an empty key. */
ParamRef parseParamRef (const juce::String& text);

/** The first `MACRO` of the first `MACROS` whose `id` is n, or invalid. */
juce::ValueTree findMacro (const juce::ValueTree& soundSource, int n);

/** The macro's `value`; 0 when the macro or the value is absent. */
float macroValue (const juce::ValueTree& soundSource, int n);

/** The macro's `MAPPING` children in order; empty without the macro. */
std::vector<juce::ValueTree> mappingsOf (const juce::ValueTree& soundSource, int n);

/** For each macro 1..8 (index n - 1): whether `mappingsOf (soundSource, n)`
    holds anything, read in one pass over the macros. */
std::array<bool, numMacros> mappedMacros (const juce::ValueTree& soundSource);

/** The macros (1..8, each once) with a mapping of the parameter. */
std::vector<int> macrosDriving (const juce::ValueTree& soundSource, const ParamRef& reference);

/** Macro n, created (with `MACROS` when needed) in ascending order of `id`. */
juce::ValueTree addMacro (juce::ValueTree soundSource, int n, juce::UndoManager* undoManager);

/** Maps the parameter to macro n with the amount limited to -1..1. An
    existing mapping is returned unchanged; a bad reference, a macro number
    outside 1..8 or a fifth macro on the parameter gives an invalid tree. */
juce::ValueTree mapParameter (juce::ValueTree soundSource, int n, const ParamRef& reference,
                              juce::UndoManager* undoManager, float amount = 0.0f);

/** Names macro n after the labels of its mapped parameters ("Cutoff +1"),
    made unique among the other macros ("Cutoff +1 2"), unless the user named
    it; an automatic name goes when no mapping is left. */
void autoName (juce::ValueTree soundSource, int n, juce::UndoManager* undoManager);

/** Removes the mapping from its macro and lets the macro take a new
    automatic name; nothing for a mapping without a parent. */
void unmapParameter (juce::ValueTree mapping, juce::UndoManager* undoManager);

/** Gives sound `to` the macro mappings of sound `from`, keeping the mappings
    `to` has already, and renames the macros that gained one. */
void copyMappings (juce::ValueTree soundSource, int from, int to, juce::UndoManager* undoManager);
} // namespace klom::macros
