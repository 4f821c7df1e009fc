#include "plugin/processor/loading/KitChanges.h"

#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/SoundIDs.h"

#include <algorithm>

namespace klom::sampler_loading
{
namespace S = klom::SoundIDs;

const std::vector<juce::Identifier>& liveSoundParameters()
{
    static const std::vector<juce::Identifier> parameters{
        S::sampleStart,      S::loopEnabled,       S::playbackRootNote,  S::gainEnvTrigger,
        S::gainAttack,       S::gainDecay,         S::gainSustain,       S::gainHold,
        S::gainRelease,      S::gainAttackCurve,   S::gainDecayCurve,    S::gainReleaseCurve,
        S::gainHoldTilt,     S::chokeGroup,        S::chokeReleaseTime,  S::pitchEnvTrigger,
        S::pitchAttack,      S::pitchDecay,        S::pitchSustain,      S::pitchHold,
        S::pitchRelease,     S::pitchAttackCurve,  S::pitchDecayCurve,   S::pitchReleaseCurve,
        S::pitchHoldTilt,    S::pitchEnvAmount,    S::pitchFinetune,     S::filterType,
        S::filterCutoff,     S::filterResonance,   S::filterEnabled,     S::filterEnvTrigger,
        S::filterAttack,     S::filterDecay,       S::filterSustain,     S::filterHold,
        S::filterRelease,    S::filterAttackCurve, S::filterDecayCurve,  S::filterReleaseCurve,
        S::filterHoldTilt,   S::filterEnvAmount,   S::filterKeyTracking, S::gainDb,
        S::sampleGainDb,     S::samplePitch,       S::playStart,         S::pan,
        S::sampleLengthRatio};
    return parameters;
}

bool isLiveSoundParameter (const juce::Identifier& property)
{
    const auto& live = liveSoundParameters();
    return std::find (live.begin(), live.end(), property) != live.end();
}

namespace
{
    bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b) { return a == b || a.isEquivalentTo (b); }

    KitChange reload() { return {}; }
} // namespace

KitChange compareKits (const juce::ValueTree& applied, const juce::ValueTree& kit,
                       const std::vector<KlomSamplerSound*>& sounds)
{
    if (!applied.isValid())
        return reload();

    if (sameTree (applied, kit))
    {
        KitChange unchanged;
        unchanged.way = KitChange::Way::unchanged;
        return unchanged;
    }

    const int count = kit.getNumChildren();

    if (applied.getNumChildren() != count || (int)sounds.size() != count ||
        !KlomSamplerEngine::changedProperties (kit, applied).isEmpty())
        return reload();

    KitChange change;
    change.way = KitChange::Way::inPlace;

    for (int i = 0; i < count; ++i)
    {
        const auto before = applied.getChild (i);
        const auto after = kit.getChild (i);
        const bool bareSounds = before.hasType (S::SOUND) && after.hasType (S::SOUND) && before.getNumChildren() == 0 &&
                                after.getNumChildren() == 0;

        if (!bareSounds)
        {
            if (!sameTree (before, after))
                return reload();

            continue;
        }

        auto* sound = sounds[(size_t)i];

        for (const auto& property : KlomSamplerEngine::changedProperties (before, after))
        {
            if (property == S::label)
                continue;

            if (property == S::cuts)
            {
                if (sound != nullptr)
                    change.cuts.push_back ({i, after[S::cuts].toString()});

                continue;
            }

            if (!isLiveSoundParameter (property))
                return reload();

            if (sound == nullptr)
                continue;

            // A removed property falls back to its default, as a fresh load would give it.
            if (!change.filledKit.isValid())
            {
                change.filledKit = kit.createCopy();
                sanitiseKitNumbers (change.filledKit);
                fillSoundDefaults (change.filledKit);
            }

            change.parameters.push_back ({i, property, (float)(double)change.filledKit.getChild (i)[property]});
        }
    }

    if (!change.filledKit.isValid())
    {
        change.filledKit = kit.createCopy();
        sanitiseKitNumbers (change.filledKit);
        fillSoundDefaults (change.filledKit);
    }

    return change;
}
} // namespace klom::sampler_loading
