/*
 * Keeps a musical position that moves on by one audio block at a time. followHostPosition may
 * first replace the whole position with the host's; advance then picks a tempo, in the order
 * override, host, own, and freeRun does the arithmetic for all three. Both work on
 * metronomePlayHead.position, so the copy has to come before the advance of the same block.
 */
#include "plugin/processor/transport/Metronome.h"
#include "plugin/processor/transport/HostPosition.h"

#include <cmath>

Metronome::PlayHead::PlayHead()
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (24).withPullDown());
    position.setBpm (Metronome::defaultBpm);
    position.setTimeInSeconds (0.0);
    position.setTimeInSamples (0);
    position.setBarCount (0);
    position.setIsPlaying (false);
}

Metronome::Metronome (juce::AudioProcessor& ownerToUse)
    : owner (ownerToUse)
{
}

namespace
{
/** The host's position when it has a tempo: else the metronome keeps its own. */
juce::Optional<juce::AudioPlayHead::PositionInfo> positionWithTempo (juce::AudioPlayHead* hostHead)
{
    // The result holds a value only when a tempo is in it, which is why advance can dereference
    // getBpm unchecked.
    if (hostHead != nullptr)
        if (auto hostPosition = hostHead->getPosition())
            if (hostPosition->getBpm().hasValue())
                return hostPosition;

    return {};
}
} // namespace

void followHostPosition (Metronome& metronome, juce::AudioPlayHead* hostHead)
{
    // Under an override the count is the metronome's own; copying here would pull it back to the
    // host's place every block.
    if (metronome.tempoOverride.load() > 0.0)
        return;

    if (const auto hostPosition = positionWithTempo (hostHead); hostPosition && hostPosition->getIsPlaying())
        metronome.metronomePlayHead.position = *hostPosition;
}

void Metronome::advance (int numSamples)
{
    const auto sampleRate = owner.getSampleRate();

    if (sampleRate <= 0.0)
        return;

    const auto seconds = numSamples / sampleRate;

    // Loaded once, so the value tested is the value used even if another thread changes it in
    // between.
    if (const auto overridden = tempoOverride.load(); overridden > 0.0)
    {
        currentBpm.store (overridden);
        freeRun (numSamples, seconds, overridden);
        return;
    }

    // While the host plays, the position is its position of this block
    // (followHostPosition); stopped, the count goes on from where it last was.
    if (const auto hostPosition = positionWithTempo (owner.getPlayHead()))
    {
        const auto hostBpm = *hostPosition->getBpm();
        currentBpm.store (hostBpm);
        freeRun (numSamples, seconds, hostBpm);
        return;
    }

    const auto bpm = ownBpm.load();
    currentBpm.store (bpm);
    freeRun (numSamples, seconds, bpm);
}

void Metronome::freeRun (int numSamples, double seconds, double bpm)
{
    auto& position = metronomePlayHead.position;

    const auto samples = position.getTimeInSamples().orFallback (0) + numSamples;
    const auto time = position.getTimeInSeconds().orFallback (0.0) + seconds;
    // Fields a host left out count from 0. 24000 samples at 48000 Hz are 0.5 s, which at 120 BPM
    // adds 1 quarter note.
    const auto ppq = position.getPpqPosition().orFallback (0.0) + seconds * bpm / 60.0;

    position.setTimeInSamples (samples);
    position.setTimeInSeconds (time);
    position.setBpm (bpm);
    position.setPpqPosition (ppq);
    // Bars are counted as four quarter notes: ppq 9.5 gives floor (2.375) * 4 = 8.
    position.setPpqPositionOfLastBarStart (std::floor (ppq * 0.25) * 4.0);
    position.setIsPlaying (true);
}
