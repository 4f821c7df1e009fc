/*
 * Turns queued audition messages into the MIDI of one block, delaying notes to a tempo grid while
 * the transport plays. Each call first drains the queue, sending messages at once or parking notes
 * in slots, and then walks the slots to emit what falls inside the block. A slot lives across
 * calls from the note-on's arrival until its note-off is sent, or until playback is found stopped,
 * when everything held is flushed.
 */
#include "plugin/processor/transport/AuditionQuantizer.h"

#include "vq_touchfield/graph/GridLines.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::MidiMessage noteOnMessage (int note, float velocity)
{
    const auto value = juce::jlimit (0, 127, (int)std::round (velocity * 127.0f));
    return juce::MidiMessage::noteOn (1, note, (juce::uint8)value);
}

// A note-off sent directly also ends slots of that note already sounding, so no second note-off
// follows from them. Slots still waiting for their step are left alone.
void releaseSentSlotsOf (PendingAuditionNotes& pending, int note)
{
    for (auto& slot : pending)
        if (slot.active && slot.note == note && slot.onSent)
            slot.active = false;
}

void sendAtOnce (const juce::MidiMessage& message, PendingAuditionNotes& pending, juce::MidiBuffer& midi)
{
    midi.addEvent (message, 0);

    if (message.isNoteOff (true))
        releaseSentSlotsOf (pending, message.getNoteNumber());
}
} // namespace

void discardAudition (AuditionQueue& queue, PendingAuditionNotes& pending)
{
    juce::MidiMessage dropped;

    // Emptied completely, so that notes queued without a sound do not burst out once one is
    // loaded.
    while (queue.try_dequeue (dropped))
    {
    }

    for (auto& slot : pending)
        slot.active = false;
}

void quantizeAuditionBlock (AuditionQueue& queue, const AuditionNoteGrids& noteGrids, int defaultGrid,
                            PendingAuditionNotes& pending, const juce::AudioPlayHead::PositionInfo& position,
                            double sampleRate, int numSamples, juce::MidiBuffer& midi)
{
    midi.clear();

    const auto ppq = position.getPpqPosition().orFallback (0.0);
    const auto bpm = position.getBpm().orFallback (0.0);
    // A missing tempo reads as 0, which counts as not playing: messages then go out at once and no
    // division by the tempo takes place.
    const bool hasTempo = bpm > 0.0 && sampleRate > 0.0;
    // For example, 512 samples at 120 BPM and 48000 Hz last about 0.0213 beats.
    const auto blockBeats = hasTempo ? numSamples * bpm / (sampleRate * 60.0) : 0.0;
    const bool playing = hasTempo && position.getIsPlaying();

    juce::MidiMessage message;

    while (queue.try_dequeue (message))
    {
        const bool isNote = message.isNoteOnOrOff();
        const auto noteGrid = isNote ? noteGrids[(size_t)(message.getNoteNumber() & 127)].load() : -1;
        // A note's own grid of 0 overrides the default and switches quantizing off for that note;
        // only a negative value falls back.
        const auto grid = noteGrid >= 0 ? noteGrid : defaultGrid;

        if (!playing || grid <= 0)
        {
            sendAtOnce (message, pending, midi);
            continue;
        }

        // In floating point: grids 1 to 3 make steps longer than a beat.
        const auto stepsPerBeat = grid / 4.0;
        const auto samplesPerBeat = sampleRate * 60.0 / bpm;

        if (message.isNoteOn (false))
        {
            // The grid line is found in steps and divided back into beats. With grid 16 there are
            // 4 steps per beat, so a note arriving at 1.1 is at step 4.4 and waits for step 5,
            // beat 1.25.
            const auto freeSlot = std::find_if (pending.begin(), pending.end(),
                                                [] (const PendingAuditionNote& slot) { return !slot.active; });

            // With every slot taken the note-on is dropped.
            if (freeSlot == pending.end())
                continue;

            *freeSlot = {message.getNoteNumber(),
                         message.getVelocity() / 127.0f,
                         vq_touchfield::gridLineAtOrAfter (ppq * stepsPerBeat, samplesPerBeat / stepsPerBeat) /
                             stepsPerBeat,
                         true,
                         ppq,
                         false,
                         false,
                         0.0};
            continue;
        }

        if (message.isNoteOff (true))
        {
            const auto note = message.getNoteNumber();
            // Slots that already have their note-off are skipped, so a repeated note's next
            // release goes to another press.
            const auto slot = std::find_if (pending.begin(), pending.end(),
                                            [note] (const PendingAuditionNote& s)
                                            { return s.active && s.note == note && !s.offPending; });

            if (slot == pending.end())
            {
                sendAtOnce (message, pending, midi);
                continue;
            }

            // Arriving at 1.1 for step 1.25 and released at 1.2, a note ends at 1.35. The lower
            // bound of 0 covers a position that jumped back in between.
            slot->offPending = true;
            // A note let go before its step keeps the length it was held, counted from the step.
            slot->offPpq = slot->onSent ? ppq : slot->onPpq + std::max (ppq - slot->arrivalPpq, 0.0);
            continue;
        }

        sendAtOnce (message, pending, midi);
    }

    if (playing)
    {
        // The end is exclusive: an event exactly there belongs to the next block.
        const auto end = ppq + blockBeats;
        const auto last = std::max (numSamples, 1) - 1;
        // The sample at which a step falls; a step within a thousandth of a
        // sample of one falls on it (the fixed block's PPQ carries rounding
        // errors that differ with the host's block size).
        auto offsetOf = [&] (double atPpq)
        {
            const auto samples = std::max (atPpq - ppq, 0.0) * 60.0 * sampleRate / bpm;
            // With the block at beat 1.24, a step at 1.25 lands on sample 240 at 120 BPM and 48000
            // Hz. Steps already past land on sample 0.
            return juce::jlimit (0, last, (int)std::floor (samples + 1.0e-3));
        };

        for (auto& slot : pending)
        {
            if (!slot.active)
                continue;

            int onOffsetThisBlock = -1;

            if (!slot.onSent && slot.onPpq < end)
            {
                onOffsetThisBlock = offsetOf (slot.onPpq);
                midi.addEvent (noteOnMessage (slot.note, slot.velocity), onOffsetThisBlock);
                slot.onSent = true;
            }

            // Tested after the note-on, so a short note can start and end within one block.
            if (slot.offPending && slot.onSent && slot.offPpq < end)
            {
                auto offset = offsetOf (slot.offPpq);

                if (onOffsetThisBlock >= 0)
                    offset = std::max (offset, onOffsetThisBlock + 1);

                // A note starting on the last sample ends there too; the buffer keeps insertion
                // order at equal positions, so the note-on still comes first.
                offset = std::min (offset, numSamples - 1);
                midi.addEvent (juce::MidiMessage::noteOff (1, slot.note, (juce::uint8)0), std::max (offset, 0));
                slot.active = false;
            }
        }
    }
    else
    {
        for (auto& slot : pending)
        {
            if (!slot.active)
                continue;

            if (!slot.onSent)
                midi.addEvent (noteOnMessage (slot.note, slot.velocity), 0);

            // One sample later than the note-on where the block has room for it.
            if (slot.offPending)
                midi.addEvent (juce::MidiMessage::noteOff (1, slot.note, (juce::uint8)0), numSamples < 2 ? 0 : 1);

            // A note still held down loses its slot here; its later release finds none and is sent
            // at once.
            slot.active = false;
        }
    }
}
