#pragma once

#include "plugin/engine/InstrumentControls.h"
#include "plugin/engine/voice/SamplerEnvelope.h"
#include "plugin/engine/voice/VoiceFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

class KlomSamplerSound;

/** Plays one note of one KlomSamplerSound: linear interpolation at a
    pitch-dependent rate, four envelopes (amplitude, choke, pitch, filter), a
    state-variable filter following the note and the filter envelope, gain and
    pan. Runs on the audio thread inside the synthesiser lock, except prepare,
    which the engine calls before the voice is reachable or under that lock. */
class KlomSamplerVoice : public juce::SynthesiserVoice
{
public:
    KlomSamplerVoice();
    ~KlomSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    /** renderSource, the filter and finishBlock in one. */
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    /** The first part of a block: the sample read through the amplitude,
        choke and pitch envelopes into the voice's own buffer, and the block's
        filter and gain settings. False when the voice renders nothing (it
        holds no sound); then finishBlock must not be called. The output's
        channel count decides how the gains are folded. */
    bool renderSource (int outputChannels, int numSamples);

    /** The framework's active test (a note is set), which this voice keeps,
        without the virtual call. */
    bool isSounding() const noexcept { return getCurrentlyPlayingNote() >= 0; }

    /** Whether the block from renderSource still has to go through getFilter. */
    bool needsFilter() const noexcept { return !filterBypassed; }
    VoiceFilter& getFilter() noexcept { return filter; }
    float* sourceChannel (int channel) noexcept { return renderBuffer.getWritePointer (channel); }

    /** The rest of a block, after the filter: gain and pan, meter, the mix
        into the output, and the end of the note when it ended. */
    void finishBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);

    /** The voice's own buffer is never shorter than this. */
    static constexpr int shortestBuffer = 32;

    /** Sizes the filter, gain and panner. Rendering allocates nothing. */
    void prepare (int blockSize, double sampleRate);

    /** Shared by every voice of every engine; numbers the starts. */
    static std::atomic<juce::uint32> startCounter;

    // Meter of the last sub-block, read and reset by the engine.
    float meterSumOfSquares = 0.0f;
    int meterCrossings = 0;
    int meterSamples = 0;
    int meterNote = -1;

    float lastSample = 0.0f;

    // What the sound editor's waveform and envelope views show. The audio
    // thread stores them while it renders and the message thread loads them
    // without a lock, so each is an atomic, used with relaxed order: every
    // field is read on its own and a reader tolerates one block's lag.
    std::atomic<float> playhead{0.0f};
    std::atomic<float> startPosition{-1.0f};
    std::atomic<int> startNoteNumber{-1};
    std::atomic<juce::uint32> startOrder{0};
    std::atomic<int> envelopeStage[3]{-1, -1, -1};
    std::atomic<float> envelopeProgress[3]{0.0f, 0.0f, 0.0f};
    std::atomic<float> envelopeLevel[3]{0.0f, 0.0f, 0.0f};

    int startFrame = 0;
    double lastIncrement = 0.0;
    float playedNote = 60.0f;
    float noteFrequency = 0.0f;
    double rateRatio = 1.0;
    double position = 0.0;
    float leftGain = 0.0f, rightGain = 0.0f;

    SamplerEnvelope gainEnvelope, chokeEnvelope, pitchEnvelope, filterEnvelope;

    float nyquist = 22050.0f;
    float smoothedLogCutoff = 0.0f;
    float smoothedResonance = 1.0f;
    bool firstBlock = true;

    KlomSamplerSound* sound = nullptr;
    /** The sound of the current note, held from its start until the voice is
        free, so that a stop inside a block cannot free it mid-block. */
    juce::ReferenceCountedObjectPtr<KlomSamplerSound> playingSound;
    SamplerInstrumentControls* controls = nullptr;

private:
    float gainTarget (const KlomSamplerSound&);
    void stopWithoutTailOff();
    void publishEnvelopeState (int index, const SamplerEnvelope& envelope);
    void setPanTargets (float pan);
    /** The block's cutoff and resonance from the filter envelope's last value w. */
    void updateFilter (const KlomSamplerSound&, float w, int n);
    /** Gain, then pan, from the smoothers, sample by sample. */
    void applyGains (float* channel0, float* channel1, int n);

    VoiceFilter filter;
    juce::AudioBuffer<float> renderBuffer;

    // What renderSource leaves for finishBlock: whether the smoothers' gain
    // and pan still have to be applied (a steady unfiltered block folds them
    // into the source), or the constant ones of a steady filtered block;
    // whether the note ended; the block's note.
    bool gainsPending = true;
    bool steadyGainsPending = false;
    float steadyGains[2]{};
    bool endsAfterBlock = false;
    int blockNote = -1;
    // The playhead's scale (one over the frame count) and the count it is for.
    int playheadFrames = -1;
    double playheadScale = 1.0;
    // The gain processor's linear 10 ms ramp and the balanced panner's two
    // 50 ms gains, applied after the filter.
    juce::SmoothedValue<float> gain, panLeft, panRight;
    bool filterBypassed = true;
    // The last gain in dB and its linear value: the power is paid when it changes.
    float cachedGainDb = std::numeric_limits<float>::quiet_NaN();
    float cachedGain = 0.0f;
    // The last steady increment and what it was computed from.
    float cachedExponent = std::numeric_limits<float>::quiet_NaN();
    double cachedRateRatio = 0.0;
    double cachedIncrement = 0.0;
    // The filter's last target cutoff and its logarithm, the smoothing factor
    // of the last block length, and the smoothed cutoff last applied.
    float lastTargetCutoff = std::numeric_limits<float>::quiet_NaN();
    float logTargetCutoff = 0.0f;
    int smoothingLength = 0;
    float smoothingFactor = 0.0f;
    float appliedLogCutoff = std::numeric_limits<float>::quiet_NaN();
    // The last region end and the trim values it was computed from.
    const KlomSamplerSound* regionSound = nullptr;
    float regionTrimStart = 0.0f, regionTrimLength = 0.0f;
    int regionEnd = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlomSamplerVoice)
};

/** The end of the playable region in source frames: the length ratio, and never
    more than 15 seconds of source after the trim start. */
int samplerRegionEnd (const KlomSamplerSound& sound);
