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

/** A steady block's read: linear interpolation at a constant increment,
    times one factor per channel. Returns the new read position. Each
    sample's position is the block's start plus its own multiple of the
    increment rather than a running sum, so that no sample waits for the one
    before and the compiler can read several at once; the two differ only in
    the last bits of a double. */
[[gnu::noinline]] double readSteady (const float* __restrict left, const float* __restrict right, float* __restrict x0,
                                     float* __restrict x1, int n, double pos, double increment, float leftFactor,
                                     float rightFactor)
{
    for (int i = 0; i < n; ++i)
    {
        const double p = pos + i * increment;
        const int k = (int)p;
        const auto f = (float)(p - k);
        x0[i] = (left[k] + (left[k + 1] - left[k]) * f) * leftFactor;
        x1[i] = (right[k] + (right[k + 1] - right[k]) * f) * rightFactor;
    }

    return pos + n * increment;
}

void applySteadyGains (float* __restrict y0, float* __restrict y1, int n, float leftGain, float rightGain)
{
    for (int i = 0; i < n; ++i)
    {
        y0[i] *= leftGain;
        y1[i] *= rightGain;
    }
}

/** The smoothers' product when none of them moves: gain, then pan. */
void applyHeldGains (float* __restrict y0, float* __restrict y1, int n, float gain, float panLeft, float panRight)
{
    for (int i = 0; i < n; ++i)
    {
        y0[i] = y0[i] * gain * panLeft;
        y1[i] = y1[i] * gain * panRight;
    }
}

struct BlockMeter
{
    float sumOfSquares = 0.0f;
    int crossings = 0;
};

/** Sum of squares of both channels and sign changes on channel 0 from
    `previous`, in four running sums that the compiler keeps in one vector. */
BlockMeter meterOf (const float* __restrict y0, const float* __restrict y1, int n, float previous)
{
    float sums[4]{};
    int i = 0;

    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += y0[i + j] * y0[i + j] + y1[i + j] * y1[i + j];

    for (; i < n; ++i)
        sums[0] += y0[i] * y0[i] + y1[i] * y1[i];

    BlockMeter meter;
    meter.sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    if (n > 0)
        meter.crossings = (y0[0] >= 0.0f) != (previous >= 0.0f) ? 1 : 0;

    int crossings = 0;

    for (int k = 1; k < n; ++k)
        crossings += (y0[k] >= 0.0f) != (y0[k - 1] >= 0.0f) ? 1 : 0;

    meter.crossings += crossings;
    return meter;
}

void mixStereo (const float* __restrict y0, const float* __restrict y1, float* __restrict out0, float* __restrict out1,
                int n)
{
    for (int i = 0; i < n; ++i)
    {
        out0[i] += y0[i];
        out1[i] += y1[i];
    }
}

void mixMono (const float* __restrict y0, const float* __restrict y1, float* __restrict out0, int n)
{
    for (int i = 0; i < n; ++i)
    {
        out0[i] += y0[i] * 0.5f;
        out0[i] += y1[i] * 0.5f;
    }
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
    filter.setType (VoiceFilter::Type::lowpass);
    filter.setCutoffFrequency (1000.0f);
    filter.setResonance (1.0f / juce::MathConstants<float>::sqrt2);
    renderBuffer.setSize (2, shortestBuffer);
}

KlomSamplerVoice::~KlomSamplerVoice() = default;

bool KlomSamplerVoice::canPlaySound (juce::SynthesiserSound* s)
{
    return dynamic_cast<KlomSamplerSound*> (s) != nullptr;
}

void KlomSamplerVoice::prepare (int blockSize, double sampleRate)
{
    filter.prepare (sampleRate);

    // The engine renders sub-blocks of at most 32 samples, whatever its block size.
    const int bufferLength = std::max (blockSize, shortestBuffer);

    if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != bufferLength)
        renderBuffer.setSize (2, bufferLength);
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
    startPosition.store (frames > 0 ? (float)startFrame / (float)frames : -1.0f, std::memory_order_relaxed);
    startNoteNumber.store (midiNoteNumber, std::memory_order_relaxed);
    startOrder.store (++startCounter, std::memory_order_relaxed);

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
        filter.setType (type == 0   ? VoiceFilter::Type::lowpass
                        : type == 1 ? VoiceFilter::Type::highpass
                                    : VoiceFilter::Type::bandpass);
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
    // The voice's own buffer holds a block of the engine's; a longer call
    // runs in pieces of that length.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, renderBuffer.getNumSamples());

        if (!renderSource (outputBuffer.getNumChannels(), n))
            return;

        if (needsFilter())
            filter.process (sourceChannel (0), sourceChannel (1), n);

        finishBlock (outputBuffer, startSample + done, n);
        done += n;
    }
}

bool KlomSamplerVoice::renderSource (int outputChannels, int numSamples)
{
    const int n = std::min (numSamples, renderBuffer.getNumSamples());

    // The voice holds its sound until it is free again, so a stop at the end
    // of this block frees nothing the block still reads.
    auto* s = playingSound.get();

    if (s == nullptr || n <= 0 || !isSounding())
        return false;

    if (s->sample == nullptr)
    {
        stopWithoutTailOff();
        return false;
    }

    const auto& data = s->sample->buffer;
    const float* left = data.getReadPointer (0);
    const float* right = data.getNumChannels() > 1 ? data.getReadPointer (1) : left;
    blockNote = getCurrentlyPlayingNote();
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
        updateFilter (*s, w, n);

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

    float* x0 = renderBuffer.getWritePointer (0);
    float* x1 = renderBuffer.getWritePointer (1);
    gainsPending = true;
    steadyGainsPending = false;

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

    if (steadyEnvelopes && outputChannels > 1 && pos >= 0.0 && !gain.isSmoothing() && !panLeft.isSmoothing() &&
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

            // Unfiltered, the gains fold into the source; filtered, the
            // envelope goes before the filter and gain and pan after it.
            if (filterBypassed)
            {
                pos = readSteady (left, right, x0, x1, n, pos, steadyIncrement, lg * amp * gi * pl, rg * amp * gi * pr);
                gainsPending = false;
            }
            else
            {
                pos = readSteady (left, right, x0, x1, n, pos, steadyIncrement, lg * amp, rg * amp);
                steadyGains[0] = gi * pl;
                steadyGains[1] = gi * pr;
                steadyGainsPending = true;
                gainsPending = false;
            }

            previousIncrement = steadyIncrement;

            if (pitchEnvelope.stage != SamplerEnvelope::idle)
                pitchEnvelope.advance (n);

            position = pos;
            lastIncrement = previousIncrement;
            endsAfterBlock = false;
            return true;
        }
    }

    // Sample by sample: source and envelopes. After the note ends inside the
    // block the rest is silence that still runs through the filter and the
    // smoothers.
    int i = 0;

    for (; i < n && playing; ++i)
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
            x0[i] = x1[i] = 0.0f;
            break;
        }

        float amp = std::min (c, g);

        if (!looping && previousIncrement > 0.0 && endFrame - pos < fadeLength * previousIncrement)
            amp *= (float)std::max ((endFrame - pos) / previousIncrement / fadeLength, 0.0);

        x0[i] = l * lg * amp;
        x1[i] = r * rg * amp;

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

    for (; i < n; ++i)
        x0[i] = x1[i] = 0.0f;

    position = pos;
    lastIncrement = previousIncrement;
    endsAfterBlock = !playing;
    return true;
}

void KlomSamplerVoice::finishBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    const int n = std::min (numSamples, renderBuffer.getNumSamples());
    float* y0 = renderBuffer.getWritePointer (0);
    float* y1 = renderBuffer.getWritePointer (1);

    if (!filterBypassed)
        filter.snapToZero();

    // Gain and pan: constant factors in a steady filtered block, the
    // smoothers sample by sample otherwise (as constants when none moves).
    if (steadyGainsPending)
        applySteadyGains (y0, y1, n, steadyGains[0], steadyGains[1]);

    if (gainsPending)
        applyGains (y0, y1, n);

    const int outputChannels = outputBuffer.getNumChannels();
    auto meter = meterOf (y0, y1, n, lastSample);

    if (outputChannels > 1)
        mixStereo (y0, y1, outputBuffer.getWritePointer (0, startSample), outputBuffer.getWritePointer (1, startSample),
                   n);
    else if (outputChannels == 1)
        mixMono (y0, y1, outputBuffer.getWritePointer (0, startSample), n);

    lastSample = n > 0 ? y0[n - 1] : lastSample;
    meterSumOfSquares += meter.sumOfSquares;
    meterCrossings += meter.crossings;
    meterSamples += numSamples;
    meterNote = blockNote;

    const int frames = playingSound != nullptr ? playingSound->numSamples : 0;

    if (frames != playheadFrames)
    {
        playheadFrames = frames;
        playheadScale = frames >= 2 ? 1.0 / frames : 1.0;
    }

    playhead.store ((float)(position * playheadScale), std::memory_order_relaxed);
    publishEnvelopeState (0, gainEnvelope);
    publishEnvelopeState (1, pitchEnvelope);

    if (endsAfterBlock)
        stopWithoutTailOff();
}

void KlomSamplerVoice::applyGains (float* y0, float* y1, int n)
{
    if (!gain.isSmoothing() && !panLeft.isSmoothing() && !panRight.isSmoothing())
    {
        applyHeldGains (y0, y1, n, gain.getTargetValue(), panLeft.getTargetValue(), panRight.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float gi = gain.getNextValue();
        y0[i] = y0[i] * gi * panLeft.getNextValue();
        y1[i] = y1[i] * gi * panRight.getNextValue();
    }
}

void KlomSamplerVoice::updateFilter (const KlomSamplerSound& s, float w, int n)
{
    const double outputRate = getSampleRate();
    const float base = noteFrequency * s.filterKeyTracking.get() + s.filterCutoff.get();
    auto targetCutoff = std::min (std::exp2 (w * s.filterEnvAmount.get() / 12.0f) * base, nyquist - 2.0f);
    targetCutoff = targetCutoff >= 1.0f ? targetCutoff : 1.0f;
    auto targetResonance = s.filterResonance.get();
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

void KlomSamplerVoice::publishEnvelopeState (int index, const SamplerEnvelope& env)
{
    // A held gate, where a sounding note spends most blocks, shows no progress.
    if (isHeldGate (env))
    {
        envelopeStage[index].store (2, std::memory_order_relaxed);
        envelopeProgress[index].store (0.0f, std::memory_order_relaxed);
        envelopeLevel[index].store (env.level, std::memory_order_relaxed);
        return;
    }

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

    envelopeStage[index].store (displayStage, std::memory_order_relaxed);
    envelopeProgress[index].store ((float)std::clamp (progress, 0.0, 1.0), std::memory_order_relaxed);
    envelopeLevel[index].store (env.level, std::memory_order_relaxed);
}
