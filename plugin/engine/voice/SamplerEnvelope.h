#pragma once

#include "plugin/engine/sound/EnvelopeParameters.h"

#include <algorithm>
#include <cmath>

/** Attack, decay, sustain (or, in trigger mode, a timed hold with tilt) and
    release, each segment with its own curve. A voice runs four of them. The
    curve is evaluated exactly every 32 samples and followed linearly in
    between, so a curved segment costs one pair of powers per 32 samples. */
struct SamplerEnvelope
{
    enum Stage
    {
        idle = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    /** Runs n samples and returns the last level (0 when n is 0): the same as
        n calls of next(), for envelopes whose levels are not used one by one. */
    float advance (int n);

    /** Recomputes the steps after the parameters or the rate changed, and
        moves out of a stage that has become empty. */
    void prepare();

    /** The next level, once per output sample. A held gate sustain and an idle
        envelope, where voices spend most of their time, are answered inline. */
    float next()
    {
        if (stage == sustainStage && !parameters.trigger)
            return level = parameters.sustain;

        if (stage == idle)
            return 0.0f;

        return nextOfSegment();
    }

    /** Starts from the beginning; sustain is kept below 1 so that a decay
        towards a full sustain still runs for its time. */
    void start (const EnvelopeParameters& newParameters, double newSampleRate);

    /** Gate mode only: starts the release from the current level. A trigger
        envelope runs its hold and release by itself. */
    void noteOff();

    void reset();

    bool isIdle() const noexcept { return stage == idle; }

    int stage = idle;
    EnvelopeParameters parameters;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float releaseStartLevel = 0.0f;
    float decaySlope = -1.0f;
    double attackStep = 0.0, releaseStep = 0.0;
    double attackPhase = 0.0, releasePhase = 0.0;
    float curveValue = 0.0f, curveStep = 0.0f;
    int curveCountdown = 0;
    float holdCountdown = -1.0f;
    double decayPhase = 0.0, decayStep = 0.0;

private:
    // Out of line, in its own file, so that the common case above stays small.
    float nextOfSegment();
    float stepSegment();
    /** Moves `count` samples on at once when the stage cannot change in
        them; false (and nothing moved) otherwise. */
    bool skipWithinSegment (int count);
    /** The segment's phase bent by its curve: exponent 2^(exponentScale x curve). */
    float shaped (double phase, double step, float curve, float exponentScale);
    void beginRelease();
    void becomeIdle();
};
