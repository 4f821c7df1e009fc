/*
 * Moves an envelope through attack, decay, sustain or timed hold, release and idle, one level per
 * sample. start copies the parameters, lets prepare turn the times into phase steps per sample and
 * picks the first segment that has a length. From then on stepSegment advances the phase, bends it
 * through shaped and changes the stage when the phase reaches 1; next and advance answer idle and
 * a gate sustain without it. The segments share one interpolated curve, so a change of segment has
 * to zero curveCountdown. A release leaves from whatever level holds at that moment.
 */
#include "plugin/engine/voice/SamplerEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int curveInterval = 32;

double clamp01 (double x) { return std::clamp (x, 0.0, 1.0); }
} // namespace

float SamplerEnvelope::shaped (double phase, double step, float curve, float exponentScale)
{
    if (curve == 0.0f)
        return (float)phase;

    // The first call of a segment lands here because its start zeroed the countdown. With
    // exponentScale 2 and curve 0.5 the exponent is 2, so phase 0.5 gives 0.25; the attack's scale
    // of -2 turns the same curve into exponent 0.5.
    if (curveCountdown <= 0)
    {
        // Exact every 32 samples; the power is paid only then.
        const float exponent = std::exp2 (exponentScale * curve);
        curveValue = (float)std::pow (clamp01 (phase), (double)exponent);
        // The exact value 32 steps ahead, held at phase 1, is the far end of the straight line
        // that the next 31 calls follow.
        const auto ahead = (float)std::pow (clamp01 (std::min (phase + curveInterval * step, 1.0)), (double)exponent);
        curveStep = (ahead - curveValue) / (float)curveInterval;
        curveCountdown = curveInterval - 1;
    }
    else
    {
        curveValue += curveStep;
        --curveCountdown;
    }

    return curveValue;
}

void SamplerEnvelope::beginRelease()
{
    curveCountdown = 0;
    releaseStartLevel = level;
    releasePhase = 0.0;
    stage = releaseStage;
}

void SamplerEnvelope::becomeIdle()
{
    level = 0.0f;
    stage = idle;
    // A negative countdown means that no hold has begun; 0 would read as a hold that has run out.
    holdCountdown = -1.0f;
}

[[gnu::always_inline]] inline float SamplerEnvelope::stepSegment()
{
    switch (stage)
    {
    case attackStage:
        attackPhase += attackStep;

        if (attackPhase >= 1.0)
        {
            level = 1.0f;
            curveCountdown = 0;
            decayPhase = 0.0;
            // decaySlope doubles as the flag for a decay: prepare sets it to -1 when the decay
            // time is 0.
            stage = decaySlope > 0.0f ? decayStage : sustainStage;
            return 1.0f;
        }

        level = shaped (attackPhase, attackStep, parameters.attackCurve, -2.0f);
        return level;

    case decayStage:
        decayPhase += decayStep;

        if (decayPhase >= 1.0)
        {
            level = parameters.sustain;
            curveCountdown = 0;
            stage = sustainStage;
            return parameters.sustain;
        }

        // Falls from 1 to the sustain level: with sustain 0.4 and a straight curve, phase 0.5
        // gives 1 - 0.6 * 0.5 = 0.7.
        level = 1.0f - (1.0f - parameters.sustain) * shaped (decayPhase, decayStep, parameters.decayCurve, 2.0f);
        return level;

    case sustainStage:
        level = parameters.sustain;

        if (parameters.trigger)
        {
            const auto holdSamples = (float)(parameters.hold * sampleRate);

            // The first sample of the hold only loads the countdown and later ones take 1 off, so
            // a hold of 100 samples reaches 0 on its 101st step.
            if (holdCountdown < 0.0f)
                holdCountdown = holdSamples;
            else
                holdCountdown -= 1.0f;

            // The level drifts in a straight line over the hold: sustain 0.5 with tilt 0.2 stands
            // at 0.6 halfway. Testing hold first keeps the division away from 0.
            if (parameters.holdTilt != 0.0f && parameters.hold > 0.0f)
            {
                const auto t = std::clamp (1.0f - holdCountdown / holdSamples, 0.0f, 1.0f);
                const auto tilted = std::clamp (parameters.sustain + parameters.holdTilt, 0.0f, 1.0f);
                level = parameters.sustain + (tilted - parameters.sustain) * t;
            }

            // level already includes the tilt here, so the release continues from it without a
            // jump. This sample still returns the hold's level; the fall starts with the next one.
            if (holdCountdown <= 0.0f)
                beginRelease();
        }

        return level;

    case releaseStage:
    {
        if (releaseStep <= 0.0)
        {
            becomeIdle();
            return 0.0f;
        }

        releasePhase += releaseStep;
        level = releaseStartLevel * (1.0f - shaped (releasePhase, releaseStep, parameters.releaseCurve, 2.0f));

        // A straight phase may step past 1 and make the level negative, so the end is caught
        // before that value is returned. A release that starts from level 0 ends on its first
        // sample.
        if (releasePhase >= 1.0 || level <= 0.0f)
        {
            curveCountdown = 0;
            becomeIdle();
            return 0.0f;
        }

        return level;
    }

    default:
        return 0.0f;
    }
}

// Phases are kept, so a running segment goes on from where it is at its new speed. A step of 0
// marks a segment without length.
void SamplerEnvelope::prepare()
{
    attackStep = parameters.attack > 0.0f ? 1.0 / (parameters.attack * sampleRate) : 0.0;

    if (parameters.decay > 0.0f)
    {
        decaySlope = (float)((1.0 - parameters.sustain) / (parameters.decay * sampleRate));
        decayStep = 1.0 / (parameters.decay * sampleRate);
    }
    else
    {
        decaySlope = -1.0f;
        decayStep = 0.0;
    }

    releaseStep = parameters.release > 0.0f ? 1.0 / (parameters.release * sampleRate) : 0.0;
    curveCountdown = 0;

    // The four checks run in stage order so that one call can fall through several empty stages:
    // with every time 0 and trigger mode on, an attack ends up idle.
    if (stage == attackStage && attackStep == 0.0)
    {
        decayPhase = 0.0;
        stage = decaySlope > 0.0f ? decayStage : sustainStage;
    }

    if (stage == decayStage && (decaySlope <= 0.0f || decayPhase >= 1.0))
        stage = sustainStage;

    if (stage == sustainStage && parameters.trigger && parameters.hold == 0.0f)
    {
        releaseStartLevel = level;
        releasePhase = 0.0;
        stage = releaseStage;
    }

    if (stage == releaseStage && releaseStep == 0.0)
        becomeIdle();
}

float SamplerEnvelope::nextOfSegment() { return stepSegment(); }

bool SamplerEnvelope::skipWithinSegment (int count)
{
    // A straight segment's phase moves by one product when it stays far
    // enough from the segment's end that the steps one by one could not reach
    // it either: their sum differs from the product only in the last bits.
    const auto skipStraight = [count] (double& phase, double step, float curve, float endLevel = 1.0f)
    {
        constexpr double margin = 1.0e-9;
        const double moved = phase + count * step;

        // A curved segment is refused because shaped has to count every sample. Written as a
        // negated comparison, the test also refuses a NaN phase.
        if (curve != 0.0f || !(moved < 1.0 - margin) || !(endLevel > 0.0f))
            return false;

        phase = moved;
        return true;
    };

    switch (stage)
    {
    case attackStage:
        return skipStraight (attackPhase, attackStep, parameters.attackCurve);

    case decayStage:
        return skipStraight (decayPhase, decayStep, parameters.decayCurve);

    case sustainStage:
        // A gate sustain has no state to move. A trigger hold that has not loaded its countdown is
        // refused below, so that stepSegment loads it.
        if (!parameters.trigger)
            return true;

        // Whole samples off a float countdown below 2^24 are exact steps.
        if (!(holdCountdown >= 0.0f && holdCountdown < 1.0e6f && holdCountdown - (float)count > 0.0f))
            return false;

        holdCountdown -= (float)count;
        return true;

    case releaseStage:
        // The level falls with the phase: above 0 at the end, above 0 throughout.
        return releaseStep > 0.0 &&
               skipStraight (releasePhase, releaseStep, parameters.releaseCurve,
                             releaseStartLevel * (1.0f - (float)(releasePhase + count * releaseStep)));

    default:
        return true;
    }
}

// Skipping moves only the phase or the countdown, not level; the final ordinary step writes it. A
// block of 64 thus becomes a skip of 63 and one step.
float SamplerEnvelope::advance (int n)
{
    // A straight segment (or a hold) that no step of the block can leave
    // skips to the block's last sample, which then runs as usual.
    if (n > 1 && skipWithinSegment (n - 1))
        n = 1;

    float last = 0.0f;

    // next() with the segment step inlined: envelopes in their segments run
    // here for whole blocks at a time.
    for (int i = 0; i < n; ++i)
    {
        if (stage == sustainStage && !parameters.trigger)
            last = level = parameters.sustain;
        else if (stage == idle)
            last = 0.0f;
        else
            last = stepSegment();
    }

    return last;
}

void SamplerEnvelope::start (const EnvelopeParameters& newParameters, double newSampleRate)
{
    sampleRate = newSampleRate;
    parameters = newParameters;
    // A sustain of 1 would make decaySlope 0, and the decay would be passed over.
    parameters.sustain = std::min (parameters.sustain, 0.999999f);

    // A hold left over from an earlier note must not shorten this one.
    holdCountdown = -1.0f;
    // The stage is still the previous note's here. Whatever prepare does to it is overwritten
    // below, but the choice there needs the new attackStep and decaySlope.
    prepare();

    if (attackStep > 0.0)
    {
        level = 0.0f;
        attackPhase = 0.0;
        curveCountdown = 0;
        stage = attackStage;
    }
    else if (decaySlope > 0.0f)
    {
        level = 1.0f;
        decayPhase = 0.0;
        curveCountdown = 0;
        stage = decayStage;
    }
    else
    {
        // With a hold of 0 in trigger mode, the first step loads a countdown of 0 and begins the
        // release at once.
        stage = sustainStage;
    }
}

void SamplerEnvelope::noteOff()
{
    if (stage == idle || parameters.trigger)
        return;

    // Called again during a release, this starts another full-length release from the level
    // reached so far.
    if (parameters.release > 0.0f)
        beginRelease();
    else
        becomeIdle();
}

void SamplerEnvelope::reset() { becomeIdle(); }
