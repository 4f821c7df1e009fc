#include "plugin/editor/pad_sections/PadSectionsFixture.h"

#include <set>

/* Pads and slots carried between instruments, on the instance's own map: the
   sounds that travel and stay, the moved pad's colour, id, stacking and axis
   wiring, emptied instruments, full kits, new pads from slots and files, and
   the slot clean-ups. */

namespace
{
using pad_sections_test::drainMessages;
using pad_sections_test::PadSectionsFixture;
namespace S = klom::SoundIDs;
namespace TF = vq_touchfield::IDs;

struct PadTransfers : PadSectionsFixture
{
    /** Instrument "a": pad 10 plays note 0 on its Touch and its Left Edge and
        note 1 on its Right Edge, with an X axis mapped onto a macro; pad 11
        plays note 1 too. Instrument "b" (colour ff112233): pad 20 on note 0,
        and a second sound on the given note when it is above 0. */
    void build (int lastNoteOfB = 0)
    {
        add (klom_test::GroupBuilder ("a", 1)
                 .sound ("/s/A1.wav", 0)
                 .sound ("/s/A2.wav", 1)
                 .pad (10, 0, {0})
                 .pad (10, 1, {0})
                 .pad (10, 2, {1})
                 .pad (11, 0, {1}));
        klom_test::GroupBuilder b ("b", 2);
        b.sound ("/s/B1.wav", 0).pad (20, 0, {0}).sourceProperty (klom::IDs::color, "FF112233");

        if (lastNoteOfB > 0)
            b.sound ("/s/B2.wav", lastNoteOfB);

        add (b);

        auto touch = panel().padNodeById (10).getChildWithName (TF::TOUCH);
        touch.setProperty (TF::ccx, 7, nullptr);
        auto action = juce::ValueTree ("ACTION");
        action.appendChild (
            juce::ValueTree ("SEND",
                             {{"message", "set-sampler-macro"}, {"on", "ccx"}, {"destination", "sound-source:a"}}),
            nullptr);
        touch.appendChild (action, nullptr);
        startRecording();
    }

    juce::ValueTree padIn (const juce::String& instrument, int widgetId)
    {
        for (const auto& pad : panel().padsOfInstrument (instrument))
            if ((int)pad[TF::widgetId] == widgetId)
                return pad;

        return {};
    }
};
} // namespace

TEST_F (PadTransfers, AMovedPadTakesItsSoundsAndTheTargetsLooks)
{
    struct Case
    {
        const char* name;
        int lastNoteOfB;
        bool newId;
    };

    for (const auto& c : {Case{"with a new id", 0, true}, Case{"keeping its id, as a swap does", 0, false}})
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        build (c.lastNoteOfB);
        const auto topBefore = panel().padsOfInstrument ("b").size();

        int newId = 10;
        bool moved = false;
        instance->runEditTransaction ("Move a pad to another instrument",
                                      [&] { moved = panel().transferPad ("a", 10, "b", c.newId ? &newId : nullptr); });
        ASSERT_TRUE (moved);

        const auto movedId = c.newId ? newId : 10;
        EXPECT_EQ (c.newId, movedId != 10);
        const auto pad = padIn ("b", movedId);
        ASSERT_TRUE (pad.isValid());
        EXPECT_FALSE (padIn ("a", 10).isValid());

        // The note Touch and Left Edge share became one new sound of b.
        EXPECT_EQ (soundCount ("b"), 3);
        EXPECT_EQ (notesOf (movedId, 0), std::vector<int>{1});
        EXPECT_EQ (notesOf (movedId, 1), std::vector<int>{1});
        EXPECT_EQ (notesOf (movedId, 2), std::vector<int>{2});
        EXPECT_EQ (pathOn ("b", 1), "/s/A1.wav");
        EXPECT_EQ (pathOn ("b", 2), "/s/A2.wav");

        EXPECT_EQ (pad[TF::colour].toString(), "ff112233");
        const auto touch = pad.getChildWithName (TF::TOUCH);
        EXPECT_FALSE (touch.getChildWithName ("ACTION").isValid());
        EXPECT_FALSE (touch.hasProperty (TF::ccx));

        // With a new id the pad goes on top of b's pads.
        EXPECT_EQ (panel().padsOfInstrument ("b").size(), topBefore + 1);

        if (c.newId)
        {
            EXPECT_EQ (panel().padIdsOfInstrument ("b").back(), movedId);
        }

        // Note 1 is still played by pad 11 of a; note 0 was only the moved pad's.
        EXPECT_EQ (soundCount ("a"), 1);
        EXPECT_EQ (kitOf ("a").getChild (0)[S::samplePath].toString(), "/s/A2.wav");
        EXPECT_EQ (pathOn ("a", notesOf (11, 0)[0]), "/s/A2.wav");

        expectUndoRestores (1, c.name);
    }
}

TEST_F (PadTransfers, MovingAPadBetweenInstrumentsIsOneStepOrNothing)
{
    // The only pad of b goes to a: b goes with it, and one undo brings it back.
    build();
    panel().movePadToInstrument ("b", 20, "a", false);
    EXPECT_FALSE (panel().soundSourceById ("b").isValid());
    EXPECT_EQ (panel().padsOfInstrument ("a").size(), 3u);
    EXPECT_EQ (undo().getUndoDescription(), "Move a pad to another instrument");
    EXPECT_EQ (editor->mainLayer.editOverlay.padId, panel().padIdsOfInstrument ("a").back());
    expectUndoRestores (1, "only pad");
    EXPECT_FALSE (undo().canUndo());

    // A kit with one note left cannot take the pad's two sounds: nothing changes.
    plugin.removeAllChildren (nullptr);
    build (126);
    panel().movePadToInstrument ("a", 10, "b", false);
    EXPECT_EQ (notices, juce::StringArray ("That instrument's kit is full"));
    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (pad_sections_test::canonicalText (plugin), before);

    // The same refusal when the transfer is asked for inside a caller's transaction.
    bool moved = true;
    instance->runEditTransaction ("Swap", [&] { moved = panel().transferPad ("a", 10, "b", nullptr); });
    EXPECT_FALSE (moved);
    EXPECT_FALSE (undo().canUndo());

    // Option held: a copy moves, the pad itself stays (two steps).
    plugin.removeAllChildren (nullptr);
    build();
    panel().movePadToInstrument ("a", 10, "b", true);
    EXPECT_TRUE (panel().padNodeById (10).isValid());
    EXPECT_EQ (panel().padsOfInstrument ("a").size(), 2u);
    EXPECT_EQ (panel().padsOfInstrument ("b").size(), 2u);
    expectUndoRestores (2, "copy");

    // Refusals that change nothing: equal or empty ids.
    for (const auto& [from, to] : {std::pair<juce::String, juce::String>{"a", "a"}, {"", "b"}, {"a", ""}})
        EXPECT_FALSE (panel().transferPad (from, 10, to, nullptr));
}

TEST_F (PadTransfers, TheAddPadBlockTakesWhatIsDroppedOnIt)
{
    build();
    auto block = panel().addPadBlock ("a", juce::Colours::red);
    EXPECT_EQ (block.tooltip, "Add a pad to this instrument");
    EXPECT_TRUE (block.dashed);
    EXPECT_TRUE (block.narrow);
    EXPECT_EQ (block.colour, juce::Colours::red);

    const auto wav = klom_test::writeToneWav (roots.temp.folder.getChildFile ("drop/Kick.wav"));
    const auto text = roots.temp.folder.getChildFile ("drop/notes.txt");
    text.replaceWithText ("x");
    juce::var padOfA (new juce::DynamicObject());
    padOfA.getDynamicObject()->setProperty ("padMove", true);
    padOfA.getDynamicObject()->setProperty ("soundSourceId", "a");
    padOfA.getDynamicObject()->setProperty ("padId", 10);
    juce::var padOfB (new juce::DynamicObject());
    padOfB.getDynamicObject()->setProperty ("padMove", true);
    padOfB.getDynamicObject()->setProperty ("soundSourceId", "b");
    padOfB.getDynamicObject()->setProperty ("padId", 20);

    struct Case
    {
        const char* name;
        juce::var description;
        bool copy, accepted;
    };

    const Case cases[] = {
        {"an audio file", juce::var ("sample-file:" + wav.getFullPathName()), false, true},
        {"a file of another kind", juce::var ("sample-file:" + text.getFullPathName()), false, false},
        {"a gesture slot", klom::drag::gestureSlotDescription ("b", 20, 0, 0), false, true},
        {"a pad of another instrument", padOfB, false, true},
        {"a pad of this instrument", padOfA, false, false},
        {"a pad of this instrument with Option", padOfA, true, true},
        {"plain text", juce::var ("hello"), false, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel().addPadBlockAccepts ("a", c.description, c.copy), c.accepted) << c.name;

    // A click adds a pad.
    block.onClick();
    EXPECT_EQ (undo().getUndoDescription(), "Add pad");
    EXPECT_EQ (panel().padsOfInstrument ("a").size(), 3u);

    // A pad of a dropped with Option is duplicated on top of a's pads and selected.
    startRecording();
    panel().dropOnAddPadBlock ("a", padOfA, true);
    EXPECT_EQ (panel().padsOfInstrument ("a").size(), 4u);
    const auto copyId = panel().padIdsOfInstrument ("a").back();
    EXPECT_EQ (editor->mainLayer.editOverlay.padId, copyId);
    EXPECT_TRUE (panel().padNodeById (10).isValid());
    expectUndoRestores (1, "duplicate");
}

TEST_F (PadTransfers, DroppedFilesBecomePadsInAGridFromTheFreeSpot)
{
    for (const int count : {1, 5})
    {
        SCOPED_TRACE (count);
        plugin.removeAllChildren (nullptr);
        build();
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
            paths.add (
                klom_test::writeToneWav (roots.temp.folder.getChildFile ("files/Hit" + juce::String (i) + ".wav"))
                    .getFullPathName());

        paths.add (roots.temp.folder.getChildFile ("files/missing.wav").getFullPathName());
        const auto spot = instance->freePadPosition ("a");
        const auto idsBefore = panel().padIdsOfInstrument ("a");
        panel().addSamplesAsPads ("a", paths);

        std::vector<int> ids;

        for (const auto id : panel().padIdsOfInstrument ("a"))
            if (std::find (idsBefore.begin(), idsBefore.end(), id) == idsBefore.end())
                ids.push_back (id);

        ASSERT_EQ (ids.size(), (size_t)count);
        std::sort (ids.begin(), ids.end());
        const auto first = panel().padNodeById (ids[0]);

        // The grid's first pad sits on the free spot.
        EXPECT_NEAR ((double)first[TF::x] + 0.075, spot.x, 1e-5);
        EXPECT_NEAR ((double)first[TF::y] + 0.075, spot.y, 1e-5);
        EXPECT_EQ (panel().unfoldedPads.count (ids[0]), 1u);
        drainMessages();
        EXPECT_EQ (editor->mainLayer.editOverlay.padId, ids[0]);
        EXPECT_EQ (panel().openInstrumentId, "a");
    }
}

TEST_F (PadTransfers, ASlotDroppedOnTheAddPadBlockBecomesAPad)
{
    struct Case
    {
        const char* name;
        const char* target;
        bool copy;
        /** The source slot's notes afterwards (pad 11's Touch). */
        bool sourceKeepsSample;
    };

    for (const auto& c :
         {Case{"moved within its instrument", "a", false, false}, Case{"copied within", "a", true, true},
          Case{"moved to another instrument", "b", false, false},
          Case{"copied to another instrument", "b", true, true}})
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        build();
        const auto idsBefore = panel().padIdsOfInstrument (c.target);
        panel().dropOnAddPadBlock (c.target, klom::drag::gestureSlotDescription ("a", 11, 0, 0), c.copy);

        auto ids = panel().padIdsOfInstrument (c.target);
        ASSERT_EQ (ids.size(), idsBefore.size() + 1);
        const auto newPad = ids.back();
        EXPECT_EQ (pathOn (c.target, notesOf (newPad, 0)[0]), "/s/A2.wav");

        // The only Touch layer stays on the source pad; a move leaves it an empty sound.
        ASSERT_EQ (notesOf (11, 0).size(), 1u);
        EXPECT_EQ (pathOn ("a", notesOf (11, 0)[0]).isNotEmpty(), c.sourceKeepsSample);
        drainMessages();
        EXPECT_EQ (editor->mainLayer.editOverlay.padId, newPad);
    }

    // A slot whose sound has no sample makes no pad.
    plugin.removeAllChildren (nullptr);
    build();
    soundOn ("a", 1).setProperty (S::samplePath, "", nullptr);
    startRecording();
    panel().slotToNewPad (klom::drag::gestureSlotDescription ("a", 11, 0, 0), "b", false);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (PadTransfers, APadsOnlyTouchMovedOntoItsOwnInstrumentTakesTheSameSoundAlong)
{
    // Four pads on four sounds of their own, notes 36 to 39.
    klom_test::GroupBuilder kit ("k", 1);

    for (int i = 0; i < 4; ++i)
        kit.sound ("/s/K" + juce::String (i + 1) + ".wav", 36 + i).pad (i + 1, 0, {36 + i});

    add (kit);
    startRecording();
    const auto kick = soundOn ("k", 36);
    ASSERT_TRUE (kick.isValid());
    panel().dropOnAddPadBlock ("k", klom::drag::gestureSlotDescription ("k", 1, 0, 0), false);

    const auto ids = panel().padIdsOfInstrument ("k");
    ASSERT_EQ (ids.size(), 5u);
    const auto newPad = ids.back();
    ASSERT_EQ (notesOf (newPad, 0), std::vector<int> ({36}));
    EXPECT_EQ (soundOn ("k", 36), kick) << "the same kit sound, not a copy";
    EXPECT_EQ (pathOn ("k", 36), "/s/K1.wav");

    for (int pad = 2; pad <= 4; ++pad)
        EXPECT_EQ (notesOf (pad, 0), std::vector<int> ({35 + pad})) << "pad " << pad << " keeps its note";

    // The old pad's Touch plays a new empty sound; every sound of the kit has a pad.
    ASSERT_EQ (notesOf (1, 0).size(), 1u);
    EXPECT_TRUE (pathOn ("k", notesOf (1, 0)[0]).isEmpty());
    EXPECT_EQ (soundCount ("k"), 5);
    std::set<int> played;

    for (const auto id : ids)
        for (const auto note : notesOf (id, 0))
            played.insert (note);

    for (const auto& sound : kitOf ("k"))
        EXPECT_EQ (played.count ((int)sound[S::minNote]), 1u) << "no pad plays " << sound[S::name].toString();
}

TEST_F (PadTransfers, EmptyingASlotKeepsWhatTheGestureNeeds)
{
    struct Case
    {
        const char* name;
        bool vacate; // else removeCaseSample
        int gesture;
        std::vector<int> notes; // the gesture's layers before
        const char* undoName;
        size_t layersAfter; // 0: the gesture is off
        bool sampleAfter;
    };

    const Case cases[] = {
        {"an edge of one layer is switched off", true, 1, {0}, "Clear Left Edge", 0, false},
        {"an edge of two layers loses one", true, 1, {0, 1}, "Remove a sound from Left Edge", 1, true},
        {"a Touch of one layer keeps its note", true, 0, {0}, "Remove sample", 1, false},
        {"a sample removed from two layers takes the layer", false, 0, {0, 1}, "Remove a sound from Touch", 1, true},
        {"a sample removed from one layer keeps the slot", false, 0, {0}, "Remove sample", 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        klom_test::GroupBuilder builder ("a", 1);
        builder.sound ("/s/A1.wav", 0).sound ("/s/A2.wav", 1).sound ("/s/A3.wav", 2).pad (30, 0, {2});

        if (c.gesture != 0)
            builder.pad (30, c.gesture, {});

        add (builder);
        auto gestureNode = klom::padGestureNode (panel().padNodeById (30), c.gesture);
        gestureNode.removeAllChildren (nullptr);

        for (int layer = 0; layer < (int)c.notes.size(); ++layer)
            gestureNode.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, c.notes[(size_t)layer]}, {"layer", layer}}),
                                     nullptr);

        startRecording();

        if (c.vacate)
            panel().vacateSlot ("a", 30, c.gesture, 0);
        else
            panel().removeCaseSample ("a", 30, c.gesture, 0);

        EXPECT_EQ (undo().getUndoDescription(), juce::String (c.undoName));
        const auto notes = notesOf (30, c.gesture);
        EXPECT_EQ (notes.size(), c.layersAfter);

        if (!notes.empty())
        {
            EXPECT_EQ (pathOn ("a", notes[0]).isNotEmpty(), c.sampleAfter);
        }

        expectUndoRestores (1, c.name);
    }
}
