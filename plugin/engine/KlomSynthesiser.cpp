#include "plugin/engine/KlomSynthesiser.h"

#include "plugin/engine/sound/KlomSamplerSound.h"

KlomSynthesiser::KlomSynthesiser() { startedVoices.ensureStorageAllocated (128); }

void KlomSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);
    startedVoices.clearQuick();

    for (auto* synthSound : sounds)
    {
        if (!synthSound->appliesToNote (midiNoteNumber) || !synthSound->appliesToChannel (midiChannel))
            continue;

        auto* sound = dynamic_cast<KlomSamplerSound*> (synthSound);
        auto* voice = findFreeVoice (synthSound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

        for (auto* other : voices)
        {
            const auto* playing = dynamic_cast<const KlomSamplerSound*> (other->getCurrentlyPlayingSound().get());
            const bool active = other->isVoiceActive();

            const bool sameGroup = sound != nullptr && sound->activeChokeGroup != 0 && playing != nullptr &&
                                   playing->activeChokeGroup == sound->activeChokeGroup && active;

            const bool cut = sound != nullptr && active && playing != nullptr && playing->soundId >= 0 &&
                             sound->cuts.contains (playing->soundId) && !startedVoices.contains (other);

            const bool sameNote =
                other->getCurrentlyPlayingNote() == midiNoteNumber && other->isPlayingChannel (midiChannel);

            if (sameGroup || cut || sameNote)
                stopVoice (other, 1.0f, true);
        }

        if (voice != nullptr)
        {
            startVoice (voice, synthSound, midiChannel, midiNoteNumber, velocity);

            if (startedVoices.size() < 128)
                startedVoices.add (voice);
        }
    }
}
