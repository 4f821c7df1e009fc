#pragma once

#include "QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A host's transport that a test sets by hand. */
struct FakePlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

/** The least processor that gives a metronome a play head and a sample rate. */
struct FakeHostProcessor : public vq_test::QuietProcessor
{
    FakeHostProcessor() { setRateAndBufferSizeDetails (48000.0, 480); }

    const juce::String getName() const override { return "fake"; }
    bool acceptsMidi() const override { return true; }
};
