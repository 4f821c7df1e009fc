/*
 * Checks how queued audition notes are held back until the next step of their grid, or sent at
 * once when no grid applies or the transport stands still. AuditionRig ties a fake host, a
 * metronome, a note queue, per-note grids and the pending slots together. A test queues notes with
 * press and release, runs blocks at chosen beats with blockAt, and reads the resulting MIDI
 * through events. Pending notes stay in the rig from one block to the next, so the order of the
 * blockAt calls is part of each test.
 */
#include "plugin/processor/transport/AuditionQuantizer.h"
#include "plugin/processor/transport/HostPosition.h"
#include "plugin/processor/transport/Metronome.h"

#include <gtest/gtest.h>

#include "plugin/processor/transport/TransportFakes.h"

namespace
{
/** The audition step fed by a metronome that follows a fake host at 120 bpm
    and 48 kHz: one beat is 24000 samples. */
struct AuditionRig
{
    AuditionRig()
    {
        host.setPlayHead (&hostHead);
        hostHead.position.setBpm (120.0);
        hostHead.position.setIsPlaying (true);

        // -1 leaves a note to defaultGrid, which is 0 here, so a note without a grid of its own is
        // not quantized unless a test changes the default.
        for (auto& grid : grids)
            grid = -1;
    }

    /** Moves the host to the position and runs one fixed block there. */
    juce::MidiBuffer blockAt (double ppq, int numSamples = 32)
    {
        hostHead.position.setPpqPosition (ppq);
        // The host's beat is taken over before the block is quantized and the metronome advances
        // only afterwards, so the quantizer sees the beat at the block's first sample.
        followHostPosition (metronome, &hostHead);

        juce::MidiBuffer midi;
        quantizeAuditionBlock (queue, grids, defaultGrid, pending, *metronome.metronomePlayHead.getPosition(),
                               host.getSampleRate(), numSamples, midi);
        metronome.advance (numSamples);
        return midi;
    }

    // Stores the grid before the note-on is queued, so it is in place when a later blockAt takes
    // the note out. It stays set for that note number.
    void press (int note, int grid)
    {
        grids[(size_t)note] = grid;
        queue.enqueue (juce::MidiMessage::noteOn (1, note, (juce::uint8)127));
    }

    void release (int note) { queue.enqueue (juce::MidiMessage::noteOff (1, note, (juce::uint8)0)); }

    struct Event
    {
        bool on;
        int note;
        int offset;
    };

    static std::vector<Event> events (const juce::MidiBuffer& midi)
    {
        std::vector<Event> found;

        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            found.push_back ({m.isNoteOn(), m.getNoteNumber(), meta.samplePosition});
        }

        return found;
    }

    // The order matters: metronome is built from host and queue from wakeups, so each must find
    // the earlier member already constructed.
    FakeHostProcessor host;
    FakePlayHead hostHead;
    Metronome metronome{host};
    std::atomic<juce::uint32> wakeups{0};
    AuditionQueue queue{wakeups, 1024};
    AuditionNoteGrids grids;
    int defaultGrid = 0;
    PendingAuditionNotes pending;
};
} // namespace

// Grid 16 puts the steps 4 / 16 = 0.25 beats apart, so a note taken in at 1.1 waits for 1.25. The
// two 32-sample blocks cover about 0.0013 beats each and end before that.
TEST (AuditionQuantizer, NoteArrivingAtOnePointOneOnGridSixteenIsDueAtOnePointTwoFive)
{
    AuditionRig rig;
    rig.press (60, 16);

    EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty());
    EXPECT_TRUE (rig.events (rig.blockAt (1.2)).empty());

    // Window [1.249, 1.249 + 480 samples): the step lies 0.001 beats = 24 samples in.
    const auto due = rig.events (rig.blockAt (1.249, 480));
    ASSERT_EQ (due.size(), 1u);
    EXPECT_TRUE (due[0].on);
    EXPECT_EQ (due[0].note, 60);
    EXPECT_NEAR (due[0].offset, 24, 1);
}

TEST (AuditionQuantizer, NoteLetGoBeforeItsStepKeepsTheLengthItWasHeld)
{
    AuditionRig rig;
    rig.press (62, 16);
    EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty());
    rig.release (62);
    EXPECT_TRUE (rig.events (rig.blockAt (1.15)).empty());

    const auto on = rig.events (rig.blockAt (1.249, 480));
    ASSERT_EQ (on.size(), 1u);
    EXPECT_TRUE (on[0].on);

    // Held for 0.05 beats from 1.1 to 1.15: released 0.05 beats after the step at 1.25.
    EXPECT_TRUE (rig.events (rig.blockAt (1.27, 480)).empty());
    // The release falls due at 1.30, which is 0.01 beats or 240 samples into this window. The
    // window before covers 1.27 to 1.29 and has to stay empty.
    const auto off = rig.events (rig.blockAt (1.29, 480));
    ASSERT_EQ (off.size(), 1u);
    EXPECT_FALSE (off[0].on);
    EXPECT_NEAR (off[0].offset, 240, 1);
}

TEST (AuditionQuantizer, ReleaseInTheSameBlockComesAtLeastOneSampleAfterTheStart)
{
    AuditionRig rig;
    rig.press (64, 16);
    rig.release (64);

    // Both messages are taken in on a step, so the note starts at offset 0. It was held for no
    // time at all, and the release moves to offset 1 to keep the two off the same sample.
    const auto events = rig.events (rig.blockAt (1.25));
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].on);
    EXPECT_EQ (events[0].offset, 0);
    EXPECT_FALSE (events[1].on);
    EXPECT_EQ (events[1].offset, 1);
}

TEST (AuditionQuantizer, SeventeenthPendingNoteIsDropped)
{
    AuditionRig rig;

    // Notes 40 to 56 make 17 presses, and the first 16 are held. Note 56 is lost rather than
    // postponed: beat 2.0 is a step as well and brings nothing.
    for (int note = 40; note < 57; ++note)
        rig.press (note, 16);

    EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty());
    const auto due = rig.events (rig.blockAt (1.25));
    ASSERT_EQ (due.size(), 16u);

    for (const auto& e : due)
        EXPECT_NE (e.note, 56);

    EXPECT_TRUE (rig.events (rig.blockAt (2.0)).empty());
}

TEST (AuditionQuantizer, GridsBelowFourMakeStepsLongerThanABeat)
{
    struct Case
    {
        int grid;
        double due;
    };

    // A step is 4 / grid beats long: 4, 2 and 1.333 beats. The due beat is the first multiple of
    // that after 1.1. The 480-sample window from 0.03 beats before it covers 0.02 beats and ends
    // short of the step.
    for (const auto c : {Case{1, 4.0}, Case{2, 2.0}, Case{3, 4.0 / 3.0}})
    {
        AuditionRig rig;
        rig.press (70, c.grid);
        EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty()) << c.grid;
        EXPECT_TRUE (rig.events (rig.blockAt (c.due - 0.03, 480)).empty()) << c.grid;

        const auto due = rig.events (rig.blockAt (c.due - 0.001, 480));
        ASSERT_EQ (due.size(), 1u) << c.grid;
        EXPECT_NEAR (due[0].offset, 24, 1) << c.grid;
    }
}

TEST (AuditionQuantizer, UnquantizedOrStoppedNotesGoOutAtOnce)
{
    AuditionRig rig;
    rig.defaultGrid = 16;

    // Grid 0 for this note: not quantized, whatever the default.
    rig.press (50, 0);
    auto events = rig.events (rig.blockAt (1.1));
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].offset, 0);

    // The default grid applies to a note whose grid is -1.
    rig.press (51, -1);
    EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty());

    // A metronome that never advanced is not playing: everything goes out at once.
    FakeHostProcessor host;
    Metronome stopped (host);
    rig.press (52, 16);
    juce::MidiBuffer midi;
    // This call shares the rig's queue and pending slots, so it also lets go of note 51, which was
    // still waiting for its step. Note 52, fresh from the queue, comes out ahead of it.
    quantizeAuditionBlock (rig.queue, rig.grids, 16, rig.pending, *stopped.metronomePlayHead.getPosition(), 48000.0, 32,
                           midi);
    events = rig.events (midi);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].note, 52);
    EXPECT_EQ (events[1].note, 51);

    for (const auto& slot : rig.pending)
        EXPECT_FALSE (slot.active);
}

// Note 60 has already moved from the queue to a pending slot when 61 is queued, so the discard has
// to empty both places. Beat 1.25 is where both would have sounded.
TEST (AuditionQuantizer, DiscardDropsQueuedAndHeldNotes)
{
    AuditionRig rig;
    rig.press (60, 16);
    EXPECT_TRUE (rig.events (rig.blockAt (1.1)).empty());
    rig.press (61, 16);

    discardAudition (rig.queue, rig.pending);

    EXPECT_EQ (rig.queue.size_approx(), 0u);
    EXPECT_TRUE (rig.events (rig.blockAt (1.25)).empty());
}
