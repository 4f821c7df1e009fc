#include "plugin/engine/KlomSamplerEngine.h"

#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/IDs.h"

#include <cmath>
#include <optional>

using namespace klom;

namespace
{
float limitedMacroValue (float value) { return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; }

std::optional<float> macroValueIn (const juce::ValueTree& macros, int number)
{
    for (const auto& macro : macros)
        if (macro.hasType (IDs::MACRO) && saturatingInt (macro[IDs::id], 0) == number)
            return (float)(double)macro[IDs::value];

    return std::nullopt;
}
} // namespace

void KlomSamplerEngine::setMacros (const juce::ValueTree& macros)
{
    if ((!macros.isValid() && !macrosTree.isValid()) || macros == macrosTree || macros.isEquivalentTo (macrosTree))
        return;

    const auto old = macrosTree;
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
            const auto value = limitedMacroValue (now.value_or (0.0f));
            macroValues[(size_t)n - 1] = value;
            liveMacroValues[(size_t)n - 1].store (value, std::memory_order_relaxed);
        }
    }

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

    macroMappings.clear();

    // Mappings are built from the MACROS tree once the sound parameter table,
    // which gives each parameter its range and scale, is part of the engine.

    for (const auto& mapping : macroMappings)
        applyMacroMapping (mapping);
}

void KlomSamplerEngine::applyMacroMapping (const MacroMapping& mapping)
{
    if (mapping.sound == nullptr)
        return;

    float sum = 0.0f;

    for (size_t k = 0; k < 8; ++k)
        sum += mapping.amounts[k] * macroValues[k];

    // Without the parameter table there is no scale to move the value along,
    // so the unmodulated value is written whatever the sum.
    juce::ignoreUnused (sum);
    mapping.sound->setParameter (mapping.parameterKey, mapping.baseValue);
}
