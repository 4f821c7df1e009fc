#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

class KlomSamplerVoice;
class VoiceFilter;

/** The framework's synthesiser with the sampler's note start: before a voice
    starts, voices of the same choke group, voices of sounds the new sound
    cuts, and voices already playing the same note are released as chokes.

    It keeps the set of its sounding voices, so that a render visits those
    only: a voice enters at its start and leaves in the render in which it
    ends. A render runs in three passes over them, in the voices' order: each
    voice's source (sample, envelopes), then the filters of all of them, four
    voices at a time in vector lanes, then each voice's gain, pan, meter and
    mix into the output. */
class KlomSynthesiser : public juce::Synthesiser
{
public:
    /** Every voice of the synthesiser must be a KlomSamplerVoice; at most this many. */
    static constexpr int maxVoices = 64;

    KlomSynthesiser();

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** The synthesiser lock: recursive and priority-inheriting. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Whether any voice plays, in one hold of the lock (getVoice would take
        it once per voice). */
    bool isAnyVoiceActive() const;

    /** To be called after voices were added or removed: the set of sounding
        voices is taken again from the voices themselves. */
    void voicesChanged();

    /** Calls visit (voice) for every voice rendered since the last call, in
        the voices' order, and starts a new set. The caller holds the lock. */
    template <typename Visitor>
    void forEachRenderedVoice (Visitor&& visit)
    {
        auto bits = renderedVoices;
        renderedVoices = 0;

        for (; bits != 0; bits &= bits - 1)
            if (const auto index = __builtin_ctzll (bits); index < voices.size())
                visit (voiceAt (index));
    }

protected:
    void renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

private:
    void renderPiece (juce::AudioBuffer<float>& output, int startSample, int numSamples);
    KlomSamplerVoice* voiceAt (int index) const;
    void markSounding (juce::SynthesiserVoice* voice);

    // Reserved once, so that starting notes never allocates on the audio thread.
    juce::Array<juce::SynthesiserVoice*> startedVoices;
    // Bit i stands for voices[i]: voices that may sound, and voices rendered
    // since the engine last read their meters.
    std::uint64_t soundingVoices = 0;
    std::uint64_t renderedVoices = 0;
    int voicesCounted = 0;

    // One piece's voices between its passes: those rendered (with their
    // indices) and the filters to run, with the blocks they filter.
    struct Piece
    {
        std::array<KlomSamplerVoice*, maxVoices> rendered{};
        std::array<int, maxVoices> renderedIndex{};
        std::array<VoiceFilter*, maxVoices> filters{};
        std::array<float*, maxVoices> filterChannel0{}, filterChannel1{};
    };

    Piece piece;
};
