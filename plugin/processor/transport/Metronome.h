#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The instance's own transport: the only play head that the session's MIDI
    routine and the audition see. While the host plays it copies the host's
    position; otherwise it counts on by itself at the host's tempo or, without
    one, at ownBpm, and reports that it is playing once it has advanced. A
    tempo override above 0 wins over both: the count then runs on by itself
    at that tempo, whatever the host does.

    Threads: the position is written by advance on the audio thread and read on
    the same thread; ownBpm, tempoOverride and currentBpm are shared with the message thread. */
class Metronome
{
public:
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        PlayHead();

        /** A copy of the metronome's position, always present. */
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        bool canControlTransport() override { return false; }
        void transportPlay (bool) override {}
        void transportRecord (bool) override {}
        void transportRewind() override {}

        PositionInfo position;
    };

    /** The owner gives the host's play head and the sample rate. */
    explicit Metronome (juce::AudioProcessor& owner);

    /** Moves the position on by one host block. A block at a sample rate that is
        not above 0 moves nothing. */
    void advance (int numSamples);

    PlayHead metronomePlayHead;

    /** Tempo used when the host gives none. */
    std::atomic<double> ownBpm{120.0};

    /** While above 0, the transport runs freely at this tempo instead of
        following the host (the preset room plays a preset at its own tempo). */
    std::atomic<double> tempoOverride{0.0};

    /** Tempo of the last block. */
    std::atomic<double> currentBpm{120.0};

    static constexpr double defaultBpm = 120.0;

private:
    void freeRun (int numSamples, double seconds, double bpm);

    juce::AudioProcessor& owner;
};
