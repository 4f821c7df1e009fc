/*
 * Works out whether a changed kit can reach a playing engine without a reload. compareKits()
 * settles the plain cases first, then walks both kits child by child and sorts the differing
 * properties into parameters and cut lists. filledValues() treats those properties as a load
 * would, so the values set in place match what a reload would give. A single property that cannot
 * be taken over live discards everything gathered so far and asks for a reload.
 */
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
    // A changed property in this list reaches the running sound as a float through setParameter(),
    // so text or structured values do not belong here.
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
    // The first test is true when both handles share one node and saves the deep comparison of
    // type, properties and children.
    bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b) { return a == b || a.isEquivalentTo (b); }

    // A fresh KitChange has its way set to reload and its lists empty.
    KitChange reload() { return {}; }

    /** A `SOUND` holding every default, made once. */
    const juce::ValueTree& defaultSound()
    {
        // fillSoundDefaults() takes a kit, so the bare sound is wrapped in a temporary one. It is
        // taken out again to stand without a parent; the counted reference keeps it alive after
        // the kit is gone.
        static const juce::ValueTree sound = []
        {
            juce::ValueTree kit (S::KIT);
            kit.appendChild (juce::ValueTree (S::SOUND), nullptr);
            fillSoundDefaults (kit);
            auto filled = kit.getChild (0);
            kit.removeChild (0, nullptr);
            return filled;
        }();
        return sound;
    }

    /** The values a loaded kit would hold for these properties of the sound:
        unsafe numbers dropped as a load drops them, then the defaults. */
    std::vector<juce::var> filledValues (const juce::ValueTree& sound, const juce::Array<juce::Identifier>& properties)
    {
        juce::ValueTree kit (S::KIT);
        juce::ValueTree changed (S::SOUND);

        for (const auto& property : properties)
            if (sound.hasProperty (property))
                changed.setProperty (property, sound[property], nullptr);

        // The appended child and `changed` are the same node, so a number dropped by the
        // sanitising is missing from `changed` too and gets its default below. The caller's sound
        // is not modified.
        kit.appendChild (changed, nullptr);
        sanitiseKitNumbers (kit);

        std::vector<juce::var> values;

        for (const auto& property : properties)
            values.push_back (changed.hasProperty (property) ? changed[property]
                                                             : defaultSound().getProperty (property));

        return values;
    }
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

    // Sounds are paired with children by index, so the counts of the old kit, the new kit and the
    // sound list must agree. A differing property on the kit itself also needs a reload.
    if (applied.getNumChildren() != count || (int)sounds.size() != count ||
        !KlomSamplerEngine::changedProperties (kit, applied).isEmpty())
        return reload();

    KitChange change;
    change.way = KitChange::Way::inPlace;

    for (int i = 0; i < count; ++i)
    {
        const auto before = applied.getChild (i);
        const auto after = kit.getChild (i);

        if (sameTree (before, after))
            continue;

        // The steps below compare properties alone, so a changed child that has nodes of its own,
        // or is no SOUND, cannot be handled in place.
        const bool bareSounds = before.hasType (S::SOUND) && after.hasType (S::SOUND) && before.getNumChildren() == 0 &&
                                after.getNumChildren() == 0;

        if (!bareSounds)
            return reload();

        auto* sound = sounds[(size_t)i];
        const auto properties = KlomSamplerEngine::changedProperties (before, after);
        // A removed property falls back to its default, as a fresh load would give it.
        const auto filled = filledValues (after, properties);

        for (int p = 0; p < properties.size(); ++p)
        {
            const auto& property = properties.getReference (p);
            // Recorded before the checks below, so that label changes and children without a
            // loaded sound are included: the engine's kit copies must follow them too, or the next
            // comparison would find the same difference again. When gainDb is removed, the value
            // is void and the filled value is its default.
            change.changedProperties.push_back ({i, property, after.getProperty (property), filled[(size_t)p]});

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

            if (sound != nullptr)
                change.parameters.push_back ({i, property, (float)(double)filled[(size_t)p]});
        }
    }

    return change;
}
} // namespace klom::sampler_loading
