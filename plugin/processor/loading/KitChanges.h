#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class KlomSamplerSound;

/** How a changed `KIT` reaches an engine that already plays an earlier one:
    not at all when nothing that sounds changed, in place when only live sound
    parameters and cut lists changed (voices play on), else by a reload. */
namespace klom::sampler_loading
{
/** The `SOUND` properties a running sound takes over without a reload. */
const std::vector<juce::Identifier>& liveSoundParameters();

bool isLiveSoundParameter (const juce::Identifier& property);

struct KitChange
{
    enum class Way
    {
        unchanged,
        inPlace,
        reload
    };

    struct Parameter
    {
        int child = 0;
        juce::Identifier key;
        float value = 0.0f;
    };

    struct Cuts
    {
        int child = 0;
        juce::String text;
    };

    /** One property of a sound that differs: its new value as the kit holds
        it, and as a loaded kit holds it (numbers made safe, a missing value at
        its default). A void value means the property is absent. */
    struct ChangedProperty
    {
        int child = 0;
        juce::Identifier key;
        juce::var value;
        juce::var filledValue;
    };

    Way way = Way::reload;
    /** In place: the parameters to set and the cut lists to parse, in the order met. */
    std::vector<Parameter> parameters;
    std::vector<Cuts> cuts;
    /** In place: every property that differs, label included. */
    std::vector<ChangedProperty> changedProperties;
};

/** Compares the kit an engine was last given with the new one. `sounds` holds
    the engine's sound of each child of the applied kit (null where none loaded). */
KitChange compareKits (const juce::ValueTree& applied, const juce::ValueTree& kit,
                       const std::vector<KlomSamplerSound*>& sounds);
} // namespace klom::sampler_loading
