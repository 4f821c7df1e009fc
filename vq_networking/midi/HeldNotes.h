#pragma once

#include "vq_networking/peer/UuidOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vq_networking
{

/** The notes each sender of network MIDI holds down, and when each of its notes
    was last stopped.

    Senders come and go without warning, so whoever plays their MIDI keeps this
    record to end the notes a departed sender left sounding. The note-off times
    catch the other harm of the network: a note-off that overtook its own
    note-on. Such a note-on would start a note nobody ends, so it is refused.

    Not thread-safe: one thread (the audio thread, or the bridge's timer thread)
    owns the record. */
class HeldNotes
{
public:
    /** (MIDI channel 1..16, note number). */
    using Note = std::pair<int, int>;

    /** How far, in milliseconds of the sender's clock, a note-on may lie before
        the recorded note-off of the same note and still count as overtaken. */
    static constexpr juce::int64 overtakenWindowMs = 3000;

    struct NoteEvent
    {
        bool isNoteOn = false;
        Note note;
    };

    /** The note a message starts or stops. Only three-byte channel note messages
        name one: a message that came from the network may be shorter or longer
        than its status byte promises, and is then none of the record's business.
        A note-on with velocity 0 stops its note. */
    static std::optional<NoteEvent> readNote (const juce::MidiMessage& message);

    /** Applies one message of a sender to the record. Returns false when the
        message is a note-on that its own note-off overtook: the caller drops it.
        Messages that are no note pass unchanged. */
    bool admit (const juce::Uuid& sender, const juce::MidiMessage& message, juce::int64 senderTimeMs);

    /** Records a started note unless the note-off of the same note, 1 to 3000 ms
        later in the sender's time, has been seen already; false then. */
    bool noteOn (const juce::Uuid& sender, Note note, juce::int64 senderTimeMs);

    /** Raises the note's note-off time (0 when new) to the sender time and
        takes the note off the held ones. */
    void noteOff (const juce::Uuid& sender, Note note, juce::int64 senderTimeMs);

    /** The sender's held notes in ascending order of channel, then note; the
        sender holds none afterwards. Its note-off times stay. */
    std::vector<Note> release (const juce::Uuid& sender);

    /** Drops the sender's note-off times, for users of the record that must not
        keep them for a sender that has left. */
    void forgetNoteOffTimes (const juce::Uuid& sender);

    /** The note-off that ends a released note: status 0x80 + channel - 1 (the
        channel limited to 1..16), the note number's low 7 bits, velocity 0. */
    static juce::MidiMessage makeNoteOff (Note note);

    /** Senders that hold at least one note; a sender whose set empties leaves. */
    std::map<juce::Uuid, std::set<Note>, UuidLess> held;

    /** Per sender, the latest sender time of a note-off seen for each note. */
    std::map<juce::Uuid, std::map<Note, juce::int64>, UuidLess> noteOffTimes;
};

} // namespace vq_networking
