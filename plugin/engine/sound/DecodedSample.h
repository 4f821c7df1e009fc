#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One decoded sample file, shared by every sound that names the same
    unchanged file. Written once before anybody sees it, read-only afterwards.

    `buffer` holds at most the file's first two channels and four silent frames
    after the last one, so that interpolation may read past the end without a
    bounds test. No rate conversion: voices play at the ratio of `sampleRate`
    to their own. */
struct DecodedSample
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int numSamples = 0;

    /** Silent frames after the file's last frame. */
    static constexpr int guardFrames = 4;
};
