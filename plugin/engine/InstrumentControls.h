#pragma once

#include <atomic>

/** The instrument-wide settings every voice of an engine reads: written by
    the processor (the four atomics by exchange), read by the voices without a
    lock at a note's start and once per rendered block. */
struct SamplerInstrumentControls
{
    std::atomic<float> volumeDb{0.0f};
    std::atomic<float> transposeSemitones{0.0f};
    std::atomic<bool> audible{true};
    std::atomic<float> panPosition{0.0f};
    float lastLeftGain = 1.0f;
    float lastRightGain = 1.0f;
    bool muted = false;
    bool soloSilenced = false;
};
