/*
 * Holds requested notes until the audio thread plays them, and counts their note-offs down in
 * samples. Requests wait in a concurrent queue, while note-offs sit in a plain vector that has no
 * locking of its own. Within a block the requests are taken and their note-offs scheduled before
 * the due ones are released, because a scheduled offset counts from the start of the current
 * block.
 */
#include "vq_touchfield/graph/MakeNoteScheduler.h"

#include <cmath>
#include <limits>

namespace vq_touchfield
{
MakeNoteScheduler::MakeNoteScheduler() { scheduledNoteOffs.reserve (growth); }

void MakeNoteScheduler::push (const MakeNoteMessage& message)
{
    requests.enqueue ({message.velocity, message.samplePosition, message.durationMs});
}

bool MakeNoteScheduler::isNoteOffPending (int noteNumber, int channelNibble) const
{
    for (const auto& entry : scheduledNoteOffs)
    {
        const auto* bytes = entry.message.getRawData();

        if (bytes[0] < 0xf0 && (bytes[0] & 0x0f) == channelNibble && bytes[1] == noteNumber)
            return true;
    }

    return false;
}

void MakeNoteScheduler::continueFrom (MakeNoteScheduler& replaced)
{
    Request request;

    while (replaced.requests.try_dequeue (request))
        requests.enqueue (request);

    scheduledNoteOffs.insert (scheduledNoteOffs.end(), replaced.scheduledNoteOffs.begin(),
                              replaced.scheduledNoteOffs.end());
    replaced.scheduledNoteOffs.clear();
}

void MakeNoteScheduler::schedule (const juce::MidiMessage& noteOff, int samplesRemaining)
{
    // Room is added 128 entries at a time, so the vector reallocates only when more note-offs wait
    // at once than ever before.
    if (scheduledNoteOffs.size() == scheduledNoteOffs.capacity())
        scheduledNoteOffs.reserve (scheduledNoteOffs.capacity() + growth);

    scheduledNoteOffs.push_back ({noteOff, samplesRemaining});
}

void MakeNoteScheduler::releaseDue (juce::MidiBuffer& target, int numSamples)
{
    auto kept = scheduledNoteOffs.begin();

    for (auto& entry : scheduledNoteOffs)
    {
        // In a block of 512, an entry at 511 goes out on the last sample; one at 512 stays,
        // becomes 0 and goes out at the start of the next block.
        if (entry.samplesRemaining < numSamples)
        {
            target.addEvent (entry.message, entry.samplesRemaining);
            continue;
        }

        entry.samplesRemaining -= numSamples;

        // Copied, not moved: an entry may be assigned to itself, and a
        // three-byte message copies without allocating.
        if (&*kept != &entry)
            *kept = entry;

        ++kept;
    }

    scheduledNoteOffs.erase (kept, scheduledNoteOffs.end());
}

int MakeNoteScheduler::positionInBlock (int samplePosition, int numSamples) noexcept
{
    return juce::jlimit (0, juce::jmax (0, numSamples - 1), samplePosition);
}

int MakeNoteScheduler::noteOffOffset (int position, int durationMs, double sampleRate) noexcept
{
    const auto samples = std::trunc ((double)juce::jmax (0, durationMs) * sampleRate / 1000.0);
    constexpr auto intMax = (double)std::numeric_limits<int>::max();

    if (!(samples >= 0.0)) // a sample rate that is negative or not a number
        return position;

    // The sum is made in 64 bits, since a position plus a duration already at the int limit would
    // overflow an int.
    const auto offset = (juce::int64)position + (juce::int64)juce::jmin (samples, intMax);
    return (int)juce::jmin (offset, (juce::int64)std::numeric_limits<int>::max());
}
} // namespace vq_touchfield
