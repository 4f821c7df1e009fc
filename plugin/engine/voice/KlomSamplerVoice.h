#pragma once

#include "plugin/engine/InstrumentControls.h"
#include "plugin/engine/voice/SamplerEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    /** Sizes the filter, gain, panner and render buffer; the only allocation. */
    void prepare (int blockSize, double sampleRate);

    /** Shared by every voice of every engine; numbers the starts. */
    static std::atomic<juce::uint32> startCounter;

    // Meter of the last sub-block, read and reset by the engine.
    float meterSumOfSquares = 0.0f;
    int meterCrossings = 0;
    int meterSamples = 0;
    int meterNote = -1;

    float lastSample = 0.0f;

    // What the sound editor's waveform and envelope views show.
    float playhead = 0.0f;
    float startPosition = -1.0f;
    int startNoteNumber = -1;
    juce::uint32 startOrder = 0;
    int envelopeStage[3] { -1, -1, -1 };
    float envelopeProgress[3] {};
    float envelopeLevel[3] {};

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
    SamplerInstrumentControls* controls = nullptr;

private:
    void renderChunk (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);
    float gainTarget (const KlomSamplerSound&);
    void stopWithoutTailOff();
    void publishEnvelopeState();

    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::dsp::Gain<float> gain;
    juce::dsp::Panner<float> panner;
    bool filterBypassed = true;
    // The last gain in dB and its linear value: the power is paid when it changes.
    float cachedGainDb = std::numeric_limits<float>::quiet_NaN();
    float cachedGain = 0.0f;
    juce::AudioBuffer<float> renderBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlomSamplerVoice)
};

/** The end of the playable region in source frames: the length ratio, and never
    more than 15 seconds of source after the trim start. */
int samplerRegionEnd (const KlomSamplerSound& sound);
