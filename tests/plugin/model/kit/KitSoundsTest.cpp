/*
 * Checks the edits that keep a kit's sounds and the notes played by pads in step. Each sound
 * covers a range minNote..maxNote, and a pad layer reaches its sound through a note in that range,
 * so adding, copying, packing or separating sounds may move ranges and must then move the layers
 * with them. Ids and notes for new sounds come from the highest in use, and 127 is the upper
 * limit. The last test covers the comma lists in which a sound names the sounds it cuts.
 */
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <set>

namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using namespace klom;

namespace
{
/** A sound with the given id on low..high (root: low). */
juce::ValueTree sound (int id, int low, int high = -1)
{
    // A negative high stands for a sound on a single note.
    return juce::ValueTree (
        S::SOUND,
        {{S::soundId, id}, {S::minNote, low}, {S::maxNote, high < 0 ? low : high}, {S::playbackRootNote, low}});
}

juce::ValueTree kitOf (std::initializer_list<juce::ValueTree> sounds)
{
    juce::ValueTree kit (S::KIT);

    for (const auto& s : sounds)
        kit.appendChild (s, nullptr);

    return kit;
}

/** A pad whose touch gesture plays the notes, one `NOTE` per layer. */
juce::ValueTree padPlaying (std::initializer_list<int> notes)
{
    juce::ValueTree pad (TF::PAD);
    juce::ValueTree touch (TF::TOUCH);

    for (const auto note : notes)
        touch.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, note}}), nullptr);

    pad.appendChild (touch, nullptr);
    return pad;
}

// Relies on the TOUCH being the pad's first child, as padPlaying builds it; layer counts the NOTEs
// inside it.
int noteOf (const juce::ValueTree& pad, int layer = 0) { return pad.getChild (0).getChild (layer)[TF::note]; }

// One value per child in kit order, so a test sees both the values and the positions. A missing
// property reads as 0.
std::vector<int> column (const juce::ValueTree& kit, const juce::Identifier& id)
{
    std::vector<int> values;

    for (const auto& s : kit)
        values.push_back (s[id]);

    return values;
}
} // namespace

TEST (KitSounds, AddingSounds)
{
    // The id and the note each come from the highest in use plus one, not from the first gap.
    // Sounds 1 on note 3 and 5 on note 0 lead to id 6 and note 4. When nothing can be added, the
    // id and note columns are unused.
    const struct
    {
        const char* what;
        juce::ValueTree kit;
        bool added;
        int id, note;
    } cases[] = {
        {"empty kit", kitOf ({}), true, 1, 0},
        {"after the highest id and note", kitOf ({sound (1, 3), sound (5, 0)}), true, 6, 4},
        {"maxNote counts", kitOf ({sound (1, 3, 20)}), true, 2, 21},
        {"a missing maxNote counts as nothing", kitOf ({juce::ValueTree (S::SOUND, {{S::minNote, 8}})}), true, 1, 9},
        {"full at 127 even with gaps below", kitOf ({sound (1, 0), sound (2, 127)}), false, 0, 0},
        {"full by a range", kitOf ({sound (1, 100, 127)}), false, 0, 0},
        {"no kit", juce::ValueTree(), false, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::UndoManager undo;
        auto kit = c.kit;
        const auto before = kit.getNumChildren();
        const auto added = kit_edit::addSound (kit, &undo);
        // An assert, because the checks below read properties from the added sound.
        ASSERT_EQ (added.isValid(), c.added);

        if (!c.added)
        {
            EXPECT_EQ (kit.getNumChildren(), before);
            continue;
        }

        EXPECT_EQ (kit.getChild (kit.getNumChildren() - 1), added);
        EXPECT_EQ ((int)added[S::soundId], c.id);
        EXPECT_EQ (added[S::name].toString(), "Sound " + juce::String (c.id));

        for (const auto& id : {S::minNote, S::maxNote, S::playbackRootNote})
            EXPECT_EQ ((int)added[id], c.note);

        for (const auto& id : {S::gainHold, S::pitchHold, S::filterHold})
            EXPECT_EQ ((double)added[id], 25.0);

        // The new node and its properties leave in one undo step.
        EXPECT_TRUE (undo.undo());
        EXPECT_EQ (kit.getNumChildren(), before);
    }

    // Seeding fills in missing hold values and keeps those already set, such as the 3.0 here.
    juce::ValueTree held (S::SOUND, {{S::gainHold, 3.0}});
    kit_edit::seedHoldDefaults (held);
    EXPECT_EQ ((double)held[S::gainHold], 3.0);
    EXPECT_EQ ((double)held[S::filterHold], 25.0);
    // The last argument is a floor: the highest id is 4, so 10 is returned.
    EXPECT_EQ (kit_edit::highestSoundValue (kitOf ({sound (4, 1)}), S::soundId, 10), 10);
}

TEST (KitSounds, DuplicatingAndPacking)
{
    // The second of three sounds on 0, 1, 2, copied to position 2: first,
    // second, copy, third on 0..3; a layer on note 2 now plays note 3.
    {
        juce::UndoManager undo;
        auto kit = kitOf ({sound (1, 0), sound (2, 1), sound (3, 2)});
        // Sound 2 cuts itself and sound 1. The copy gets id 4, one above the highest, and its own
        // list names 4 in place of 2.
        kit.getChild (1).setProperty (S::cuts, "2,1", nullptr);
        // The root lies 3 above minNote 1, so the copy on note 2 must have its root on 5.
        kit.getChild (1).setProperty (S::playbackRootNote, 4, nullptr);
        juce::ValueTree group (TF::GROUP);
        auto pad = padPlaying ({2, 1});
        group.appendChild (pad, nullptr);

        const auto copy = kit_edit::duplicateSound (kit, kit.getChild (1), 2, group, &undo);
        ASSERT_TRUE (copy.isValid());
        EXPECT_EQ (column (kit, S::soundId), (std::vector<int>{1, 2, 4, 3}));
        EXPECT_EQ (column (kit, S::minNote), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ (column (kit, S::maxNote), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ (kit.getChild (2), copy);
        EXPECT_EQ ((int)copy[S::playbackRootNote], 5); // root keeps its distance of 3
        EXPECT_EQ (copy[S::cuts].toString(), "4,1");   // a sound that cut itself cuts its copy
        // The third sound made room by moving from note 2 to 3, and the layer that played it
        // follows. The layer on note 1 stays with the original.
        EXPECT_EQ (noteOf (pad, 0), 3);
        EXPECT_EQ (noteOf (pad, 1), 1);

        // Undo has to bring back the pad as well as the kit, or the layer would play a note that
        // no sound holds.
        EXPECT_TRUE (undo.undo());
        EXPECT_EQ (kit.getNumChildren(), 3);
        EXPECT_EQ (noteOf (pad, 0), 2);
    }

    // Positions outside the sounds append; a full kit copies nothing.
    {
        auto kit = kitOf ({sound (1, 0), sound (2, 1)});
        // A child that is no SOUND sits at index 2, so the appended copy ends up at index 3.
        kit.appendChild (juce::ValueTree ("OTHER"), nullptr);
        const auto copy = kit_edit::duplicateSound (kit, kit.getChild (0), 7, {}, nullptr);
        EXPECT_EQ (kit.getChild (3), copy);
        EXPECT_EQ ((int)copy[S::minNote], 2);
        EXPECT_FALSE (kit_edit::duplicateSound (kitOf ({sound (1, 127)}), sound (1, 127), 0, {}, nullptr).isValid());
        EXPECT_FALSE (kit_edit::duplicateSound (kit, {}, 0, {}, nullptr).isValid());
    }

    // Packing 10, 40 and 41..43 gives 10, 11 and 12..14, roots moving alike.
    {
        auto kit = kitOf ({sound (1, 10), sound (2, 40), sound (3, 41, 43)});
        // The root is 19 above minNote 41. The range moves to 12, so the root becomes 31.
        kit.getChild (2).setProperty (S::playbackRootNote, 60, nullptr);
        auto pad = padPlaying ({40, 42, 10, 99});
        kit_edit::renumber (kit, pad, nullptr);
        EXPECT_EQ (column (kit, S::minNote), (std::vector<int>{10, 11, 12}));
        EXPECT_EQ (column (kit, S::maxNote), (std::vector<int>{10, 11, 14}));
        EXPECT_EQ (column (kit, S::playbackRootNote), (std::vector<int>{10, 11, 31}));
        // A layer keeps its offset within the range: 42 is one above 41 and becomes 13, one above
        // 12. Note 99 belongs to no sound and stays.
        EXPECT_EQ (noteOf (pad, 0), 11);
        EXPECT_EQ (noteOf (pad, 1), 13);
        EXPECT_EQ (noteOf (pad, 2), 10);
        EXPECT_EQ (noteOf (pad, 3), 99);
    }

    // A note that two ranges hold follows the first; ranges stop at 127;
    // a maxNote below minNote counts as minNote.
    {
        // Sound 1 keeps 0..5, sound 2 counts as the single note 3 and moves to 6, and sound 3
        // starts at 7. The limit applies to the packed end: cutting the old maxNote to 127 first
        // would have given 7..14 instead of 7..127.
        auto kit = kitOf ({sound (1, 0, 5), sound (2, 3, 4), sound (3, 120, 2000000000)});
        kit.getChild (1).setProperty (S::maxNote, 1, nullptr);
        auto pad = padPlaying ({3, 121});
        kit_edit::renumber (kit, pad, nullptr);
        EXPECT_EQ (column (kit, S::minNote), (std::vector<int>{0, 6, 7}));
        EXPECT_EQ (column (kit, S::maxNote), (std::vector<int>{5, 6, 127}));
        // Sounds 1 and 2 both hold note 3. Sound 1 comes first and did not move, so the layer
        // stays on 3; following sound 2 would have given 6.
        EXPECT_EQ (noteOf (pad, 0), 3);
        EXPECT_EQ (noteOf (pad, 1), 8);
    }
}

TEST (KitSounds, SeparatingSharedSounds)
{
    // Two pads whose layers both play note 4: the second pad's layer gets a
    // copy, right after the sound in the kit.
    auto kit = kitOf ({sound (1, 3), sound (2, 4), sound (3, 5)});
    juce::ValueTree group (TF::GROUP);
    auto first = padPlaying ({4});
    auto second = padPlaying ({4, 5});
    group.appendChild (first, nullptr);
    group.appendChild (second, nullptr);

    juce::UndoManager undo;
    // The copy takes note 5 and pushes sound 3 to 6. The second pad's layers therefore go from 4
    // to 5 and from 5 to 6, while the first pad keeps the original.
    kit_edit::separateSharedSounds (group, kit, &undo);
    EXPECT_EQ (column (kit, S::soundId), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ (column (kit, S::minNote), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ (noteOf (first), 4);
    EXPECT_EQ (noteOf (second, 0), 5);
    EXPECT_EQ (noteOf (second, 1), 6);

    // Several sharing layers: each gets its own sound; a full kit stops the passes.
    auto crowded = kitOf ({sound (1, 0)});
    // Five pads share one sound, so four copies are needed. The set below checks that the notes
    // are distinct without fixing which pad gets which.
    juce::ValueTree many (TF::GROUP);

    for (int i = 0; i < 5; ++i)
        many.appendChild (padPlaying ({0}), nullptr);

    kit_edit::separateSharedSounds (many, crowded, nullptr);
    EXPECT_EQ (crowded.getNumChildren(), 5);
    std::set<int> played;

    for (const auto& pad : many)
        played.insert (noteOf (pad));

    EXPECT_EQ (played, (std::set<int>{0, 1, 2, 3, 4}));

    // The second sound reaches 127, so no copy can be made. The call must still return, with the
    // pads left sharing.
    auto full = kitOf ({sound (1, 0), sound (2, 1, 127)});
    juce::ValueTree two (TF::GROUP);
    two.appendChild (padPlaying ({0}), nullptr);
    two.appendChild (padPlaying ({0}), nullptr);
    kit_edit::separateSharedSounds (two, full, nullptr);
    EXPECT_EQ (full.getNumChildren(), 2);
}

TEST (KitSounds, CutLists)
{
    // A repeated number keeps its first place, and -2, the empty item and x leave a single 0
    // between them.
    EXPECT_EQ (cuts::parseList (" 3,1,3,-2,,x"), (std::vector<int>{3, 1, 0}));
    // Digits are read up to the first other character, blanks and a plus sign are accepted, and a
    // number too large for int stops at 2147483647.
    EXPECT_EQ (cuts::parseList ("12abc, +7 ,99999999999"), (std::vector<int>{12, 7, 2147483647}));
    EXPECT_EQ (cuts::parseList (""), (std::vector<int>{}));
    EXPECT_EQ (cuts::joinList ({3, 1}), "3,1");
    EXPECT_EQ (cuts::joinList ({}), "");

    // The sound has id 9 and takes over a list written for sound 2, so 2 becomes 9. keep decides
    // whether other ids stay: "2,4" gives "9,4" or just "9". In "2,9,4" the 9 would then appear
    // twice and is kept once.
    const struct
    {
        const char* cutsText;
        bool keep;
        const char* expected; // nullptr: no cuts
    } cases[] = {
        {"2,4", true, "9,4"}, {"2,4", false, "9"}, {"4", false, nullptr}, {"2,9,4", true, "9,4"}, {"", true, nullptr},
    };

    for (const auto& c : cases)
    {
        juce::UndoManager undo;
        juce::ValueTree s (S::SOUND, {{S::soundId, 9}, {S::cuts, c.cutsText}});
        cuts::copyCutsBetweenSounds (s, 2, c.keep, &undo);

        // An empty result removes the property; it is not stored as an empty text.
        if (c.expected == nullptr)
            EXPECT_FALSE (s.hasProperty (S::cuts)) << c.cutsText;
        else
            EXPECT_EQ (s[S::cuts].toString(), c.expected) << c.cutsText;

        EXPECT_TRUE (undo.canUndo());
    }
}
