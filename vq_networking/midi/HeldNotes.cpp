/*
 * Tracks, per sender, which notes sound and when each was last stopped. Messages enter through
 * admit, which sorts them into noteOn and noteOff. The note-off times outlive release, so a late
 * note-on is still refused after its sender's notes were ended.
 */
#include "vq_networking/midi/HeldNotes.h"

#include <algorithm>

namespace vq_networking
{

std::optional<HeldNotes::NoteEvent> HeldNotes::readNote (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() != 3)
        return std::nullopt;

    const auto* bytes = message.getRawData();
    const auto kind = bytes[0] & 0xf0;

    if (kind != 0x80 && kind != 0x90)
        return std::nullopt;

    // Status 0x93 has low bits 3 and means channel 4.
    const Note note{(bytes[0] & 0x0f) + 1, bytes[1]};
    return NoteEvent{kind == 0x90 && bytes[2] != 0, note};
}

bool HeldNotes::admit (const juce::Uuid& sender, const juce::MidiMessage& message, juce::int64 senderTimeMs)
{
    const auto event = readNote (message);

    if (!event.has_value())
        return true;

    if (event->isNoteOn)
        return noteOn (sender, event->note, senderTimeMs);

    noteOff (sender, event->note, senderTimeMs);
    return true;
}

bool HeldNotes::noteOn (const juce::Uuid& sender, Note note, juce::int64 senderTimeMs)
{
    if (const auto times = noteOffTimes.find (sender); times != noteOffTimes.end())
    {
        if (const auto entry = times->second.find (note); entry != times->second.end())
        {
            // Recorded times are never negative, so the window's start cannot overflow.
            const auto noteOffTime = entry->second;

            // With a note-off recorded at 10000, note-ons stamped 7000 to 9999 are refused; 10000
            // itself and 6999 pass.
            if (senderTimeMs < noteOffTime && senderTimeMs >= noteOffTime - overtakenWindowMs)
                return false;
        }
    }

    held[sender].insert (note);
    return true;
}

void HeldNotes::noteOff (const juce::Uuid& sender, Note note, juce::int64 senderTimeMs)
{
    // try_emplace keeps a time already there and the maximum keeps it from falling, so a delayed
    // older note-off changes nothing. Starting from 0 keeps times from being negative, which
    // noteOn relies on.
    auto& time = noteOffTimes[sender].try_emplace (note, 0).first->second;
    time = std::max (time, senderTimeMs);

    if (const auto notes = held.find (sender); notes != held.end())
    {
        notes->second.erase (note);

        // Keeps empty sets out of held, whose entries stand for senders with a sounding note.
        if (notes->second.empty())
            held.erase (notes);
    }
}

std::vector<HeldNotes::Note> HeldNotes::release (const juce::Uuid& sender)
{
    const auto notes = held.find (sender);

    if (notes == held.end())
        return {};

    // Copied before the erase destroys the set.
    std::vector<Note> released (notes->second.begin(), notes->second.end());
    held.erase (notes);
    return released;
}

void HeldNotes::forgetNoteOffTimes (const juce::Uuid& sender) { noteOffTimes.erase (sender); }

juce::MidiMessage HeldNotes::makeNoteOff (Note note)
{
    // Keeps the status within 0x80 to 0x8f; channel 4 gives 0x83.
    const auto channel = std::clamp (note.first, 1, 16);
    return juce::MidiMessage ((juce::uint8) (0x80 + channel - 1), (juce::uint8) (note.second & 0x7f), (juce::uint8)0);
}

} // namespace vq_networking
