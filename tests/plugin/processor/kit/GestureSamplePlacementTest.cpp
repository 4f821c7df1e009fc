/*
 * Drives the functions that put sample files on a pad's gestures and reads the result back from
 * the live tree. A test first calls `build`, which makes a one-instrument group live and empties
 * the undo history; it then calls a `gs::` function and compares the gesture's note list, the kit
 * as text and the undo state. A gesture holds note numbers, and the kit's sounds are matched to
 * them by `minNote`, so both sides are checked. Except for `fillFamily`, which returns how many
 * files landed, the placing functions return the note of the first placed file, or -1 when nothing
 * was placed.
 */
#include "plugin/processor/kit/GestureSamplePlacement.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
namespace gs = klom::gesture_samples;
using klom::pad_gesture_edit::gestureNotes;
using klom_test::GroupBuilder;

// Gesture indexes as the placing functions take them. The four edges share the SLIDE row, whose
// own order is 3, 4, 1, 2 and not the numeric one.
constexpr int touch = 0, left = 1, right = 2, top = 3, bottom = 4;

// Holds one processor and handles into its live tree. `ValueTree` handles refer to shared nodes,
// so `group`, `source` and `pad` show the processor's edits without being fetched again.
struct GesturePlacement : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body but still run `TearDown`, which is
        // why that one checks the pointer again.
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        processor->userMessageHook = [this] (const juce::String& text) { messages.add (text); };
    }

    void TearDown() override
    {
        // The hook captures `this` and writes to `messages`, which is declared after `processor`
        // and so destroyed before it. Clearing the hook keeps a late message from reaching a dead
        // array.
        if (processor != nullptr)
            processor->userMessageHook = nullptr;
    }

    /** The instrument "inst_1" with pad 1 built by the function, made live. */
    void build (const std::function<void (GroupBuilder&)>& shape)
    {
        GroupBuilder builder ("inst_1", 1);
        shape (builder);
        group = builder.build();
        // Added without an undo manager, so the set-up itself is no undoable step.
        plugin.appendChild (group, nullptr);
        source = klom_test::soundSourceIn (group);
        pad = group.getChild (0);
        // From here `canUndo` is true only if the call under test opened a transaction.
        processor->undoManager.clearUndoHistory();
    }

    // Writes a short tone under the temporary folder. A second call with the same name gives the
    // same path, so a test can call it again to learn the expected `samplePath`.
    juce::File file (const juce::String& name) const
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile (name), 0.5f, 0.0, 480);
    }

    juce::Array<juce::File> files (std::initializer_list<const char*> names) const
    {
        juce::Array<juce::File> result;
        for (const auto* name : names)
            result.add (file (name));
        return result;
    }

    /** "note:name" of every sound of the kit, in kit order. */
    juce::String kitText() const
    {
        juce::StringArray texts;
        for (const auto& sound : klom_test::kitIn (group))
            texts.add (sound[S::minNote].toString() + ":" + sound[S::name].toString());
        return texts.joinIntoString (" ");
    }

    // Tells two empty states apart: "off" means no notes and no gesture node, while "[]" would be
    // a node that is there but plays nothing.
    juce::String notesOf (int gesture) const
    {
        juce::StringArray texts;
        for (const auto note : gestureNotes (pad, gesture))
            texts.add (juce::String (note));
        return gestureNotes (pad, gesture).empty() && !klom::padGestureNode (pad, gesture).isValid()
                   ? "off"
                   : "[" + texts.joinIntoString (",") + "]";
    }

    // Declared before `processor`, therefore constructed first and destroyed last: the folders
    // outlive the instance that works in them.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin, group, source, pad;
    juce::StringArray messages;
};
} // namespace

TEST (GestureRows, RowsAndRotation)
{
    const auto& rows = gs::gestureRows();
    // Fatal, because the lines below index three rows.
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].title, "TOUCH");
    EXPECT_EQ (rows[1].title, "SLIDE");
    EXPECT_EQ (rows[2].title, "SHAKE");
    EXPECT_EQ (rows[0].gestures, (std::vector<int>{0}));
    EXPECT_EQ (rows[1].gestures, (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ (rows[2].gestures, (std::vector<int>{7, 8, 5, 6}));

    // `rowFrom` rotates the row that contains the gesture so that it comes first. For 2, the row
    // 3, 4, 1, 2 becomes 2, 3, 4, 1. A gesture found in no row, such as 12, comes back alone.
    EXPECT_EQ (gs::rowFrom (1), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ (gs::rowFrom (2), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ (gs::rowFrom (8), (std::vector<int>{8, 5, 6, 7}));
    EXPECT_EQ (gs::rowFrom (0), (std::vector<int>{0}));
    EXPECT_EQ (gs::rowFrom (12), (std::vector<int>{12}));
}

// Each case runs on a freshly built kit. A new sound gets the note after the highest one in use,
// so a kit whose single sound sits on 127 already counts as full, although the lower notes are
// free.
TEST_F (GesturePlacement, PlaceTable)
{
    struct Case
    {
        const char* what;
        std::function<void (GroupBuilder&)> shape;
        int gesture;
        std::vector<const char*> names;
        // Index into the gesture's notes. With -1 the files take over the whole gesture: from
        // notes 0 and 1, one file leaves only note 0, and the sound on note 1 leaves the kit. With
        // 1, note 0 and its sound stay.
        int layer;
        // Note of the first placed file, or -1 for a refusal. A refused case leaves `transaction`
        // empty, as it is not compared.
        int result;
        juce::String notes; // of the gesture afterwards
        juce::String kit;
        juce::String transaction;
    };

    // A gesture takes at most two notes here: of three files the third still enters the kit, on
    // note 3, but the gesture plays only 1 and 2. Notes without a sound, such as 5 and 6 in the
    // unmatched case, are replaced by the new sound's note.
    const std::vector<Case> table{
        {"one file, gesture off",
         [] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); },
         left,
         {"kick.wav"},
         -1,
         1,
         "[1]",
         "0:Sound 1 1:kick",
         "Drop a sample on Left Edge"},
        {"two files, gesture off",
         [] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); },
         left,
         {"k1.wav", "k2.wav"},
         -1,
         1,
         "[1,2]",
         "0:Sound 1 1:k1 2:k2",
         "Drop a sample on Left Edge"},
        {"three files on one gesture",
         [] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); },
         left,
         {"k1.wav", "k2.wav", "k3.wav"},
         -1,
         1,
         "[1,2]",
         "0:Sound 1 1:k1 2:k2 3:k3",
         "Drop a sample on Left Edge"},
        {"layer 1 of two",
         [] (GroupBuilder& b) {
             b.sound ("a.wav", 0).sound ("b.wav", 1).pad (1, touch, {0, 1});
         },
         touch,
         {"new.wav"},
         1,
         1,
         "[0,1]",
         "0:Sound 1 1:new",
         "Drop a sample on Touch"},
        {"layer -1 of two",
         [] (GroupBuilder& b) {
             b.sound ("a.wav", 0).sound ("b.wav", 1).pad (1, touch, {0, 1});
         },
         touch,
         {"new.wav"},
         -1,
         0,
         "[0]",
         "0:new",
         "Drop a sample on Touch"},
        {"unmatched note",
         [] (GroupBuilder& b) {
             b.sound ("a.wav", 0).pad (1, touch, {5, 6});
         },
         touch,
         {"new.wav"},
         0,
         1,
         "[1]",
         "0:Sound 1 1:new",
         "Drop a sample on Touch"},
        {"full kit, gesture off",
         [] (GroupBuilder& b) { b.sound ("a.wav", 127).pad (1, touch, {127}); },
         left,
         {"new.wav"},
         -1,
         -1,
         "off",
         "127:Sound 1",
         ""},
        {"full kit, layer plays a sound",
         [] (GroupBuilder& b) { b.sound ("a.wav", 127).pad (1, touch, {127}); },
         touch,
         {"new.wav", "more.wav"},
         -1,
         127,
         "[127]",
         "127:new",
         "Drop a sample on Touch"},
        {"no gesture name",
         [] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); },
         9,
         {"x.wav"},
         -1,
         0,
         "[0]",
         "0:x",
         "Drop a sample on "},
    };

    for (const auto& c : table)
    {
        // Takes the previous case's group out, so that two instruments called "inst_1" are not
        // live side by side during the table. In the first round there is none yet.
        if (group.isValid())
            plugin.removeChild (group, nullptr);

        build (c.shape);
        juce::Array<juce::File> list;
        for (const auto* name : c.names)
            list.add (file (name));

        EXPECT_EQ (gs::place (*processor, source, pad, c.gesture, list, c.layer), c.result) << c.what;
        // Gesture 9 has no name, and its file lands on the sound of note 0, which Touch plays.
        // Touch is therefore the gesture to read back.
        EXPECT_EQ (notesOf (c.gesture == 9 ? touch : c.gesture), c.notes) << c.what;
        EXPECT_EQ (kitText(), c.kit) << c.what;
        // A refusal has no transaction to name or undo; its unchanged notes and kit were compared
        // just above.
        if (c.result < 0)
            continue;

        EXPECT_EQ (processor->undoManager.getUndoDescription(), c.transaction) << c.what;

        {
            // Finds the sound by the returned note, which proves that the return value belongs to
            // the first file and not the last.
            const auto placed = klom_test::kitIn (group).getChildWithProperty (S::minNote, c.result);
            EXPECT_EQ (placed[S::samplePath].toString(), file (c.names[0]).getFullPathName()) << c.what;
        }

        // One drop, one undo step.
        EXPECT_TRUE (processor->undoManager.undo()) << c.what;
        // Were the kit edit and the gesture edit separate transactions, one undo would leave
        // another behind and this would fail.
        EXPECT_FALSE (processor->undoManager.canUndo()) << c.what;
    }

    // Nothing to place: no transaction.
    build ([] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); });
    // An empty file list and an invalid sound source are both turned down before a transaction is
    // begun.
    EXPECT_EQ (gs::place (*processor, source, pad, touch, {}, -1), -1);
    EXPECT_EQ (gs::place (*processor, {}, pad, touch, files ({"x.wav"}), -1), -1);
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (GesturePlacement, ASampleOverFiveMinutesIsRefusedWithItsNoticeWhileTheOthersLand)
{
    build ([] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); });
    // 301 * 1000 samples at 1000 Hz last 301 seconds, one more than the limit of 300. The low rate
    // keeps the file small.
    const auto longFile =
        klom_test::writeToneWav (roots.temp.folder.getChildFile ("Long Take.wav"), 0.1f, 0.0, 301 * 1000, 1000.0);
    juce::Array<juce::File> list{longFile, file ("short.wav")};

    // The refused file uses up no note: `short.wav`, second in the list, still gets note 1, and
    // that is the value returned.
    EXPECT_EQ (gs::place (*processor, source, pad, left, list, -1), 1);
    EXPECT_EQ (messages.joinIntoString ("|"), "Long Take is longer than 5 minutes: not loaded");
    EXPECT_EQ (kitText(), "0:Sound 1 1:short");

    messages.clear();
    // With every file refused the result is -1, and the notice is given again.
    EXPECT_EQ (gs::place (*processor, source, pad, right, {longFile}, -1), -1);
    EXPECT_EQ (messages.size(), 1);
}

TEST_F (GesturePlacement, AddLayer)
{
    // Touch and Left Edge have one note each, so both could take a second layer. Notes 0 and 1 are
    // used, which makes 2 the next one.
    build ([] (GroupBuilder& b) { b.sound ("a.wav", 0).sound ("b.wav", 1).pad (1, touch, {0}).pad (1, left, {1}); });

    EXPECT_EQ (gs::addLayer (*processor, source, pad, touch, file ("up.wav")), 2);
    EXPECT_EQ (notesOf (touch), "[0,2]");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Add a layer to Touch");

    // Drops the successful step, so that the `canUndo` check at the end speaks for the refused
    // calls alone.
    processor->undoManager.clearUndoHistory();
    const auto text = roots.temp.folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));
    // Touch has two notes only because of the call above; Top Edge was never switched on.
    const std::vector<std::pair<const char*, int>> refused{{"two notes already", touch}, {"gesture off", top}};

    for (const auto& [what, gesture] : refused)
        EXPECT_EQ (gs::addLayer (*processor, source, pad, gesture, file ("more.wav")), -1) << what;

    // Left Edge has room for a layer, so in these three calls the file is the only ground for
    // refusal.
    EXPECT_EQ (gs::addLayer (*processor, source, pad, left, text), -1) << "no audio file";
    EXPECT_EQ (gs::addLayer (*processor, source, pad, left, roots.temp.folder), -1) << "a folder";
    EXPECT_EQ (gs::addLayer (*processor, source, pad, left, roots.temp.folder.getChildFile ("gone.wav")), -1);
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (notesOf (left), "[1]");
}

TEST_F (GesturePlacement, FillRowOnLayer)
{
    build ([] (GroupBuilder& b) { b.sound ("a.wav", 0).pad (1, touch, {0}); });
    // The SLIDE row 3, 4, 1, 2 rotated to start at 2.
    const auto row = gs::rowFrom (right);
    ASSERT_EQ (row, (std::vector<int>{right, top, bottom, left}));

    // One file per gesture, in row order. Three files for four gestures leave the last one, Left
    // Edge, off.
    EXPECT_EQ (gs::fillRowOnLayer (*processor, source, pad, row, files ({"f1.wav", "f2.wav", "f3.wav"}), 0), 1);
    EXPECT_EQ (notesOf (right), "[1]");
    EXPECT_EQ (notesOf (top), "[2]");
    EXPECT_EQ (notesOf (bottom), "[3]");
    EXPECT_EQ (notesOf (left), "off");
    EXPECT_EQ (kitText(), "0:Sound 1 1:f1 2:f2 3:f3");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Drop samples on Right Edge");
    // All three gestures belong to one step: a single undo switches them off together.
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (notesOf (right), "off");

    // Layer 1: a one-note gesture grows a layer, one without notes is filled on layer 0.
    EXPECT_EQ (gs::fillRowOnLayer (*processor, source, pad, {touch, left}, files ({"g1.wav", "g2.wav"}), 1), 1);
    // Touch keeps note 0 and gains 1 for `g1`; Left Edge had no notes, so `g2` becomes its first
    // one, on 2.
    EXPECT_EQ (notesOf (touch), "[0,1]");
    EXPECT_EQ (notesOf (left), "[2]");

    // Layer 1 of a two-note gesture: its sound gets the file.
    EXPECT_EQ (gs::fillRowOnLayer (*processor, source, pad, {touch}, files ({"h.wav"}), 1), 1);
    EXPECT_EQ (kitText(), "0:Sound 1 1:h 2:g2");
    // Without a gesture in the row there is nowhere to put the file.
    EXPECT_EQ (gs::fillRowOnLayer (*processor, source, pad, {}, files ({"h.wav"}), 1), -1);
}

TEST_F (GesturePlacement, FillFamily)
{
    // Right Edge and Bottom Edge stay off, so the filling has gaps to skip.
    build (
        [] (GroupBuilder& b)
        {
            b.sound ("a.wav", 0)
                .sound ("l.wav", 1)
                .sound ("t.wav", 2)
                .pad (1, touch, {0})
                .pad (1, left, {1})
                .pad (1, top, {2});
        });

    // Only gestures that are on take part. From Top Edge the row runs 3, 4, 1, 2: `f1` replaces
    // note 2, Bottom is skipped, `f2` replaces note 1, Right is skipped, and `f3` finds no place.
    // The result is the count, 2.
    EXPECT_EQ (gs::fillFamily (*processor, source, pad, top, files ({"f1.wav", "f2.wav", "f3.wav"}), 0), 2);
    EXPECT_EQ (kitText(), "0:Sound 1 1:f2 2:f1");
    EXPECT_EQ (notesOf (right), "off");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Drop samples on Top Edge");

    // A gesture that is off goes first and is switched on.
    EXPECT_EQ (gs::fillFamily (*processor, source, pad, bottom, files ({"b1.wav", "b2.wav"}), -1), 2);
    // Bottom gets the new note 3 for `b1`; the next gesture that is on is Left Edge, where `b2`
    // replaces note 1. Two files landed, so the result is 2 and not the first note, 3.
    EXPECT_EQ (notesOf (bottom), "[3]");
    EXPECT_EQ (kitText(), "0:Sound 1 1:b2 2:f1 3:b1");
    EXPECT_EQ (gs::fillFamily (*processor, source, pad, bottom, {}, 0), 0);
}

TEST_F (GesturePlacement, ChooserSlotPlacement)
{
    build ([] (GroupBuilder& b) { b.sound ("a.wav", 0).sound ("b.wav", 1).pad (1, touch, {0}).pad (1, top, {1}); });
    juce::ValueTree foundSource, foundPad;
    // On success the two trees are filled in; the comparison below holds only for the very same
    // node, not for an equal copy.
    ASSERT_TRUE (gs::findInstrumentPad (*processor, "inst_1", 1, foundSource, foundPad));
    EXPECT_EQ (foundPad, pad);
    EXPECT_FALSE (gs::findInstrumentPad (*processor, "inst_1", 2, foundSource, foundPad));
    EXPECT_FALSE (gs::findInstrumentPad (*processor, "inst_9", 1, foundSource, foundPad));

    // Several files on an edge: the row shares them, from that edge on.
    EXPECT_EQ (gs::placeOnSlot (*processor, source, pad, bottom, 0, files ({"b.wav", "l.wav"})), 2);
    EXPECT_EQ (notesOf (bottom), "[2]");
    EXPECT_EQ (notesOf (left), "[3]");
    // Several files on Touch: all on Touch.
    EXPECT_EQ (gs::placeOnSlot (*processor, source, pad, touch, 0, files ({"t1.wav", "t2.wav"})), 0);
    // `t1` replaces the sound on note 0, and `t2` becomes a second layer on 4, the next note after
    // 3.
    EXPECT_EQ (notesOf (touch), "[0,4]");
    // L2 of a one-note gesture: a new layer.
    EXPECT_EQ (gs::placeOnSlot (*processor, source, pad, bottom, 1, files ({"b2.wav"})), 5);
    EXPECT_EQ (notesOf (bottom), "[2,5]");
    // L2 of a two-note gesture: that layer's sound.
    EXPECT_EQ (gs::placeOnSlot (*processor, source, pad, bottom, 1, files ({"b3.wav"})), 5);
    // `b3` replaced `b2` on note 5 instead of adding a sound, and "Sound 2" on note 1 was not
    // touched by any of the four calls.
    EXPECT_EQ (kitText(), "0:t1 1:Sound 2 2:b 3:l 4:t2 5:b3");
}
