#pragma once

#include "vq_touchfield/messages/NodeMessages.h"

#include <concurrentqueue/concurrentqueue.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vq_touchfield
{
/** "/make-note" requests turned into a note-on now and a note-off later.

    Any thread may queue a request; the audio thread takes them, plays them by
    its node's own rules and counts the scheduled note-offs down block by
    block. Positions and durations come from a SEND or from a peer, so they
    are bounded where they enter a block: a position lands inside the block,
    a duration is never negative, and the offset of a note-off stops at the
    int range. */
class MakeNoteScheduler
{
public:
    struct Request
    {
        int velocity = 0;
        int samplePosition = 0;
        int durationMs = 0;
    };

    struct ScheduledNoteOff
    {
        juce::MidiMessage message;
        int samplesRemaining = 0; // counted from the start of the block being processed
    };

    MakeNoteScheduler();

    /** Any thread; lock-free. */
    void push (const MakeNoteMessage& message);

    /** Audio thread. */
    bool takeRequest (Request& request) { return requests.try_dequeue (request); }

    /** Nothing waits: no request and no note-off. Audio thread. */
    bool isIdle() const { return scheduledNoteOffs.empty() && requests.size_approx() == 0; }

    /** True while a note-off of that note on that channel (0 to 15) waits. */
    bool isNoteOffPending (int noteNumber, int channelNibble) const;

    /** Schedules `noteOff` `samplesRemaining` samples after the start of this block. */
    void schedule (const juce::MidiMessage& noteOff, int samplesRemaining);

    /** Adds the note-offs due in this block to `target`, and moves the others
        on by the block. */
    void releaseDue (juce::MidiBuffer& target, int numSamples);

    /** Takes over the requests and note-offs that wait in a replaced
        scheduler, after its own. Not on the audio thread, nor while either
        is rendered. */
    void continueFrom (MakeNoteScheduler& replaced);

    /** A position inside a block of that length. */
    static int positionInBlock (int samplePosition, int numSamples) noexcept;

    /** Where the note-off of a note played at `position` for `durationMs` falls. */
    static int noteOffOffset (int position, int durationMs, double sampleRate) noexcept;

    moodycamel::ConcurrentQueue<Request> requests;
    std::vector<ScheduledNoteOff> scheduledNoteOffs;

private:
    static constexpr size_t growth = 128;
};
} // namespace vq_touchfield
