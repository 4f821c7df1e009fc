#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vq_test
{
/** A host's transport playing at 120 bpm; the caller moves its PPQ on with
    each block it runs. */
struct SteadyPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }

    double ppq = 0.0;
};
} // namespace vq_test
