/*
 * Starts and renders voices while visiting only those that may sound, held as one bit per voice
 * index in soundingVoices. noteOn sets the bit of a voice it starts, and rendering clears it once
 * the voice no longer sounds, so a set bit means "look here", not "is playing". Each piece runs in
 * three passes: the sources, then the filters together, then the finishing into the output. Since
 * bits go by index, a changed voice list calls for a recount.
 */
#include "plugin/engine/KlomSynthesiser.h"

#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/voice/KlomSamplerVoice.h"
#include "plugin/engine/voice/VoiceFilter.h"

#include <algorithm>

// noteOn adds no more than 128 entries and clears without freeing, so the list does not allocate
// while notes start.
KlomSynthesiser::KlomSynthesiser() { startedVoices.ensureStorageAllocated (128); }

KlomSamplerVoice* KlomSynthesiser::voiceAt (int index) const
{
    // Every voice is one of ours: the engine adds no other.
    return static_cast<KlomSamplerVoice*> (voices.getUnchecked (index));
}

// The callers below notice only a different number of voices; a swap that keeps the number needs
// this call.
void KlomSynthesiser::voicesChanged()
{
    const juce::ScopedLock sl (lock);
    soundingVoices = 0;
    renderedVoices = 0;
    voicesCounted = juce::jmin (voices.size(), maxVoices);

    for (int i = 0; i < voicesCounted; ++i)
        if (voices.getUnchecked (i)->isVoiceActive())
            soundingVoices |= std::uint64_t{1} << i;
}

void KlomSynthesiser::markSounding (juce::SynthesiserVoice* voice)
{
    if (voices.size() != voicesCounted)
        voicesChanged();

    const auto index = voices.indexOf (voice);

    // indexOf gives -1 for a voice not in the list, and shifting by that or by 64 and more is
    // undefined.
    if (index >= 0 && index < maxVoices)
        soundingVoices |= std::uint64_t{1} << index;
}

bool KlomSynthesiser::isAnyVoiceActive() const
{
    const juce::ScopedLock sl (lock);

    // Clearing the lowest set bit steps through the set: 1010 visits voice 1, then voice 3. The
    // voice itself is asked too, because its bit may outlast it until the next render.
    for (auto bits = soundingVoices; bits != 0; bits &= bits - 1)
        if (voices.getUnchecked (__builtin_ctzll (bits))->isVoiceActive())
            return true;

    return false;
}

void KlomSynthesiser::renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (voices.size() != voicesCounted)
        voicesChanged();

    // A voice's own buffer holds at least this much; the engine's sub-blocks are never longer.
    for (int done = 0; done < numSamples; done += KlomSamplerVoice::shortestBuffer)
        renderPiece (output, startSample + done, std::min (numSamples - done, KlomSamplerVoice::shortestBuffer));
}

void KlomSynthesiser::renderPiece (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    auto& [rendered, renderedIndex, filters, filterChannel0, filterChannel1] = piece;
    int numRendered = 0, numFiltered = 0;

    // Walks a copy, so bits can be cleared in soundingVoices on the way.
    for (auto bits = soundingVoices; bits != 0; bits &= bits - 1)
    {
        const auto index = __builtin_ctzll (bits);
        auto* voice = voiceAt (index);

        // False may also mean a voice that gave nothing for this piece but still sounds; that one
        // keeps its bit.
        if (!voice->renderSource (output.getNumChannels(), numSamples))
        {
            // Ended (or stopped from outside): it leaves the set now.
            if (!voice->isSounding())
                soundingVoices &= ~(std::uint64_t{1} << index);

            continue;
        }

        renderedIndex[numRendered] = index;
        rendered[numRendered++] = voice;
        renderedVoices |= std::uint64_t{1} << index;

        if (voice->needsFilter())
        {
            // Packed by a count of their own, since voices without a filter leave no gap in the
            // lanes.
            filters[numFiltered] = &voice->getFilter();
            filterChannel0[numFiltered] = voice->sourceChannel (0);
            filterChannel1[numFiltered] = voice->sourceChannel (1);
            ++numFiltered;
        }
    }

    VoiceFilter::filterLanes (filters.data(), filterChannel0.data(), filterChannel1.data(), numFiltered, numSamples);

    for (int v = 0; v < numRendered; ++v)
    {
        rendered[v]->finishBlock (output, startSample, numSamples);

        // Asked again because a voice can end while it finishes its block.
        if (!rendered[v]->isSounding())
            soundingVoices &= ~(std::uint64_t{1} << renderedIndex[v]);
    }
}

void KlomSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);
    startedVoices.clearQuick();

    for (auto* synthSound : sounds)
    {
        if (!synthSound->appliesToNote (midiNoteNumber) || !synthSound->appliesToChannel (midiChannel))
            continue;

        auto* sound = dynamic_cast<KlomSamplerSound*> (synthSound);
        // Chosen before the loop below stops anything. It can be null when stealing is off and no
        // voice is free; the stops still happen then, and nothing starts.
        auto* voice = findFreeVoice (synthSound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

        for (auto* other : voices)
        {
            const auto* playing = dynamic_cast<const KlomSamplerSound*> (other->getCurrentlyPlayingSound().get());
            const bool active = other->isVoiceActive();

            // Group 0 means no group. A sound in group 1 stops active voices of group 1 whatever
            // note they play.
            const bool sameGroup = sound != nullptr && sound->activeChokeGroup != 0 && playing != nullptr &&
                                   playing->activeChokeGroup == sound->activeChokeGroup && active;

            const bool cut = sound != nullptr && active && playing != nullptr && playing->soundId >= 0 &&
                             sound->cuts.contains (playing->soundId) && !startedVoices.contains (other);

            const bool sameNote =
                other->getCurrentlyPlayingNote() == midiNoteNumber && other->isPlayingChannel (midiChannel);

            // The tail is allowed, so a stopped voice may go on sounding and keeps its bit until
            // rendering finds it ended.
            if (sameGroup || cut || sameNote)
                stopVoice (other, 1.0f, true);
        }

        if (voice != nullptr)
        {
            startVoice (voice, synthSound, midiChannel, midiNoteNumber, velocity);
            markSounding (voice);

            if (startedVoices.size() < 128)
                startedVoices.add (voice);
        }
    }
}
