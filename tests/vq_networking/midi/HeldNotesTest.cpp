/*
 * Tests the record of which notes each sender holds, and the refusal of a note-on that arrives
 * after a note-off with a later time. The table test feeds raw MIDI bytes through admit(), checks
 * each answer and then compares the notes left for two senders. The remaining tests call noteOn(),
 * noteOff() and release() directly and check the note-off messages built for released notes.
 */
#include "vq_networking/midi/HeldNotes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using vq_networking::HeldNotes;
using Note = HeldNotes::Note;

namespace
{
const juce::Uuid alice ("00000000000000000000000000000001");
const juce::Uuid bob ("00000000000000000000000000000002");

using Bytes = std::vector<int>;

// The table writes bytes as ints, which are narrowed here. MidiMessage keeps its own copy, so the
// local buffer may go when the function returns.
juce::MidiMessage midi (const Bytes& bytes)
{
    std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
    return juce::MidiMessage (raw.data(), (int)raw.size());
}

struct Played
{
    // Points to one of the two constants above, which outlive every test.
    const juce::Uuid* sender;
    Bytes bytes;
    juce::int64 timeMs;
    bool admitted;
};

struct Case
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::vector<Played> played;
    // Channels count from 1, while the status byte counts from 0: 0x91 with note 60 is held as {2,
    // 60}. The notes must be listed in ascending order, as the set gives them.
    std::vector<Note> heldByAlice;
    std::vector<Note> heldByBob;

    // GoogleTest finds this by argument lookup and prints the name instead of the bytes of the
    // struct.
    friend void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }
};

// A sender without an entry gives the same empty list as one with no notes left, so the table does
// not tell these two apart.
std::vector<Note> heldBy (const HeldNotes& notes, const juce::Uuid& sender)
{
    const auto found = notes.held.find (sender);
    return found == notes.held.end() ? std::vector<Note>{}
                                     : std::vector<Note> (found->second.begin(), found->second.end());
}

class HeldNotesTable : public ::testing::TestWithParam<Case>
{
};

// The latest note-off time counts, not the last to arrive: after note-offs at 5000 and then 1000,
// a note-on at 4000 is still refused. Times are kept per sender, so bob's note-off at 5000 does
// not stop alice's note-on at 4999. A note-off at -50 counts as 0, which makes a note-on at -1 one
// millisecond too early.
TEST_P (HeldNotesTable, AdmitsMessagesAndTracksHeldNotes)
{
    HeldNotes notes;
    int step = 0;

    for (const auto& played : GetParam().played)
    {
        // Does not stop at a wrong answer, so the later messages and the final state are still
        // checked. The step number tells which message failed.
        EXPECT_EQ (notes.admit (*played.sender, midi (played.bytes), played.timeMs), played.admitted)
            << "message " << step;
        ++step;
    }

    EXPECT_EQ (heldBy (notes, alice), GetParam().heldByAlice);
    EXPECT_EQ (heldBy (notes, bob), GetParam().heldByBob);
}

// Note-offs are recorded at 5000 ms; a note-on 1 to 3000 ms before it was overtaken.
INSTANTIATE_TEST_SUITE_P (
    Cases, HeldNotesTable,
    ::testing::Values (
        Case{"NoteOnHeld", {{&alice, {0x91, 60, 100}, 0, true}}, {{2, 60}}, {}},
        Case{"NoteOffEndsIt", {{&alice, {0x91, 60, 100}, 0, true}, {&alice, {0x81, 60, 0}, 10, true}}, {}, {}},
        Case{"VelocityZeroEndsIt", {{&alice, {0x91, 60, 100}, 0, true}, {&alice, {0x91, 60, 0}, 10, true}}, {}, {}},
        Case{"NoteOffOfOtherChannelKeepsIt",
             {{&alice, {0x91, 60, 100}, 0, true}, {&alice, {0x80, 60, 0}, 10, true}},
             {{2, 60}},
             {}},
        Case{"SendersApart",
             {{&alice, {0x90, 60, 100}, 0, true},
              {&bob, {0x90, 60, 100}, 0, true},
              {&bob, {0x80, 60, 0}, 5000, true},
              {&alice, {0x90, 60, 100}, 4999, true}},
             {{1, 60}},
             {}},
        Case{"OvertakenBy1Ms", {{&alice, {0x80, 60, 0}, 5000, true}, {&alice, {0x90, 60, 100}, 4999, false}}, {}, {}},
        Case{
            "OvertakenBy3000Ms", {{&alice, {0x80, 60, 0}, 5000, true}, {&alice, {0x90, 60, 100}, 2000, false}}, {}, {}},
        Case{"SameTimePasses",
             {{&alice, {0x80, 60, 0}, 5000, true}, {&alice, {0x90, 60, 100}, 5000, true}},
             {{1, 60}},
             {}},
        Case{"EarlierBy3001MsPasses",
             {{&alice, {0x80, 60, 0}, 5000, true}, {&alice, {0x90, 60, 100}, 1999, true}},
             {{1, 60}},
             {}},
        Case{"LatestNoteOffCounts",
             {{&alice, {0x80, 60, 0}, 5000, true},
              {&alice, {0x80, 60, 0}, 1000, true},
              {&alice, {0x90, 60, 100}, 4000, false}},
             {},
             {}},
        Case{"NegativeNoteOffTimeCountsAsZero",
             {{&alice, {0x80, 60, 0}, -50, true}, {&alice, {0x90, 60, 100}, -1, false}},
             {},
             {}},
        Case{"ShortNoteMessageIsNoNote",
             {{&alice, {0x90, 60}, 0, true}, {&alice, {0x91, 61, 100}, 0, true}, {&alice, {0x81, 61}, 5, true}},
             {{2, 61}},
             {}},
        Case{"OtherMessagesAreNoNotes",
             {{&alice, {0xb0, 7, 100}, 0, true},
              {&alice, {0xf8}, 0, true},
              {&alice, {0xf0, 0x7e, 0x90, 0x3c, 0x40, 0xf7}, 0, true},
              {&alice, {0xa0, 60, 100}, 0, true}},
             {},
             {}}),
    [] (const auto& info) { return info.param.name; });

TEST (HeldNotes, ReleaseGivesNotesInAscendingOrderAndKeepsNoteOffTimes)
{
    HeldNotes notes;
    notes.noteOn (alice, {2, 64}, 0);
    notes.noteOn (alice, {2, 60}, 0);
    notes.noteOn (alice, {1, 70}, 0);
    // This note was never held, but its note-off time is recorded all the same. The checks after
    // release() rely on it.
    notes.noteOff (alice, {3, 50}, 5000);

    // Sorted by channel first, so note 70 on channel 1 comes before note 60 on channel 2.
    EXPECT_EQ (notes.release (alice), (std::vector<Note>{{1, 70}, {2, 60}, {2, 64}}));
    // The sender's whole entry must be gone, not just emptied.
    EXPECT_FALSE (notes.held.contains (alice));
    EXPECT_TRUE (notes.release (alice).empty());
    // 4000 is 1000 ms before the recorded note-off, so the refusal proves that release() kept that
    // time. The same call passes once the times are forgotten.
    EXPECT_FALSE (notes.noteOn (alice, {3, 50}, 4000));

    notes.forgetNoteOffTimes (alice);
    EXPECT_TRUE (notes.noteOn (alice, {3, 50}, 4000));
}

TEST (HeldNotes, NoteOffOfReleasedNoteIsThreeBytesOnItsChannel)
{
    struct Expected
    {
        Note note;
        Bytes bytes;
    };

    // The status byte is 0x80 plus the channel less one, so channel 16 gives 0x8f. Out-of-range
    // values still give a valid message: note 0xbc loses its top bit and becomes 0x3c, and channel
    // 0 is sent like channel 1.
    for (const auto& [note, bytes] : {Expected{{2, 60}, {0x81, 60, 0}}, Expected{{16, 127}, {0x8f, 127, 0}},
                                      Expected{{1, 0xbc}, {0x80, 0x3c, 0}}, Expected{{0, 1}, {0x80, 1, 0}}})
    {
        const auto message = HeldNotes::makeNoteOff (note);
        EXPECT_EQ (Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize()), bytes);
    }
}

} // namespace
