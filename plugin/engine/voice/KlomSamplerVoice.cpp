#include "plugin/engine/voice/KlomSamplerVoice.h"

#include "plugin/engine/sound/KlomSamplerSound.h"

#include <algorithm>
#include <cmath>

std::atomic<juce::uint32> KlomSamplerVoice::startCounter { 0 };

namespace
{
// The last 6 ms before the end of an unlooped region fade out.
constexpr double endFadeSeconds = 0.006;
// The filter's cutoff and resonance follow their targets with a 3 ms one-pole smoother.
constexpr double filterSmoothingSeconds = 0.003;
// No region plays more than this much source after its trim start.
constexpr double maxRegionSeconds = 15.0;

double clampedFraction (float value)
{
    // Not a number counts as 0, so that no frame index is computed from it.
    return value >= 0.0f ? std::min ((double) value, 1.0) : 0.0;
}

float limitedPan (float pan)
{
    return pan >= -1.0f ? std::min (pan, 1.0f) : (pan < -1.0f ? -1.0f : 0.0f);
}

struct Region
{
    int end = 0;
    int start = 0;
};

Region regionOf (const KlomSamplerSound& s)
{
    const double n = s.numSamples;
    const double a = s.sampleStart.get();
    const double trimStart = clampedFraction (s.sampleStart.get()) * n;
    const double end = std::floor (std::min (trimStart + maxRegionSeconds * s.sourceSampleRate,
                                             clampedFraction (s.sampleLengthRatio.get()) * n));

    Region region;
    region.end = (int) std::clamp (end, 0.0, n);

    const double start = std::floor (std::max (region.end - a * n, 0.0) * (double) s.playStart.get() + a * n);

    // A start outside the region (or not a number) is limited to it.
    if (start >= 0.0)
        region.start = (int) std::min (start, (double) std::max (region.end, 0));

    return region;
}
} // namespace

int samplerRegionEnd (const KlomSamplerSound& sound)
{
    return regionOf (sound).end;
}

KlomSamplerVoice::KlomSamplerVoice()
{
    panner.setRule (juce::dsp::PannerRule::balanced);
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.setCutoffFrequency (1000.0f);
    filter.setResonance (1.0f / juce::MathConstants<float>::sqrt2);
}

KlomSamplerVoice::~KlomSamplerVoice() = default;

bool KlomSamplerVoice::canPlaySound (juce::SynthesiserSound* s)
{
    return dynamic_cast<KlomSamplerSound*> (s) != nullptr;
}

void KlomSamplerVoice::prepare (int blockSize, double sampleRate)
{
    const auto frames = std::max (blockSize, 1);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) frames, 2 };

    filter.prepare (spec);
    gain.prepare (spec);
    gain.setRampDurationSeconds (0.01);
    gain.reset();
    panner.prepare (spec);
    nyquist = (float) (sampleRate * 0.5);

    if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != frames)
        renderBuffer.setSize (2, frames);
}

float KlomSamplerVoice::gainTarget (const KlomSamplerSound& s)
{
    if (controls != nullptr && ! controls->audible.load (std::memory_order_relaxed))
        return 0.0f;

    auto db = s.gainDb.get() + s.sampleGainDb.get();

    if (controls != nullptr)
        db += controls->volumeDb.load (std::memory_order_relaxed);

    if (db != cachedGainDb)
    {
        cachedGainDb = db;
        cachedGain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

    return cachedGain;
}

void KlomSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* synthSound, int)
{
    auto* s = dynamic_cast<KlomSamplerSound*> (synthSound);

    if (s == nullptr)
        return;

    sound = s;
    playedNote = (float) midiNoteNumber + s->samplePitch.get() + s->pitchFinetune.get()
               + (controls != nullptr ? controls->transposeSemitones.load (std::memory_order_relaxed) : 0.0f);
    noteFrequency = 440.0f * std::exp2 ((playedNote - 69.0f) / 12.0f);

    gain.setGainLinear (gainTarget (*s));
    gain.reset();

    panner.setPan (limitedPan (s->pan.get()));
    panner.reset();

    filter.reset();
    firstBlock = true;

    const auto region = regionOf (*s);
    startFrame = region.start;
    position = startFrame;

    const auto frames = s->numSamples;
    startPosition = frames > 0 ? (float) startFrame / (float) frames : -1.0f;
    startNoteNumber = midiNoteNumber;
    startOrder = ++startCounter;

    leftGain = rightGain = velocity;
    rateRatio = s->sourceSampleRate / getSampleRate();

    const auto outputRate = getSampleRate();
    gainEnvelope.start (s->gainEnvelope, outputRate);
    chokeEnvelope.start (s->chokeEnvelope, outputRate);
    pitchEnvelope.start (s->pitchEnvelope, outputRate);
    filterEnvelope.start (s->filterEnvelope, outputRate);

    if (s->filterEnabled.get())
    {
        filterBypassed = false;
        const auto type = s->filterType.get();
        filter.setType (type == 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                        : type == 1 ? juce::dsp::StateVariableTPTFilterType::highpass
                                    : juce::dsp::StateVariableTPTFilterType::bandpass);
    }
    else
    {
        filterBypassed = true;
    }
}

void KlomSamplerVoice::stopNote (float velocity, bool allowTailOff)
{
    // Chokes, cuts, same-note retriggers and note-offs of velocity 127 all
    // stop with full velocity: they end the note within the choke release.
    if (velocity > 0.99f)
        chokeEnvelope.noteOff();

    if (allowTailOff)
    {
        gainEnvelope.noteOff();
        pitchEnvelope.noteOff();
        filterEnvelope.noteOff();
        sound = nullptr;
        return;
    }

    stopWithoutTailOff();
}

void KlomSamplerVoice::stopWithoutTailOff()
{
    clearCurrentNote();
    gainEnvelope.reset();
    chokeEnvelope.reset();
    pitchEnvelope.reset();
    filterEnvelope.reset();
    sound = nullptr;
}

void KlomSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // The engine renders in sub-blocks no longer than the prepared block; a
    // longer request still never writes past the render buffer.
    const auto chunk = renderBuffer.getNumSamples();

    while (numSamples > 0 && isVoiceActive())
    {
        const auto n = std::min (numSamples, chunk);
        renderChunk (outputBuffer, startSample, n);
        startSample += n;
        numSamples -= n;
    }
}

void KlomSamplerVoice::renderChunk (juce::AudioBuffer<float>& outputBuffer, int startSample, int n)
{
    // Held for the whole chunk: a stop inside it cannot free the sound.
    const juce::SynthesiserSound::Ptr held = getCurrentlyPlayingSound();

    if (held == nullptr)
        return;

    // canPlaySound lets only our sounds start on this voice.
    auto* s = static_cast<KlomSamplerSound*> (held.get());

    if (s->sample == nullptr || n <= 0)
    {
        stopWithoutTailOff();
        return;
    }

    const auto& data = s->sample->buffer;
    const float* left = data.getReadPointer (0);
    const float* right = data.getNumChannels() > 1 ? data.getReadPointer (1) : left;
    const int blockNote = getCurrentlyPlayingNote();
    const int frames = s->numSamples;
    // The last readable index pair is (k, k + 1) inside the silent guard frames.
    const double lastReadable = (double) (frames + DecodedSample::guardFrames - 2);

    renderBuffer.clear (0, n);
    float* __restrict outLeft = renderBuffer.getWritePointer (0);
    float* __restrict outRight = renderBuffer.getWritePointer (1);

    const int end = samplerRegionEnd (*s);
    const double endFrame = end;
    const bool looping = end > 0 && s->loopEnabled.get();
    const double outputRate = getSampleRate();
    const double fadeLength = std::max (outputRate * endFadeSeconds, 1.0);

    const float pitchEnvAmount = s->pitchEnvAmount.get();
    const float noteOffset = playedNote - s->playbackRootNote.get();
    const float lg = leftGain, rg = rightGain;
    float lastPitchTerm = std::numeric_limits<float>::quiet_NaN();
    double increment = lastIncrement;
    double pos = position;
    double previousIncrement = lastIncrement;
    bool stopped = false;

    for (int i = 0; i < n; ++i)
    {
        if (! (pos >= 0.0))
            pos = 0.0;
        else if (pos > lastReadable)
            pos = lastReadable;

        const int k = (int) pos;
        const auto f = (float) (pos - k);
        const float l = left[k] + (left[k + 1] - left[k]) * f;
        const float r = right[k] + (right[k + 1] - right[k]) * f;

        const float g = gainEnvelope.next();
        const float c = chokeEnvelope.next();

        if (chokeEnvelope.stage == SamplerEnvelope::idle || gainEnvelope.stage == SamplerEnvelope::idle)
        {
            stopped = true;
            break;
        }

        float amp = std::min (c, g);

        if (! looping && previousIncrement > 0.0 && endFrame - pos < fadeLength * previousIncrement)
            amp *= (float) std::max ((endFrame - pos) / previousIncrement / fadeLength, 0.0);

        outLeft[i] = l * lg * amp;
        outRight[i] = r * rg * amp;

        // The increment follows the pitch envelope sample by sample; the power
        // is only recomputed when the envelope's contribution moved.
        const float pitchTerm = pitchEnvelope.next() * pitchEnvAmount;

        if (pitchTerm != lastPitchTerm)
        {
            lastPitchTerm = pitchTerm;
            increment = std::exp2 ((double) ((pitchTerm + noteOffset) / 12.0f)) * rateRatio;
        }

        previousIncrement = increment;
        pos += increment;

        if (! (pos <= endFrame))
        {
            if (looping)
            {
                pos = std::fmod (pos, endFrame);

                if (std::isfinite (pos))
                    continue;
            }

            stopped = true;
            break;
        }
    }

    position = pos;
    lastIncrement = previousIncrement;

    if (stopped)
        stopWithoutTailOff();

    playhead = frames >= 2 ? (float) (position / frames) : (float) position;
    publishEnvelopeState();

    // The filter envelope advances whether or not the filter is in the path.
    float w = 0.0f;

    for (int i = 0; i < n; ++i)
        w = filterEnvelope.next();

    // Cutoff and resonance once per block; a bypassed filter cannot come back
    // during the note, so its smoother is left alone.
    float cutoff = 1.0f;

    if (! filterBypassed)
    {
        const float base = noteFrequency * s->filterKeyTracking.get() + s->filterCutoff.get();
        auto targetCutoff = std::min (std::exp2 (w * s->filterEnvAmount.get() / 12.0f) * base, nyquist - 2.0f);
        targetCutoff = targetCutoff >= 1.0f ? targetCutoff : 1.0f;
        auto targetResonance = s->filterResonance.get();
        targetResonance = targetResonance >= 1.0f ? targetResonance : 1.0f;

        if (firstBlock)
        {
            smoothedLogCutoff = std::log (targetCutoff);
            smoothedResonance = targetResonance;
            firstBlock = false;
        }
        else
        {
            const auto k = (float) (1.0 - std::exp (-n / (outputRate * filterSmoothingSeconds)));
            smoothedLogCutoff += (std::log (targetCutoff) - smoothedLogCutoff) * k;
            smoothedResonance += (targetResonance - smoothedResonance) * k;
        }

        cutoff = std::min (std::exp (smoothedLogCutoff), nyquist - 2.0f);
        cutoff = cutoff >= 1.0f ? cutoff : 1.0f;
    }

    gain.setGainLinear (gainTarget (*s));
    panner.setPan (limitedPan (s->pan.get()));

    juce::dsp::AudioBlock<float> block (renderBuffer);
    auto active = block.getSubBlock (0, (size_t) n);
    juce::dsp::ProcessContextReplacing<float> context (active);

    if (! filterBypassed)
    {
        filter.setCutoffFrequency (cutoff);
        filter.setResonance (smoothedResonance);
        filter.process (context);
        filter.snapToZero();
    }

    gain.process (context);
    panner.process (context);

    float sumOfSquares = 0.0f;
    int crossings = 0;
    float previous = lastSample;

    for (int i = 0; i < n; ++i)
    {
        sumOfSquares += outLeft[i] * outLeft[i] + outRight[i] * outRight[i];

        if ((outLeft[i] >= 0.0f) != (previous >= 0.0f))
            ++crossings;

        previous = outLeft[i];
    }

    lastSample = previous;
    meterSumOfSquares += sumOfSquares;
    meterCrossings += crossings;
    meterSamples += n;
    meterNote = blockNote;

    const auto outputChannels = outputBuffer.getNumChannels();

    if (outputChannels >= 2)
    {
        outputBuffer.addFrom (0, startSample, renderBuffer, 0, 0, n);
        outputBuffer.addFrom (1, startSample, renderBuffer, 1, 0, n);
    }
    else if (outputChannels == 1)
    {
        outputBuffer.addFrom (0, startSample, renderBuffer, 0, 0, n, 0.5f);
        outputBuffer.addFrom (0, startSample, renderBuffer, 1, 0, n, 0.5f);
    }
}

void KlomSamplerVoice::publishEnvelopeState()
{
    const SamplerEnvelope* envelopes[] = { &gainEnvelope, &pitchEnvelope, &filterEnvelope };

    for (int e = 0; e < 3; ++e)
    {
        const auto& env = *envelopes[e];
        double progress = 0.0;
        int displayStage = -1;

        switch (env.stage)
        {
            case SamplerEnvelope::attackStage:
                displayStage = 0;
                progress = env.attackPhase;
                break;
            case SamplerEnvelope::decayStage:
                displayStage = 1;
                progress = env.decayPhase;
                break;
            case SamplerEnvelope::sustainStage:
            {
                displayStage = 2;
                const auto holdSamples = env.parameters.hold * env.sampleRate;

                if (env.parameters.trigger && env.holdCountdown >= 0.0f && holdSamples > 0.0)
                    progress = 1.0 - env.holdCountdown / holdSamples;
                break;
            }
            case SamplerEnvelope::releaseStage:
                displayStage = 3;
                progress = env.releaseStartLevel > 0.0f ? env.releasePhase : 1.0;
                break;
            default:
                break;
        }

        envelopeStage[e] = displayStage;
        envelopeProgress[e] = (float) std::clamp (progress, 0.0, 1.0);
        envelopeLevel[e] = env.level;
    }
}
