#include "plugin/engine/voice/KlomSamplerVoice.h"

#include "plugin/engine/sound/KlomSamplerSound.h"

#include <algorithm>
#include <cmath>

std::atomic<juce::uint32> KlomSamplerVoice::startCounter{0};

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
    return value >= 0.0f ? std::min ((double)value, 1.0) : 0.0;
}

float limitedPan (float pan) { return pan >= -1.0f ? std::min (pan, 1.0f) : (pan < -1.0f ? -1.0f : 0.0f); }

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
    const double end = std::floor (
        std::min (trimStart + maxRegionSeconds * s.sourceSampleRate, clampedFraction (s.sampleLengthRatio.get()) * n));

    Region region;
    region.end = (int)std::clamp (end, 0.0, n);

    const double start = std::floor (std::max (region.end - a * n, 0.0) * (double)s.playStart.get() + a * n);

    // A start outside the region (or not a number) is limited to it.
    if (start >= 0.0)
        region.start = (int)std::min (start, (double)std::max (region.end, 0));

    return region;
}

struct SteadyMeter
{
    float sumOfSquares;
    int crossings;
    float previous;
};

/** The steady block's loop: interpolation, constant gains (before and, with
    the filter, after it), meter and output, kept apart so that nothing in it
    has to be reloaded from memory. Returns the new read position. */
template <bool filtered>
[[gnu::noinline]] double
renderSteady (const float* __restrict left, const float* __restrict right, float* __restrict out0,
              float* __restrict out1, int n, double pos, double increment, float leftFactor, float rightFactor,
              float leftAfter, float rightAfter, juce::dsp::StateVariableTPTFilter<float>& filter, SteadyMeter& meter)
{
    float sumOfSquares = meter.sumOfSquares;
    int crossings = meter.crossings;
    float previous = meter.previous;

    for (int i = 0; i < n; ++i)
    {
        const int k = (int)pos;
        const auto f = (float)(pos - k);
        float y0 = (left[k] + (left[k + 1] - left[k]) * f) * leftFactor;
        float y1 = (right[k] + (right[k + 1] - right[k]) * f) * rightFactor;

        if constexpr (filtered)
        {
            y0 = filter.processSample (0, y0) * leftAfter;
            y1 = filter.processSample (1, y1) * rightAfter;
        }

        sumOfSquares += y0 * y0 + y1 * y1;
        crossings += (y0 >= 0.0f) != (previous >= 0.0f) ? 1 : 0;
        previous = y0;
        out0[i] += y0;
        out1[i] += y1;
        pos += increment;
    }

    meter = {sumOfSquares, crossings, previous};
    return pos;
}

/** A gated envelope holding its sustain: its level cannot move until a note-off. */
bool isHeldGate (const SamplerEnvelope& envelope)
{
    return envelope.stage == SamplerEnvelope::sustainStage && !envelope.parameters.trigger;
}
} // namespace

int samplerRegionEnd (const KlomSamplerSound& sound) { return regionOf (sound).end; }

KlomSamplerVoice::KlomSamplerVoice()
{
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
    filter.prepare ({sampleRate, (juce::uint32)std::max (blockSize, 1), 2});
    gain.reset (sampleRate, 0.01);
    panLeft.reset (sampleRate, 0.05);
    panRight.reset (sampleRate, 0.05);
    nyquist = (float)(sampleRate * 0.5);
    smoothingLength = 0;
    appliedLogCutoff = std::numeric_limits<float>::quiet_NaN();
}

void KlomSamplerVoice::setPanTargets (float pan)
{
    // The framework's balanced rule: full level in the middle, the far side
    // fading out towards the edges.
    const auto normalisedPan = 0.5f * (pan + 1.0f);
    panLeft.setTargetValue (std::min (0.5f, 1.0f - normalisedPan) * 2.0f);
    panRight.setTargetValue (std::min (0.5f, normalisedPan) * 2.0f);
}

float KlomSamplerVoice::gainTarget (const KlomSamplerSound& s)
{
    if (controls != nullptr && !controls->audible.load (std::memory_order_relaxed))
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
    playingSound = s;
    regionSound = nullptr;
    playedNote = (float)midiNoteNumber + s->samplePitch.get() + s->pitchFinetune.get() +
                 (controls != nullptr ? controls->transposeSemitones.load (std::memory_order_relaxed) : 0.0f);
    noteFrequency = 440.0f * std::exp2 ((playedNote - 69.0f) / 12.0f);

    gain.setCurrentAndTargetValue (gainTarget (*s));
    setPanTargets (limitedPan (s->pan.get()));
    panLeft.setCurrentAndTargetValue (panLeft.getTargetValue());
    panRight.setCurrentAndTargetValue (panRight.getTargetValue());

    filter.reset();
    firstBlock = true;
    appliedLogCutoff = std::numeric_limits<float>::quiet_NaN();
    smoothingLength = 0;

    const auto region = regionOf (*s);
    startFrame = region.start;
    position = startFrame;

    const auto frames = s->numSamples;
    startPosition = frames > 0 ? (float)startFrame / (float)frames : -1.0f;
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
        filter.setType (type == 0   ? juce::dsp::StateVariableTPTFilterType::lowpass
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
    playingSound = nullptr;
}

void KlomSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    int n = numSamples;

    // The voice holds its sound until it is free again, so a stop at the end
    // of this block frees nothing the block still reads.
    auto* s = playingSound.get();

    if (s == nullptr || n <= 0 || !isVoiceActive())
        return;

    if (s->sample == nullptr)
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
    const double lastReadable = (double)(frames + DecodedSample::guardFrames - 2);

    // The region's end follows the sound's live trim values; it is computed
    // again only when one of them moved.
    const float trimStart = s->sampleStart.get(), trimLength = s->sampleLengthRatio.get();

    if (s != regionSound || trimStart != regionTrimStart || trimLength != regionTrimLength)
    {
        regionSound = s;
        regionTrimStart = trimStart;
        regionTrimLength = trimLength;
        regionEnd = samplerRegionEnd (*s);
    }

    const int end = regionEnd;
    const double endFrame = end;
    const bool looping = end > 0 && s->loopEnabled.get();
    const double outputRate = getSampleRate();
    const double fadeLength = std::max (outputRate * endFadeSeconds, 1.0);

    // What the envelope views show of the filter envelope is its state before
    // this block advances it.
    publishEnvelopeState (2, filterEnvelope);

    // The filter envelope advances whether or not the filter is in the path;
    // its last value sets the cutoff for the whole block.
    float w = 0.0f;

    if (filterEnvelope.stage == SamplerEnvelope::idle)
        w = 0.0f;
    else if (isHeldGate (filterEnvelope))
        w = filterEnvelope.level = filterEnvelope.parameters.sustain;
    else
        w = filterEnvelope.advance (n);

    if (!filterBypassed)
    {
        const float base = noteFrequency * s->filterKeyTracking.get() + s->filterCutoff.get();
        auto targetCutoff = std::min (std::exp2 (w * s->filterEnvAmount.get() / 12.0f) * base, nyquist - 2.0f);
        targetCutoff = targetCutoff >= 1.0f ? targetCutoff : 1.0f;
        auto targetResonance = s->filterResonance.get();
        targetResonance = targetResonance >= 1.0f ? targetResonance : 1.0f;

        // The logarithm and the coefficients are computed again only when their
        // inputs moved: a held cutoff costs nothing per block.
        if (targetCutoff != lastTargetCutoff)
        {
            lastTargetCutoff = targetCutoff;
            logTargetCutoff = std::log (targetCutoff);
        }

        if (firstBlock)
        {
            smoothedLogCutoff = logTargetCutoff;
            smoothedResonance = targetResonance;
            firstBlock = false;
        }
        else if (smoothedLogCutoff != logTargetCutoff || smoothedResonance != targetResonance)
        {
            if (n != smoothingLength)
            {
                smoothingLength = n;
                smoothingFactor = (float)(1.0 - std::exp (-n / (outputRate * filterSmoothingSeconds)));
            }

            smoothedLogCutoff += (logTargetCutoff - smoothedLogCutoff) * smoothingFactor;
            smoothedResonance += (targetResonance - smoothedResonance) * smoothingFactor;
        }

        if (smoothedLogCutoff != appliedLogCutoff)
        {
            appliedLogCutoff = smoothedLogCutoff;
            auto cutoff = std::min (std::exp (smoothedLogCutoff), nyquist - 2.0f);
            cutoff = cutoff >= 1.0f ? cutoff : 1.0f;
            filter.setCutoffFrequency (cutoff);
        }

        if (smoothedResonance != filter.getResonance())
            filter.setResonance (smoothedResonance);
    }

    gain.setTargetValue (gainTarget (*s));
    setPanTargets (limitedPan (s->pan.get()));

    const float pitchEnvAmount = s->pitchEnvAmount.get();
    const float noteOffset = playedNote - s->playbackRootNote.get();
    const float lg = leftGain, rg = rightGain;
    float lastPitchTerm = std::numeric_limits<float>::quiet_NaN();
    double increment = lastIncrement;
    double pos = position;
    double previousIncrement = lastIncrement;
    bool playing = true;

    const int outputChannels = outputBuffer.getNumChannels();
    float* out0 = outputChannels > 0 ? outputBuffer.getWritePointer (0, startSample) : nullptr;
    float* out1 = outputChannels > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    float sumOfSquares = 0.0f;
    int crossings = 0;
    float previous = lastSample;

    // Most blocks of a sounding note are steady: gain and choke envelopes held
    // in their gated sustain, no pitch movement, no smoothing, and
    // neither the end fade nor the region's end within reach. Such a block
    // needs none of the per-sample decisions below; its gains fold into one
    // factor per channel (the same product, up to float rounding).
    // A pitch envelope without depth moves nothing, as long as its levels are
    // numbers; it then only has to run its course beside the block.
    const auto& pe = pitchEnvelope.parameters;
    const bool silentPitchEnvelope =
        pitchEnvAmount == 0.0f &&
        std::isfinite (pe.sustain + pe.holdTilt + pe.attackCurve + pe.decayCurve + pe.releaseCurve +
                       pitchEnvelope.level + pitchEnvelope.releaseStartLevel);
    const bool steadyPitch =
        pitchEnvelope.stage == SamplerEnvelope::idle || isHeldGate (pitchEnvelope) || silentPitchEnvelope;
    const bool steadyEnvelopes = isHeldGate (gainEnvelope) && isHeldGate (chokeEnvelope) && steadyPitch;

    if (steadyEnvelopes && out1 != nullptr && pos >= 0.0 && !gain.isSmoothing() && !panLeft.isSmoothing() &&
        !panRight.isSmoothing())
    {
        const float pitchLevel = pitchEnvelope.stage == SamplerEnvelope::idle ? 0.0f
                                 : isHeldGate (pitchEnvelope)                 ? pitchEnvelope.parameters.sustain
                                                                              : 0.0f;
        const float exponent = (pitchLevel * pitchEnvAmount + noteOffset) / 12.0f;

        if (exponent != cachedExponent || rateRatio != cachedRateRatio)
        {
            cachedExponent = exponent;
            cachedRateRatio = rateRatio;
            cachedIncrement = std::exp2 ((double)exponent) * rateRatio;
        }

        const double steadyIncrement = cachedIncrement;
        const double reach = pos + (n + 1) * steadyIncrement + 1.0;

        const bool clearOfEnd =
            looping ? reach < endFrame
                    : (previousIncrement <= 0.0 || endFrame - pos >= fadeLength * previousIncrement + 1.0) &&
                          reach + fadeLength * steadyIncrement < endFrame;

        if (steadyIncrement > 0.0 && std::isfinite (steadyIncrement) && clearOfEnd)
        {
            const float amp = std::min (chokeEnvelope.next(), gainEnvelope.next());
            const float gi = gain.getNextValue();
            const float pl = panLeft.getNextValue();
            const float pr = panRight.getNextValue();

            SteadyMeter meter{sumOfSquares, crossings, previous};
            if (filterBypassed)
                pos = renderSteady<false> (left, right, out0, out1, n, pos, steadyIncrement, lg * amp * gi * pl,
                                           rg * amp * gi * pr, 1.0f, 1.0f, filter, meter);
            else
                pos = renderSteady<true> (left, right, out0, out1, n, pos, steadyIncrement, lg * amp, rg * amp, gi * pl,
                                          gi * pr, filter, meter);
            sumOfSquares = meter.sumOfSquares;
            crossings = meter.crossings;
            previous = meter.previous;
            previousIncrement = steadyIncrement;

            if (pitchEnvelope.stage != SamplerEnvelope::idle)
                pitchEnvelope.advance (n);

            n = 0;
        }
    }

    // One pass: source, envelopes, filter, gain, pan, meter and output. After
    // the note ends inside the block the rest is silence that still runs
    // through the filter and the smoothers.
    for (int i = 0; i < n; ++i)
    {
        float x0 = 0.0f, x1 = 0.0f;

        if (playing)
        {
            if (!(pos >= 0.0))
                pos = 0.0;
            else if (pos > lastReadable)
                pos = lastReadable;

            const int k = (int)pos;
            const auto f = (float)(pos - k);
            const float l = left[k] + (left[k + 1] - left[k]) * f;
            const float r = right[k] + (right[k + 1] - right[k]) * f;

            const float g = gainEnvelope.next();
            const float c = chokeEnvelope.next();

            if (chokeEnvelope.stage == SamplerEnvelope::idle || gainEnvelope.stage == SamplerEnvelope::idle)
            {
                playing = false;
            }
            else
            {
                float amp = std::min (c, g);

                if (!looping && previousIncrement > 0.0 && endFrame - pos < fadeLength * previousIncrement)
                    amp *= (float)std::max ((endFrame - pos) / previousIncrement / fadeLength, 0.0);

                x0 = l * lg * amp;
                x1 = r * rg * amp;

                // The increment follows the pitch envelope sample by sample; the
                // power is only recomputed when the envelope's part moved.
                const float pitchTerm = pitchEnvelope.next() * pitchEnvAmount;

                if (pitchTerm != lastPitchTerm)
                {
                    lastPitchTerm = pitchTerm;
                    increment = std::exp2 ((double)((pitchTerm + noteOffset) / 12.0f)) * rateRatio;
                }

                previousIncrement = increment;
                pos += increment;

                if (!(pos <= endFrame))
                {
                    pos = looping ? std::fmod (pos, endFrame) : pos;
                    playing = looping && std::isfinite (pos);
                }
            }
        }

        if (!filterBypassed)
        {
            x0 = filter.processSample (0, x0);
            x1 = filter.processSample (1, x1);
        }

        const float gi = gain.getNextValue();
        const float y0 = x0 * gi * panLeft.getNextValue();
        const float y1 = x1 * gi * panRight.getNextValue();

        sumOfSquares += y0 * y0 + y1 * y1;
        crossings += (y0 >= 0.0f) != (previous >= 0.0f) ? 1 : 0;
        previous = y0;

        if (out1 != nullptr)
        {
            out0[i] += y0;
            out1[i] += y1;
        }
        else if (out0 != nullptr)
        {
            out0[i] += y0 * 0.5f;
            out0[i] += y1 * 0.5f;
        }
    }

    position = pos;
    lastIncrement = previousIncrement;

    if (!filterBypassed)
        filter.snapToZero();

    lastSample = previous;
    meterSumOfSquares += sumOfSquares;
    meterCrossings += crossings;
    meterSamples += numSamples;
    meterNote = blockNote;

    playhead = frames >= 2 ? (float)(position / frames) : (float)position;
    publishEnvelopeState (0, gainEnvelope);
    publishEnvelopeState (1, pitchEnvelope);

    if (!playing)
        stopWithoutTailOff();
}

void KlomSamplerVoice::publishEnvelopeState (int index, const SamplerEnvelope& env)
{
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

    envelopeStage[index] = displayStage;
    envelopeProgress[index] = (float)std::clamp (progress, 0.0, 1.0);
    envelopeLevel[index] = env.level;
}
