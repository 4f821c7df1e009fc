/*
 * Exercises the metronome's clock: before any block, running at its own tempo, following a playing
 * host, and with a tempo override that keeps the host out. In tests with a host,
 * followHostPosition takes over the host's position as a block begins, then advance moves the
 * clock by the block's samples; tests without one call advance alone. Results are read from
 * metronomePlayHead and currentBpm. The fake processor's 48 kHz rate turns samples into seconds,
 * and the tempo in force turns those into beats.
 */
#include "plugin/processor/transport/Metronome.h"
#include "plugin/processor/transport/HostPosition.h"

#include <gtest/gtest.h>

#include "plugin/processor/transport/TransportFakes.h"

// Before the first advance the sample time is already 0 but there is no beat position at all, so a
// reader has to test for one before using it.
TEST (Metronome, StartsAtOwnTempoInFourFourNotPlaying)
{
    FakeHostProcessor host;
    Metronome metronome (host);
    const auto position = *metronome.metronomePlayHead.getPosition();

    EXPECT_FALSE (position.getIsPlaying());
    EXPECT_EQ (*position.getBpm(), 120.0);
    EXPECT_EQ (position.getTimeSignature()->numerator, 4);
    EXPECT_EQ (position.getTimeSignature()->denominator, 4);
    EXPECT_EQ (*position.getTimeInSamples(), 0);
    EXPECT_FALSE (position.getPpqPosition().hasValue());
    EXPECT_EQ (metronome.currentBpm.load(), 120.0);
}

TEST (Metronome, FreeRunsAtOwnTempoFromZeroAndReportsPlaying)
{
    FakeHostProcessor host;
    Metronome metronome (host);
    metronome.ownBpm = 90.0;

    // 480 samples at 48 kHz last 0.01 s, and at 90 bpm that is 0.01 * 90 / 60 = 0.015 beats.
    metronome.advance (480);
    auto position = *metronome.metronomePlayHead.getPosition();
    EXPECT_TRUE (position.getIsPlaying());
    EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 0.015);
    EXPECT_EQ (*position.getTimeInSamples(), 480);
    EXPECT_DOUBLE_EQ (*position.getTimeInSeconds(), 0.01);
    EXPECT_EQ (*position.getBpm(), 90.0);
    EXPECT_EQ (metronome.currentBpm.load(), 90.0);

    // With the block above this makes 400 blocks, which is 4 s or 6 beats. The sum of many small
    // steps needs a tolerance; in 4/4 the bar that holds beat 6 starts at beat 4.
    for (int i = 0; i < 399; ++i)
        metronome.advance (480);

    position = *metronome.metronomePlayHead.getPosition();
    EXPECT_NEAR (*position.getPpqPosition(), 6.0, 1e-9);
    EXPECT_DOUBLE_EQ (*position.getPpqPositionOfLastBarStart(), 4.0);
}

TEST (Metronome, StandsAtTheHostsPositionOfTheBlockWhilePlayingAndCountsOnWhenItStops)
{
    FakeHostProcessor host;
    FakePlayHead hostHead;
    host.setPlayHead (&hostHead);
    Metronome metronome (host);

    hostHead.position.setIsPlaying (true);
    hostHead.position.setBpm (140.0);
    hostHead.position.setPpqPosition (33.5);
    hostHead.position.setTimeInSamples (123456);

    // As the block begins, before anything of it reads the position.
    followHostPosition (metronome, &hostHead);
    auto position = *metronome.metronomePlayHead.getPosition();
    EXPECT_EQ (*position.getPpqPosition(), 33.5);
    EXPECT_EQ (*position.getTimeInSamples(), 123456);

    // At its end it stands where the next block starts.
    metronome.advance (480);
    position = *metronome.metronomePlayHead.getPosition();
    EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 33.5 + 0.01 * 140.0 / 60.0);
    EXPECT_EQ (*position.getTimeInSamples(), 123456 + 480);
    EXPECT_EQ (metronome.currentBpm.load(), 140.0);

    // The host's next block: its own position, wherever the host jumped to.
    hostHead.position.setPpqPosition (8.0);
    hostHead.position.setTimeInSamples (82286);
    followHostPosition (metronome, &hostHead);
    EXPECT_EQ (*metronome.metronomePlayHead.getPosition()->getPpqPosition(), 8.0);
    metronome.advance (480);

    // Stopped: the host's tempo, counting on from where the host last was.
    hostHead.position.setIsPlaying (false);
    hostHead.position.setBpm (60.0);
    hostHead.position.setPpqPosition (0.0);
    followHostPosition (metronome, &hostHead);
    EXPECT_DOUBLE_EQ (*metronome.metronomePlayHead.getPosition()->getPpqPosition(), 8.0 + 0.01 * 140.0 / 60.0);
    metronome.advance (4800);

    position = *metronome.metronomePlayHead.getPosition();
    EXPECT_TRUE (position.getIsPlaying());
    EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 8.0 + 0.01 * 140.0 / 60.0 + 0.1);
    EXPECT_EQ (*position.getTimeInSamples(), 82286 + 480 + 4800);
    EXPECT_EQ (metronome.currentBpm.load(), 60.0);

    // A position without a tempo counts as no play head.
    hostHead.position = {};
    hostHead.position.setIsPlaying (true);
    followHostPosition (metronome, &hostHead);
    metronome.advance (4800);
    // The metronome falls back to its own 120 bpm although the host claims to play. It counts on
    // from where it stood, and 0.1 s at that tempo adds 0.2 beats.
    EXPECT_EQ (metronome.currentBpm.load(), 120.0);
    EXPECT_DOUBLE_EQ (*metronome.metronomePlayHead.getPosition()->getPpqPosition(),
                      8.0 + 0.01 * 140.0 / 60.0 + 0.1 + 0.2);
}

// With a sample rate of 0 a block has no length in time, so advance must leave the clock at sample
// 0 and not report playing.
TEST (Metronome, NoSampleRateMovesNothing)
{
    FakeHostProcessor host;
    host.setRateAndBufferSizeDetails (0.0, 0);
    Metronome metronome (host);

    metronome.advance (480);
    EXPECT_FALSE (metronome.metronomePlayHead.getPosition()->getIsPlaying());
    EXPECT_EQ (*metronome.metronomePlayHead.getPosition()->getTimeInSamples(), 0);
}

TEST (Metronome, ATempoOverrideRunsFreelyAtItsTempoWhateverTheHostPlaysUntilItIsZeroAgain)
{
    FakeHostProcessor host;
    FakePlayHead hostHead;
    host.setPlayHead (&hostHead);
    Metronome metronome (host);

    hostHead.position.setIsPlaying (true);
    hostHead.position.setBpm (140.0);
    hostHead.position.setPpqPosition (33.5);
    hostHead.position.setTimeInSamples (123456);

    // The override is in place before the host is followed, so beat 33.5 never reaches the clock.
    // It starts from zero, and 0.01 s at 60 bpm makes 0.01 beats.
    metronome.tempoOverride = 60.0;
    followHostPosition (metronome, &hostHead);
    metronome.advance (480);
    auto position = *metronome.metronomePlayHead.getPosition();
    EXPECT_NE (*position.getPpqPosition(), 33.5) << "the host's position is not taken";
    EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 0.01);
    EXPECT_EQ (*position.getBpm(), 60.0);
    EXPECT_EQ (metronome.currentBpm.load(), 60.0);
    EXPECT_TRUE (position.getIsPlaying());

    // Back to 0: the host leads again.
    metronome.tempoOverride = 0.0;
    followHostPosition (metronome, &hostHead);
    metronome.advance (480);
    EXPECT_EQ (metronome.currentBpm.load(), 140.0);
    // The sample time is the host's own plus one block, so nothing of the free run carries over
    // once the host leads again.
    EXPECT_EQ (*metronome.metronomePlayHead.getPosition()->getTimeInSamples(), 123456 + 480);
}
