#pragma once

/** The settings of one envelope, as a voice copies them at a note's start.
    Times in seconds, sustain as a level 0..1. */
struct EnvelopeParameters
{
    float attack = 0.1f;
    float decay = 0.1f;
    float hold = 0.1f;
    float sustain = 1.0f;
    float release = 0.1f;
    bool trigger = false;
    float attackCurve = 0.0f;
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
    float holdTilt = 0.0f;
};
