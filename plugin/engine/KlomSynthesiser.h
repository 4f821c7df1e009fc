#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The framework's synthesiser with the sampler's note start: before a voice
    starts, voices of the same choke group, voices of sounds the new sound
    cuts, and voices already playing the same note are released as chokes. */
class KlomSynthesiser : public juce::Synthesiser
{
public:
    KlomSynthesiser();

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** The synthesiser lock: recursive and priority-inheriting. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Whether any voice plays, in one hold of the lock (getVoice would take
        it once per voice). */
    bool isAnyVoiceActive() const
    {
        const juce::ScopedLock sl (lock);

        for (auto* voice : voices)
            if (voice->isVoiceActive())
                return true;

        return false;
    }

private:
    // Reserved once, so that starting notes never allocates on the audio thread.
    juce::Array<juce::SynthesiserVoice*> startedVoices;
};
