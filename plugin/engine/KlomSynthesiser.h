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

private:
    // Reserved once, so that starting notes never allocates on the audio thread.
    juce::Array<juce::SynthesiserVoice*> startedVoices;
};
