/*
 * Turns macro positions into sound parameters. A changed macro tree or a single macro move updates
 * macroValues, and the mapping records then set each driven parameter to its kit value shifted by
 * the weighted sum of the macros. The records are derived from macrosTree, kitWithDefaults and
 * soundsByChild together, so they have to be rebuilt when one of these changes. Values and records
 * change under the synthesiser lock, which setMacros and setMacro take and the two mapping methods
 * expect to be held already.
 */
#include "plugin/engine/KlomSamplerEngine.h"

#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/params/SamplerParams.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace klom;

namespace
{
// NaN fails the comparison and becomes 0, as negative values do; 1.7 is held to 1.
float limitedMacroValue (float value) { return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; }

/** A number of the replicated map read as a float; anything not finite counts
    as 0, so that it can never reach a filter or the host's output. */
float finiteFloat (const juce::var& value)
{
    // Narrowed before the test, because a double such as 1e300 is finite yet does not fit a float.
    const auto number = (float)(double)value;
    return std::isfinite (number) ? number : 0.0f;
}

std::optional<float> macroValueIn (const juce::ValueTree& macros, int number)
{
    for (const auto& macro : macros)
        if (macro.hasType (IDs::MACRO) && saturatingInt (macro[IDs::id], 0) == number)
            return finiteFloat (macro[IDs::value]);

    // Absence is kept apart from a value of 0, so that setMacros notices a macro that appears or
    // vanishes.
    return std::nullopt;
}

struct ParameterReference
{
    int soundId = -1;
    juce::String key;
};

/** "<sound id in decimal digits>/<parameter key>"; anything else is no reference. */
std::optional<ParameterReference> parseParameterReference (const juce::String& text)
{
    const auto slash = text.indexOfChar ('/');

    // Catches both a missing slash (-1) and an empty id (0).
    if (slash <= 0)
        return std::nullopt;

    const auto digits = text.substring (0, slash);

    if (!digits.containsOnly ("0123456789"))
        return std::nullopt;

    // Only the first slash splits: "12/a/b" gives sound 12 and key "a/b".
    return ParameterReference{saturatingInt (digits.getDoubleValue()), text.substring (slash + 1)};
}
} // namespace

void KlomSamplerEngine::setMacros (const juce::ValueTree& macros)
{
    if ((!macros.isValid() && !macrosTree.isValid()) || macros == macrosTree || macros.isEquivalentTo (macrosTree))
        return;

    const auto old = macrosTree;
    // A private copy, so that later edits to the caller's tree cannot change it unseen and the
    // next call still has the old state to compare with.
    macrosTree = macros.isValid() ? macros.createCopy() : juce::ValueTree();

    const juce::ScopedLock sl (synth.getLock());

    for (int n = 1; n <= 8; ++n)
    {
        const auto now = macroValueIn (macrosTree, n);
        const auto before = macroValueIn (old, n);

        // Only a value the model changed moves the macro; one moved by actions
        // since keeps its place otherwise.
        if (now.has_value() != before.has_value() || (now && *now != *before))
        {
            // With 0.5 in both trees, a macro that setMacro moved to 0.8 stays there; once the new
            // tree says 0.6 it goes to 0.6. A macro gone from the tree drops to 0.
            const auto value = limitedMacroValue (now.value_or (0.0f));
            macroValues[(size_t)n - 1] = value;
            liveMacroValues[(size_t)n - 1].store (value, std::memory_order_relaxed);
        }
    }

    // Needed even when no value moved, since the trees may differ only in their mappings.
    rebuildMacroMappings();
}

void KlomSamplerEngine::setMacro (int macroNumber, float value)
{
    if (macroNumber < 1 || macroNumber > 8)
        return;

    const juce::ScopedLock sl (synth.getLock());
    const auto index = (size_t)macroNumber - 1;
    const auto limited = limitedMacroValue (value);
    macroValues[index] = limited;
    liveMacroValues[index].store (limited, std::memory_order_relaxed);

    // macrosTree keeps the model's value, which is what lets setMacros tell a model change from a
    // move made here. Mappings with amount 0 for this macro are skipped because their sum cannot
    // have changed.
    for (const auto& mapping : macroMappings)
        if (mapping.amounts[index] != 0.0f)
            applyMacroMapping (mapping);
}

void KlomSamplerEngine::rebuildMacroMappings()
{
    // Put every driven parameter back to its kit value first, so that a
    // parameter whose mapping disappears does not stay modulated.
    for (const auto& mapping : macroMappings)
    {
        if (!kitWithDefaults.isValid() || mapping.childIndex >= kitWithDefaults.getNumChildren() ||
            mapping.sound == nullptr)
            continue;

        const auto child = kitWithDefaults.getChild (mapping.childIndex);
        const auto value =
            child.hasProperty (mapping.parameterKey) ? (float)(double)child[mapping.parameterKey] : mapping.baseValue;
        mapping.sound->setParameter (mapping.parameterKey, value);
    }

    // Amounts are added up below, so records left in place would grow with each rebuild.
    macroMappings.clear();

    // The same index reads the kit's children and the sounds, so the shorter list sets the limit.
    const auto numSlots =
        kitWithDefaults.isValid() ? std::min (kitWithDefaults.getNumChildren(), (int)soundsByChild.size()) : 0;

    for (const auto& macro : macrosTree)
    {
        if (!macro.hasType (IDs::MACRO))
            continue;

        const auto number = saturatingInt (macro[IDs::id], 0);

        if (number < 1 || number > 8)
            continue;

        for (const auto& mapping : macro)
        {
            if (!mapping.hasType (IDs::MAPPING))
                continue;

            const auto reference = parseParameterReference (mapping[IDs::parameter].toString());

            if (!reference || reference->soundId < 0 || reference->key.isEmpty())
                continue;

            const auto* definition = klom::sampler_params::findParam (reference->key);

            if (definition == nullptr)
                continue;

            for (int i = 0; i < numSlots; ++i)
            {
                auto* sound = soundsByChild[(size_t)i];

                if (sound == nullptr)
                    continue;

                const auto child = kitWithDefaults.getChild (i);

                if (saturatingInt (child[SoundIDs::soundId], -1) != reference->soundId)
                    continue;

                // One record per slot and parameter: macros 1 and 3 driving the same parameter
                // share it, so their shifts add up instead of the later one overwriting the
                // earlier.
                auto record = std::find_if (macroMappings.begin(), macroMappings.end(),
                                            [&] (const auto& m)
                                            { return m.childIndex == i && m.parameterKey == definition->key; });

                if (record == macroMappings.end())
                {
                    const juce::Identifier key (definition->key);
                    const auto base = child.hasProperty (key) ? (float)(double)child[key] : definition->defaultValue;
                    macroMappings.push_back ({sound, i, definition->key, definition, base, {}});
                    record = std::prev (macroMappings.end());
                }

                // Each mapping is limited to -1..1 but the total is not: 0.8 and 0.7 from one
                // macro make 1.5.
                record->amounts[(size_t)number - 1] += juce::jlimit (-1.0f, 1.0f, finiteFloat (mapping[IDs::amount]));
                // Only the first sound with that id is driven.
                break;
            }
        }
    }

    // Applied only now, when each record holds the amounts of all its macros.
    for (const auto& mapping : macroMappings)
        applyMacroMapping (mapping);
}

void KlomSamplerEngine::applyMacroMapping (const MacroMapping& mapping)
{
    if (mapping.sound == nullptr)
        return;

    // Amounts 0.5 and -0.25 for macros 1 and 2, standing at 0.8 and 0.4, give 0.4 - 0.1 = 0.3.
    float sum = 0.0f;

    for (size_t k = 0; k < 8; ++k)
        sum += mapping.amounts[k] * macroValues[k];

    // Starts from baseValue and not from the sound's present value, so applying a mapping twice
    // does not shift it twice.
    const auto value = mapping.definition != nullptr
                           ? klom::sampler_params::modulate (*mapping.definition, mapping.baseValue, sum)
                           : mapping.baseValue;
    mapping.sound->setParameter (mapping.parameterKey, value);
}
