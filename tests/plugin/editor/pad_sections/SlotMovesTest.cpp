/*
 * Drops one gesture slot on another through the panel and checks the instance's tree afterwards.
 * build() makes two instruments and ends with startRecording(), so the undo history and the text
 * in before are judged from that state on. A table of cases drives moveGestureSlot(); after a
 * case's own check the loop compares the name of the latest undo step and undoes the stated number
 * of steps, or expects an unchanged map where no step was due. Two further tests cover a refusal
 * with its notice and the drop that starts from a drag description.
 */
#include "plugin/model/macros/Macros.h"

#include "plugin/editor/pad_sections/PadSectionsFixture.h"

/* A gesture slot dropped on another slot: every outcome of a move or a copy,
   within one instrument and between two, on the instance's own map, with the
   kit afterwards, the undo step's name and what one undo gives back. */

namespace
{
using pad_sections_test::PadSectionsFixture;
namespace S = klom::SoundIDs;

struct SlotMoves : PadSectionsFixture
{
    /** Instrument "a": sounds 1..5 on notes 0..4 (sound 3 without sample);
        pad 10 plays note 0 on its Touch and 1 on its Left Edge, pad 11 note 2,
        pad 12 notes 3 and 4. Sound 1 chokes sound 4, plays its sample at root
        5 and drives macro 1. Instrument "b": pad 20 plays its sound on note 0. */
    void build()
    {
        // Sound ids count from 1 while notes count from 0, so here the sound on note n has id n +
        // 1: note 3 plays sound 4. The checks below use both numbers.
        add (klom_test::GroupBuilder ("a", 1)
                 .sound ("/s/A1.wav", 0)
                 .sound ("/s/A2.wav", 1)
                 .sound ("", 2)
                 .sound ("/s/A4.wav", 3)
                 .sound ("/s/A5.wav", 4)
                 .pad (10, 0, {0})
                 .pad (10, 1, {1})
                 .pad (11, 0, {2})
                 .pad (12, 0, {3, 4}));
        add (klom_test::GroupBuilder ("b", 2).sound ("/s/B1.wav", 0).pad (20, 0, {0}));

        // Written without an undo manager, so the setup adds no steps of its own. The three
        // properties tell the kinds of copy apart: a sample copy leaves filterCutoff behind, a
        // voice copy brings all three, with the root note shifted.
        auto first = soundOn ("a", 0);
        first.setProperty (S::cuts, "4", nullptr);
        first.setProperty (S::playbackRootNote, 5, nullptr);
        first.setProperty ("filterCutoff", 0.25, nullptr);
        // The reference is a sound id, a slash and a property name. A voice copy has to add
        // 3/filterCutoff beside it, while a copy into a new sound leaves it the one mapping.
        klom::macros::mapParameter (panel().soundSourceById ("a"), 1, klom::macros::parseParamRef ("1/filterCutoff"),
                                    nullptr);
        // Comes after the setup edits. A test that edits the map further has to call it again, or
        // the comparison with before would count those edits as well.
        startRecording();
    }

    juce::StringArray macroOneParameters()
    {
        juce::StringArray parameters;

        for (const auto& mapping : klom::macros::mappingsOf (panel().soundSourceById ("a"), 1))
            parameters.add (mapping["parameter"].toString());

        return parameters;
    }
};

// The address of one layer. The pad is given by its widget id; gesture 0 is the Touch, 1 the Left
// Edge and 3 the Top Edge; layers count from 0, so layer 2 is the third.
struct Slot
{
    const char* instrument;
    int pad, gesture, layer;
};
} // namespace

TEST_F (SlotMoves, EachDropHasItsOutcome)
{
    struct Case
    {
        const char* name;
        Slot from, to;
        bool copy;
        const char* undoName; // empty: no step at all
        // How many undos bring the map back. Removing an emptied layer is a step of its own, which
        // makes that move two steps.
        int undoSteps;
        std::function<void (SlotMoves&)> check;
    };

    const Case cases[] = {
        {"a move onto an occupied slot swaps the samples",
         {"a", 10, 0, 0},
         {"a", 10, 1, 0},
         false,
         "Swap samples",
         1,
         [] (SlotMoves& t)
         {
             // The sounds stay on their notes and in their gestures; the sample paths change
             // places.
             EXPECT_EQ (t.pathOn ("a", 0), "/s/A2.wav");
             EXPECT_EQ (t.pathOn ("a", 1), "/s/A1.wav");
             EXPECT_EQ (t.notesOf (10, 0), std::vector<int>{0});
         }},
        {"a move onto an empty edge gives it a new sound with the sample",
         {"a", 10, 0, 0},
         {"a", 11, 1, 0},
         false,
         "Move a sound",
         1,
         [] (SlotMoves& t)
         {
             // Notes 0 to 4 are taken, so the new sound lands on 5. The name travels with the
             // sample, and the emptied sound ends up with the name that belongs to the new id 6.
             EXPECT_EQ (t.notesOf (11, 1), std::vector<int>{5});
             EXPECT_EQ (t.pathOn ("a", 5), "/s/A1.wav");
             EXPECT_EQ (t.soundOn ("a", 5)[S::name].toString(), "Sound 1");
             // The Touch keeps its only layer, now an empty sound.
             EXPECT_EQ (t.notesOf (10, 0), std::vector<int>{0});
             EXPECT_FALSE (t.soundOn ("a", 0).hasProperty (S::samplePath));
             EXPECT_EQ (t.soundOn ("a", 0)[S::name].toString(), "Sound 6");
         }},
        {"a move out of a two-layer gesture removes the emptied layer",
         {"a", 12, 0, 0},
         {"a", 11, 1, 0},
         false,
         "Remove a sound from Touch",
         2,
         [] (SlotMoves& t)
         {
             // Notes are looked up through the gestures, so the check holds whatever numbers the
             // layers play. Layer 0 held A4; once it is gone, A5 is the single layer left.
             EXPECT_EQ (t.notesOf (12, 0).size(), 1u);
             EXPECT_EQ (t.pathOn ("a", t.notesOf (12, 0)[0]), "/s/A5.wav");
             EXPECT_EQ (t.pathOn ("a", t.notesOf (11, 1)[0]), "/s/A4.wav");
         }},
        {"a move onto a third layer does nothing", {"a", 10, 0, 0}, {"a", 12, 0, 2}, false, "", 0, [] (SlotMoves&) {}},
        {"a drop on its own slot does nothing", {"a", 10, 0, 0}, {"a", 10, 0, 0}, true, "", 0, [] (SlotMoves&) {}},
        {"a copy onto a sampled slot copies the sample",
         {"a", 10, 0, 0},
         {"a", 10, 1, 0},
         true,
         "Copy a sample",
         1,
         [] (SlotMoves& t)
         {
             EXPECT_EQ (t.pathOn ("a", 0), "/s/A1.wav");
             EXPECT_EQ (t.pathOn ("a", 1), "/s/A1.wav");
             // The name comes along with the sample, but the target keeps its own id and gains no
             // filterCutoff.
             EXPECT_EQ (t.soundOn ("a", 1)[S::name].toString(), "Sound 1");
             EXPECT_EQ ((int)t.soundOn ("a", 1)[S::soundId], 2);
             EXPECT_FALSE (t.soundOn ("a", 1).hasProperty ("filterCutoff"));
         }},
        {"a copy onto a slot without sample copies the voice",
         {"a", 10, 0, 0},
         {"a", 11, 0, 0},
         true,
         "Copy a voice",
         1,
         [] (SlotMoves& t)
         {
             const auto voice = t.soundOn ("a", 2);
             EXPECT_EQ ((int)voice[S::soundId], 3);
             EXPECT_EQ ((int)voice[S::minNote], 2);
             EXPECT_EQ ((int)voice[S::maxNote], 2);
             // The root moves with the note to keep the pitch: the source plays 5 semitones below
             // its root on note 0, and the copy is still 5 below on note 2.
             EXPECT_EQ ((int)voice[S::playbackRootNote], 7); // 2 - 0 + 5
             EXPECT_EQ (voice[S::samplePath].toString(), "/s/A1.wav");
             EXPECT_EQ ((double)voice["filterCutoff"], 0.25);
             EXPECT_EQ (voice[S::cuts].toString(), "4");
             EXPECT_TRUE (t.macroOneParameters().contains ("3/filterCutoff"));
             EXPECT_TRUE (t.macroOneParameters().contains ("1/filterCutoff"));
         }},
        {"a copy onto an empty slot makes a new sound",
         {"a", 10, 0, 0},
         {"a", 11, 1, 0},
         true,
         "Copy a sound",
         1,
         [] (SlotMoves& t)
         {
             EXPECT_EQ (t.notesOf (11, 1), std::vector<int>{5});
             const auto copy = t.soundOn ("a", 5);
             EXPECT_EQ ((int)copy[S::soundId], 6);
             // Unlike in the voice copy, the root stays 5 although the new sound sits on note 5,
             // and macro 1 gains no mapping for sound 6.
             EXPECT_EQ ((int)copy[S::playbackRootNote], 5);
             EXPECT_EQ (copy[S::samplePath].toString(), "/s/A1.wav");
             EXPECT_EQ (copy[S::cuts].toString(), "4");
             EXPECT_EQ (t.pathOn ("a", 0), "/s/A1.wav");
             EXPECT_EQ (t.macroOneParameters(), juce::StringArray ("1/filterCutoff"));
         }},
        {"a copy onto an empty slot of another instrument copies the sound across",
         {"a", 10, 0, 0},
         {"b", 20, 1, 0},
         true,
         "Copy a sound to another instrument",
         1,
         [] (SlotMoves& t)
         {
             // In "b" note 0 is taken, so the new sound gets note 1.
             EXPECT_EQ (t.notesOf (20, 1), std::vector<int>{1});
             EXPECT_EQ (t.pathOn ("b", 1), "/s/A1.wav");
             EXPECT_FALSE (t.soundOn ("b", 1).hasProperty (S::cuts)); // chokes stay in their own kit
             EXPECT_EQ (t.soundCount ("a"), 5);
         }},
        {"a copy onto a slot of another instrument copies only the sample",
         {"a", 10, 0, 0},
         {"b", 20, 0, 0},
         true,
         "Copy a sample",
         1,
         [] (SlotMoves& t)
         {
             EXPECT_EQ (t.pathOn ("b", 0), "/s/A1.wav");
             EXPECT_FALSE (t.soundOn ("b", 0).hasProperty ("filterCutoff"));
         }},
        {"a move onto a slot of another instrument swaps across",
         {"a", 10, 0, 0},
         {"b", 20, 0, 0},
         false,
         "Swap samples between instruments",
         1,
         [] (SlotMoves& t)
         {
             EXPECT_EQ (t.pathOn ("a", 0), "/s/B1.wav");
             EXPECT_EQ (t.pathOn ("b", 0), "/s/A1.wav");
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One fixture serves the whole table. Without the clearing, build() would add a second
        // pair of instruments beside the first, and expected numbers such as note 5 would no
        // longer hold.
        plugin.removeAllChildren (nullptr);
        build();

        panel().moveGestureSlot (c.from.instrument, c.from.pad, c.from.gesture, c.from.layer, c.to.instrument, c.to.pad,
                                 c.to.gesture, c.to.layer, c.copy);
        // Runs ahead of the undo below, which takes away the result it looks at.
        c.check (*this);

        if (c.undoSteps == 0)
        {
            EXPECT_FALSE (undo().canUndo());
            EXPECT_EQ (pad_sections_test::canonicalText (plugin), before);
            continue;
        }

        // This is the name of the latest step, so the case with two steps gives the name of its
        // second.
        EXPECT_EQ (undo().getUndoDescription(), juce::String (c.undoName));
        expectUndoRestores (c.undoSteps, c.name);
    }
}

TEST_F (SlotMoves, AGestureThatCannotBeSwitchedOnRefusesWithItsReason)
{
    build();

    // Every gesture note of the instance taken: the top edge of pad 11 cannot come on.
    juce::ValueTree filler ("PAD", {{"widgetId", 99}});
    // One LEFT node per note from 0 to 127 leaves no number free. The pad hangs directly under the
    // plugin node, which shows that notes are counted over the instance and not within instrument
    // "a".
    for (int note = 0; note < 128; ++note)
        filler.appendChild (juce::ValueTree ("LEFT", {{"note", note}}), nullptr);
    plugin.appendChild (filler, nullptr);
    // Recorded again, so that the filler belongs to the state which the refused move must leave
    // unchanged.
    startRecording();

    panel().moveGestureSlot ("a", 10, 0, 0, "a", 11, 3, 0, false);
    // Ends the test on a wrong count, before notices[0] is read.
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "Top Edge can't be switched on: No gesture note left: all 128 of this plugin's are taken");
    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (pad_sections_test::canonicalText (plugin), before);
}

TEST_F (SlotMoves, ASlotDroppedOnASlotColumnMovesOrCopies)
{
    build();
    // The description names a slot and not a sample. The first drop is a copy and leaves its
    // source in place, so the same value can serve the second drop too.
    const auto slot = klom::drag::gestureSlotDescription ("a", 10, 0, 0);
    EXPECT_TRUE (klom::drag::isGestureSlot (slot));
    EXPECT_FALSE (klom::drag::isPadMove (slot));
    EXPECT_FALSE (klom::drag::isGestureSlot (juce::var ("klomGestureSlot")));

    panel().dropSlotOnSlot (slot, "a", 10, 1, 0, true);
    EXPECT_EQ (undo().getUndoDescription(), "Copy a sample");
    panel().dropSlotOnSlot (slot, "b", 20, 0, 0, false);
    EXPECT_EQ (undo().getUndoDescription(), "Swap samples between instruments");
}
