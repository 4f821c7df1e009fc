/*
 * Calls the inspector's own methods on small hand-built maps and checks the blocks, menus,
 * notices, undo steps and tree that result. A test adds groups with GroupBuilder, acts through a
 * block's callback, a panel method or a menu pick, and reads the outcome from the tree. Where
 * edits are checked, startRecording first clears the undo history and the notices and keeps the
 * tree's text, which expectUndoRestores later compares, so map changes made after it count as the
 * test's own. Selection is read from the edit overlay, and focused slots only once the message
 * loop has been drained.
 */
#include "plugin/editor/pad_sections/PadSectionsFixture.h"

#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/inspector/PadMap.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/ViewSession.h"

#include <sys/stat.h>

/* The inspector's gesture columns, "+" column, instrument rows and pad rows on
   the instance's own map: names and badges, the columns' captions, tooltips,
   link tiles and menus, samples dropped on slots, switching gestures on, the
   instrument and pad menus with their undo steps, and the audition touch. */

namespace
{
using pad_sections_test::drainMessages;
using pad_sections_test::PadSectionsFixture;
namespace S = klom::SoundIDs;
namespace TF = vq_touchfield::IDs;

// Adds to the shared fixture a temporary folder for sample and instrument files, and helpers that
// build columns and read menus as text.
struct InspectorRows : PadSectionsFixture
{
    void TearDown() override
    {
        // Some tests only read a menu and never pick from it, so it can still be open here. It is
        // closed before the base class takes down the editor's state.
        klomui::closeOpenMenu();
        PadSectionsFixture::TearDown();
    }

    // This only names the folder. Tests that put something other than wav() files into it call
    // createDirectory first. The random part keeps test processes running at the same time out of
    // each other's files.
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("klom-rows-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));

    // The destructor runs after TearDown, so the files stay on disk until the editor fixture has
    // finished with them.
    ~InspectorRows() override { folder.deleteRecursively(); }

    // The defaults give a tenth of a second: 4800 frames at 48000 per second.
    juce::File wav (const juce::String& name, int frames = 4800, double rate = 48000.0)
    {
        return klom_test::writeToneWav (folder.getChildFile (name), 0.5f, 0.0, frames, rate);
    }

    juce::StringArray paths (std::initializer_list<juce::File> files)
    {
        juce::StringArray result;

        for (const auto& f : files)
            result.add (f.getFullPathName());

        return result;
    }

    /** The column of a pad's gesture layer as the tree builds it. */
    BlockNode column (const juce::String& id, int padId, int gesture, int layer, int padNumber = 3)
    {
        const auto pad = panel().padNodeById (padId);
        // Empty here means that the gesture has no layer note. A layer whose sound has no sample
        // path passes false and must still come out dashed, which the block has to find out for
        // itself.
        const bool empty = notesOf (padId, gesture).empty();
        return panel().gestureBlock (id, juce::Colours::red, pad, padNumber, gesture, empty, layer);
    }

    // A row reads as the item's number, e or d for enabled or disabled, t or - for ticked or not,
    // then its text; "---" is a separator. The number is the one pickMenuItem takes. With no menu
    // open the list is empty, so a menu that failed to open shows up as a plain mismatch.
    juce::StringArray openMenuRows()
    {
        const auto* menu = klomui::openMenu();
        return menu != nullptr ? klomui::describeMenu (*menu) : juce::StringArray();
    }
};

juce::String joined (const juce::StringArray& words) { return words.joinIntoString ("|"); }
} // namespace

//==============================================================================
TEST_F (InspectorRows, NamesBadgesAndTheOrderKey)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* shown;
    };

    // The type is cut off, whatever its case, only when a separator and some text follow it.
    // "Kickdrum" has no separator and "Kick-" would leave nothing, so both stay whole.
    for (const auto& c :
         {Case{"Kick_808", "kick", "808"}, Case{"Kick", "kick", "Kick"}, Case{"Kickdrum", "kick", "Kickdrum"},
          Case{"Snare - Tight", "snare", "Tight"}, Case{"Kick-", "kick", "Kick-"}})
        EXPECT_EQ (klom::instrumentNameWithoutType (c.name, c.type), c.shown) << c.name;

    // Case and surrounding white space don't count, and an empty type gives an empty badge rather
    // than a fallback letter.
    for (const auto& [type, badge] : {std::pair ("Kick", "K"), std::pair ("KICK", "K"), std::pair (" kick\t", "K"),
                                      std::pair ("drums", "DR"), std::pair ("x", "X"), std::pair ("", "")})
        EXPECT_EQ (klom::instrumentTypeBadge (type), badge) << type;

    // The rows: two names that differ only in case get their badges; a third stays alone.
    add (klom_test::GroupBuilder ("a", 1)
             .sourceProperty (TF::name, "808 Kick")
             .sourceProperty (TF::type, "kick")
             .pad (1, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2)
             .sourceProperty (TF::name, "808 kick")
             .sourceProperty (TF::type, "snare")
             .pad (2, 0, {0}));
    add (klom_test::GroupBuilder ("c", 3).sourceProperty (TF::name, "Hat").pad (3, 0, {0}));
    // The groups were appended straight to the tree, so the panel's cached pool and display names
    // are made stale by hand before the names are read: an empty signature, and a fill time far in
    // the past.
    panel().poolSignature.clear();
    panel().rebuildGlobalPool();
    panel().displayNamesFilledMs = -1.0e9;
    // The two bytes are the UTF-8 form of the middle dot, so the expected text has to go through
    // fromUTF8.
    EXPECT_EQ (panel().instrumentRowName ("a"), juce::String::fromUTF8 ("808 KICK \xc2\xb7 K"));
    EXPECT_EQ (panel().instrumentRowName ("b"), juce::String::fromUTF8 ("808 KICK \xc2\xb7 SN"));
    EXPECT_EQ (panel().instrumentRowName ("c"), "HAT");

    // With the list ("b", "a"), groups c, a, b sort stably as c, b, a.
    const juce::StringArray order ({"b", "a"});
    std::vector<juce::ValueTree> groups;

    for (const auto& g : plugin)
        if (g.hasType (TF::GROUP))
            groups.push_back (g);

    // Rotating a, b, c by two gives c, a, b. In the sort c is not in the list and gets -1, which
    // puts it before b at 0 and a at 1.
    std::rotate (groups.begin(), groups.begin() + 2, groups.end()); // c, a, b
    std::stable_sort (groups.begin(), groups.end(),
                      [&order] (const auto& x, const auto& y)
                      { return klom::instrumentOrderIndex (order, x) < klom::instrumentOrderIndex (order, y); });
    juce::StringArray sorted;

    for (const auto& g : groups)
        sorted.add (klom::findChildOfTypeRecursively (g, TF::SOUND_SOURCE)[TF::id].toString());

    EXPECT_EQ (sorted.joinIntoString (","), "c,b,a");
    // A group without a sound source has no id to look up and counts as unlisted too.
    EXPECT_EQ (klom::instrumentOrderIndex (order, juce::ValueTree (TF::GROUP)), -1);
}

TEST_F (InspectorRows, TheCentreOfAnInstrumentCountsOnlySizedPadsAfterTheFirst)
{
    auto entry = [] (const char* id, float x, float y, float w, float h)
    {
        EditOverlay::PadEntry e;
        e.soundSourceId = id;
        e.bounds = {x, y, w, h};
        return e;
    };

    // An instrument with no pads has no centre, so callers must check for a value before they use
    // it.
    EXPECT_FALSE (klom::instrumentCentre ({entry ("b", 0, 0, 1, 1)}, "a").has_value());
    // A lone pad without a size still counts, and its centre is its own position.
    EXPECT_EQ (*klom::instrumentCentre ({entry ("a", 0.2f, 0.2f, 0, 0)}, "a"), juce::Point<float> (0.2f, 0.2f));
    // Once a sized pad follows, the unsized first one drops out: 0.4 plus half of 0.2 is 0.5, with
    // no pull from 0.2.
    EXPECT_EQ (*klom::instrumentCentre ({entry ("a", 0.2f, 0.2f, 0, 0), entry ("a", 0.4f, 0.4f, 0.2f, 0.2f)}, "a"),
               juce::Point<float> (0.5f, 0.5f));
    // The sized pads have their centres at 0.1 and 0.5, which puts the middle at 0.3. The unsized
    // pad at 0.9 would push the result higher if it counted.
    EXPECT_EQ (
        *klom::instrumentCentre (
            {entry ("a", 0, 0, 0.2f, 0.2f), entry ("a", 0.4f, 0.4f, 0.2f, 0.2f), entry ("a", 0.9f, 0.9f, 0, 0)}, "a"),
        juce::Point<float> (0.3f, 0.3f));
}

//==============================================================================
TEST_F (InspectorRows, AGestureColumnShowsItsSlot)
{
    // Gestures go by number: 0 is the Touch, 1 to 4 the left, right, top and bottom edges, 6 the
    // right shake. Repeated pad calls with one id add gestures to the same pad, so pad 10 has a
    // Touch on note 0 and a left edge layering notes 1 and 2. Sound 1 has no path on purpose, for
    // the case of a layer without a sample.
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/Big_Kick.wav", 0)
             .sound ("", 1)
             .sound ("/s/Low.wav", 2)
             .pad (10, 0, {0})
             .pad (10, 1, {1, 2})
             .pad (11, 3, {2}));
    auto touch = panel().padNodeById (10).getChildWithName (TF::TOUCH);
    auto eleven = panel().padNodeById (11);
    // Pad 11 stands for a pad with edges only, so any Touch node is taken out of it.
    eleven.removeChild (eleven.getChildWithName (TF::TOUCH), nullptr);

    struct Case
    {
        const char* name;
        int pad, gesture, layer;
        const char* caption;
        const char* tooltip;
        bool empty;
        size_t tiles;
    };

    // Tooltips count from one: note 2 reads "Sound 3" and layer 1 reads "sound 2". The link tile
    // belongs to an edge's first layer on a pad that has a Touch, hence one tile in the second
    // case and none for the second layer or for pad 11.
    const Case cases[] = {
        {"the Touch", 10, 0, 0, "TOUCH",
         "Sound 1 - Touch - pad 3\nStruck again, it chokes its own previous hit. Its two layers ring together.", false,
         0},
        {"an edge's first layer without a sample", 10, 1, 0, "SLIDE",
         "Left Edge - pad 3\nThe edges of this pad choke each other, layer by layer.", true, 1},
        {"an edge's second layer", 10, 1, 1, "SLIDE",
         "Sound 3 - Left Edge - pad 3 - sound 2\nThe edges of this pad choke each other, layer by layer.", false, 0},
        {"an edge of a pad without a Touch", 11, 3, 0, "SLIDE",
         "Sound 3 - Top Edge - pad 3\nThe edges of this pad choke each other, layer by layer.", false, 0},
        {"a shake that is off", 10, 6, 0, "SHAKE",
         "Shake Right - pad 3\nThe shakes of this pad choke each other, layer by layer.", true, 0},
    };

    for (const auto& c : cases)
    {
        const auto node = column ("a", c.pad, c.gesture, c.layer);
        EXPECT_EQ (node.caption, c.caption) << c.name;
        EXPECT_EQ (node.tooltip, c.tooltip) << c.name;
        EXPECT_EQ (node.dashed, c.empty) << c.name;
        EXPECT_EQ (node.items.size(), c.tiles) << c.name;
        // A slot without a sound must not match -1, or every empty column would seem to play when
        // no note does.
        EXPECT_FALSE (node.playsNote (-1)) << c.name;
    }

    EXPECT_TRUE (column ("a", 10, 1, 1).playsNote (2));
    // A gesture that is off has nothing to carry, so its column offers no drag.
    EXPECT_FALSE ((bool)column ("a", 10, 6, 0).dragDescription);

    // The link tile flips the edge between alone and with the Touch, one named step each way.
    auto link = column ("a", 10, 1, 0).items[0];
    EXPECT_TRUE (link.tooltipText().startsWith ("Edge + Touch"));
    startRecording();
    // The same tile object is used for both clicks. Its tooltip is a function that reads the pad
    // when called, so the text follows the state without the column being built again.
    link.onClick();
    EXPECT_EQ (undo().getUndoDescription(), "Edge plays alone");
    EXPECT_TRUE (InspectorPanel::isEdgeExclusive (panel().padNodeById (10), 1));
    EXPECT_TRUE (link.tooltipText().startsWith ("Edge alone"));
    link.onClick();
    EXPECT_EQ (undo().getUndoDescription(), "Edge also plays the Touch");
    // Going back removes the property instead of writing false, so the edge returns to the form it
    // had before the first click.
    EXPECT_FALSE (panel().padNodeById (10).getChildWithName (TF::LEFT).hasProperty (TF::exclusive));
    expectUndoRestores (2, "link");

    // The menu of an edge: the link item ticked, "Remove sample" disabled without a sample.
    panel().showGestureChipMenu ("a", 10, 1, 0, {10, 10, 1, 1});
    EXPECT_EQ (joined (openMenuRows()), "3 et Edge also plays the Touch|---|1 d- Remove sample|2 e- Remove slot");

    // The Touch's only layer names what goes with it.
    touch.appendChild (juce::ValueTree (TF::SHAKE_X, {}, {juce::ValueTree (TF::DOWN)}), nullptr);
    panel().showGestureChipMenu ("a", 10, 0, 0, {10, 10, 1, 1});
    EXPECT_EQ (joined (openMenuRows()), "1 e- Remove sample|2 e- Remove slot (with its shakes)");
}

TEST_F (InspectorRows, SummaryWordsSayWhatGoesWithTheTouch)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (11, 0, {0, 1}).pad (11, 5, {0}));
    auto touch = panel().padNodeById (10).getChildWithName (TF::TOUCH);
    auto action = juce::ValueTree ("ACTION");
    touch.appendChild (action, nullptr);
    // Maps one axis the way the tree stores it: a controller number on the Touch, and a SEND in
    // its ACTION whose "on" names that controller.
    const auto mapAxis = [&touch, &action] (const char* controller, int number)
    {
        touch.setProperty (controller, number, nullptr);
        action.appendChild (
            juce::ValueTree ("SEND",
                             {{"message", "set-sampler-macro"}, {"on", controller}, {"destination", "sound-source:a"}}),
            nullptr);
    };

    // An ACTION without any SEND adds no words.
    EXPECT_EQ (joined (panel().padSummaryWords (panel().padNodeById (10), 0)), "");
    mapAxis ("ccy", 8);
    EXPECT_EQ (joined (panel().padSummaryWords (panel().padNodeById (10), 0)), "Y axis");
    mapAxis ("ccx", 7);
    touch.appendChild (juce::ValueTree (TF::SHAKE_Y, {}, {juce::ValueTree (TF::UP)}), nullptr);
    // With both controllers mapped the two axes merge into one phrase, and the shakes come before
    // them.
    EXPECT_EQ (joined (panel().padSummaryWords (panel().padNodeById (10), 0)), "its shakes|X/Y axes");
    EXPECT_EQ (joined (panel().padSummaryWords (panel().padNodeById (10), 1)), "") << "not the Touch";
    // Taking away one of two layers leaves the Touch in place, so nothing goes with it.
    EXPECT_EQ (joined (panel().padSummaryWords (panel().padNodeById (11), 0)), "") << "a Touch of two layers";
}

//==============================================================================
TEST_F (InspectorRows, FilesDroppedOnAColumnFillItsSlotOrItsFamily)
{
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A.wav", 0)
             .sound ("/s/L.wav", 1)
             .sound ("/s/R.wav", 2)
             .sound ("/s/T.wav", 3)
             .sound ("/s/S.wav", 4)
             .pad (10, 0, {0})
             .pad (10, 1, {1})
             .pad (10, 2, {2})
             .pad (10, 3, {3})
             .pad (10, 6, {4}));
    const auto one = wav ("one.wav"), two = wav ("two.wav"), three = wav ("three.wav");
    startRecording();

    // Three files on the Touch: its family is itself.
    column ("a", 10, 0, 0).onFilesDropped (paths ({one, two, three}));
    EXPECT_EQ (undo().getUndoDescription(), "Drop samples on Touch");
    EXPECT_EQ (pathOn ("a", notesOf (10, 0)[0]), one.getFullPathName());
    // Files beyond the slots that the family has switched on are left over, and the notice counts
    // them.
    EXPECT_EQ (joined (notices), "1 of 3 samples placed: TOUCH has 1 gesture on this pad");
    // The focused slot is read only after posted messages have run. The pair holds gesture and
    // layer, so the Touch's first layer is (0, 0).
    drainMessages();
    EXPECT_EQ (panel().instrumentPage.focusedSlots.back(), std::make_pair (0, 0));

    // Two files on the right edge with left, right and top on: right, then top; the left stays.
    notices.clear();
    column ("a", 10, 2, 0).onFilesDropped (paths ({one, two}));
    EXPECT_EQ (pathOn ("a", notesOf (10, 2)[0]), one.getFullPathName());
    EXPECT_EQ (pathOn ("a", notesOf (10, 3)[0]), two.getFullPathName());
    EXPECT_EQ (pathOn ("a", notesOf (10, 1)[0]), "/s/L.wav");
    // Both files found a slot, and a full placement gives no notice.
    EXPECT_TRUE (notices.isEmpty());

    // Files on a shake whose siblings are off fill only that shake.
    column ("a", 10, 6, 0).onFilesDropped (paths ({three, two}));
    EXPECT_EQ (pathOn ("a", notesOf (10, 6)[0]), three.getFullPathName());
    // The other shake must not be switched on just to make room for the second file.
    EXPECT_EQ (notesOf (10, 5).size(), 0u);
    EXPECT_EQ (joined (notices), "1 of 2 samples placed: SHAKE has 1 gesture on this pad");

    // A sample-file drag onto a second layer goes to that layer.
    instance->runEditTransaction ("layer", [&]
                                  { klom::pad_gesture_edit::addLayerNote (panel().padNodeById (10), 1, 0, &undo()); });
    // onDrop takes the editor's own drag text, a prefix followed by the path, while onFilesDropped
    // takes bare paths. Only the layer under the drop may change; the first layer keeps its
    // sample.
    column ("a", 10, 1, 1).onDrop ("sample-file:" + three.getFullPathName());
    EXPECT_EQ (undo().getUndoDescription(), "Drop a sample on Left Edge");
    EXPECT_EQ (pathOn ("a", notesOf (10, 1)[1]), three.getFullPathName());
    EXPECT_EQ (pathOn ("a", notesOf (10, 1)[0]), "/s/L.wav");

    // A folder, or a first path that is no audio file, is refused by every column.
    const auto node = column ("a", 10, 0, 0);
    EXPECT_FALSE (node.acceptsDrop ("sample-file:" + folder.getFullPathName()));
    EXPECT_TRUE (node.acceptsDrop ("sample-file:" + one.getFullPathName()));
    // The "+" column has its own drop check, so the folder is tried there as well.
    EXPECT_FALSE (panel()
                      .addGestureLeaf ("a", {}, panel().padNodeById (10), 1)
                      .acceptsDrop ("sample-file:" + folder.getFullPathName()));

    // A file longer than five minutes is not loaded, and says so.
    notices.clear();
    const auto before = pathOn ("a", notesOf (10, 0)[0]);
    // 301 * 8000 frames at 8000 per second last 301 seconds, one more than the limit of 300. The
    // low rate keeps the file small.
    const auto longFile = wav ("long.wav", 301 * 8000, 8000.0);
    column ("a", 10, 0, 0).onFilesDropped (paths ({longFile}));
    // The slot keeps its former sample when a file is turned down.
    EXPECT_EQ (pathOn ("a", notesOf (10, 0)[0]), before);
    EXPECT_EQ (joined (notices), "long is longer than 5 minutes: not loaded");
}

TEST_F (InspectorRows, OnlyRegularFilesCountAsSamples)
{
    folder.createDirectory();
    // The pipe carries a sample's extension, so the name alone can't tell it from an audio file.
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (klom::isRegularFile (fifo));
    EXPECT_TRUE (klom::isRegularFile (wav ("plain.wav")));
    EXPECT_FALSE (klom::isRegularFile (folder));

    add (klom_test::GroupBuilder ("a", 1).sound (fifo, 0).pad (10, 0, {0}));
    // A path that exists but is no regular file counts as a silent sound, just as if it had no
    // sample.
    EXPECT_TRUE (panel().instrumentHasSilentSounds ("a"));
    panel().prefetchMapSamples(); // would hang the loader on the pipe if it were opened
    EXPECT_FALSE (klom::pad_sections::firstSampleIsAudio ("sample-file:" + fifo.getFullPathName()));
}

//==============================================================================
TEST_F (InspectorRows, SwitchingGesturesOnReportsTheFirstRefusal)
{
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A.wav", 0)
             .sound ("/s/B.wav", 1)
             .pad (10, 0, {0, 1})
             .pad (11, 0, {0}));
    startRecording();
    auto pad = panel().padNodeById (10);

    // The left edge can go on, but the Touch already has its two layers. One success and one
    // refusal give the "Some of them" wording; with nothing switched on, the next call reports the
    // bare reason.
    panel().addGestureBlock ("a", pad, {1, 0});
    EXPECT_EQ (undo().getUndoDescription(), "Add gestures to a pad");
    EXPECT_TRUE (klom::padGestureNode (pad, 1).isValid());
    // Switched on, the edge has a node but no layer yet, which sets up the two-sound case further
    // down.
    EXPECT_TRUE (notesOf (10, 1).empty());
    EXPECT_EQ (
        joined (notices),
        "Some of them could not be switched on: it already plays two sounds, which is the most a gesture layers");

    notices.clear();
    panel().addGestureBlock ("a", pad, {0});
    EXPECT_EQ (joined (notices), "it already plays two sounds, which is the most a gesture layers");

    // A gesture on with no layer gets two new empty sounds; one with a layer gets one.
    notices.clear();
    const auto sounds = soundCount ("a");
    panel().addGestureBlock ("a", pad, {1});
    EXPECT_EQ (notesOf (10, 1).size(), 2u);
    panel().addGestureBlock ("a", panel().padNodeById (11), {0});
    EXPECT_EQ (notesOf (11, 0).size(), 2u);
    // Two new sounds for the left edge and one for the Touch of pad 11 make three.
    EXPECT_EQ (soundCount ("a"), sounds + 3);
    EXPECT_TRUE (notices.isEmpty());

    // A pick of a gesture that is already on switches nothing on and makes no step.
    undo().clearUndoHistory();
    panel().switchGestureOn ("a", 10) (0, 1);
    EXPECT_FALSE (undo().canUndo());
    EXPECT_TRUE (panel().unfoldedPads.count (10) != 0);
}

TEST_F (InspectorRows, ASecondLayerIsOfferedOnlyOnASampledSingleLayer)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (10, 1, {0}));
    const auto pad = panel().padNodeById (10);
    // offerSecondLayer fills in the drop callbacks of an existing block, so a bare one is enough
    // to test it.
    BlockNode node;
    panel().offerSecondLayer (node, "a", pad, 0);
    const auto slot = [] (int padId, int gesture)
    { return klom::drag::gestureSlotDescription ("a", padId, gesture, 0); };

    EXPECT_FALSE (node.acceptsLayerDrop (slot (10, 0))) << "the same gesture of the same pad";
    EXPECT_TRUE (node.acceptsLayerDrop (slot (10, 1)));
    // Pad 12 is not on this map, yet its slot is accepted: the check goes by the drag's
    // description and doesn't look the pad up.
    EXPECT_TRUE (node.acceptsLayerDrop (slot (12, 0)));

    const auto a = wav ("a.wav"), b = wav ("b.wav");
    startRecording();
    // One layer is on offer, so the first file fills it and the second is not used. The new layer
    // then gets the focus, as gesture 0, layer 1.
    node.onLayerFilesDropped (paths ({a, b}));
    EXPECT_EQ (undo().getUndoDescription(), "Add a layer to Touch");
    ASSERT_EQ (notesOf (10, 0).size(), 2u);
    EXPECT_EQ (pathOn ("a", notesOf (10, 0)[1]), a.getFullPathName());
    drainMessages();
    EXPECT_EQ (panel().instrumentPage.focusedSlots.back(), std::make_pair (0, 1));
}

//==============================================================================
TEST_F (InspectorRows, PadMenuDuplicatesAboveAndDeletes)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (11, 0, {0}).pad (12, 0, {0}));
    startRecording();

    panel().showPadMenu (11, {5, 5, 1, 1});
    EXPECT_EQ (joined (openMenuRows()), "1 e- Duplicate|2 e- Delete");
    ASSERT_TRUE (klomui::pickMenuItem (1));
    const auto ids = panel().padIdsOfInstrument ("a");
    ASSERT_EQ (ids.size(), 4u);
    // The overlay selects the copy, which is how its new id is found.
    const auto copy = editor->mainLayer.editOverlay.padId;
    // The pending stack index must be back at -1 once the copy is placed, so that it doesn't steer
    // the next pad.
    EXPECT_EQ (instance->pendingPadStackIndex, -1);
    EXPECT_EQ ((int)panel().padNodeById (copy)[TF::zOrder], 2) << "right above the pad it copies";
    // The pad above makes room: the copy sits at 2 and pad 12 at 3, so they don't share a place.
    EXPECT_EQ ((int)panel().padNodeById (12)[TF::zOrder], 3);

    // Both the copy and another pad are unfolded, to show that a delete drops only its own id from
    // the set and clears the selection that pointed to it.
    panel().unfoldedPads = {copy, 10};
    panel().showPadMenu (copy, {5, 5, 1, 1});
    ASSERT_TRUE (klomui::pickMenuItem (2));
    EXPECT_EQ (undo().getUndoDescription(), "Delete pad");
    EXPECT_FALSE (panel().padNodeById (copy).isValid());
    EXPECT_EQ (panel().unfoldedPads, std::set<int> ({10}));
    EXPECT_EQ (editor->mainLayer.editOverlay.selectionKind, EditOverlay::SelectionKind::None);
}

TEST_F (InspectorRows, PadsSwapBetweenInstrumentsInOneStep)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (11, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 0).pad (20, 0, {0}).pad (21, 0, {0}));
    startRecording();

    // Builds the description of a dragged pad row. The var holds a counted reference to the
    // object, so the new object needs no delete.
    const auto drag = [] (const char* id, int padId)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("padMove", true);
        object->setProperty ("soundSourceId", id);
        object->setProperty ("padId", padId);
        return juce::var (object);
    };

    EXPECT_FALSE (panel().padRowAccepts ("a", 10, drag ("a", 11))) << "a pad of the same instrument";
    EXPECT_FALSE (panel().padRowAccepts ("a", 10, klom::drag::gestureSlotDescription ("a", 10, 0, 0)));
    // A gesture slot dragged from another instrument is accepted like a pad row; one from the same
    // instrument is not.
    EXPECT_TRUE (panel().padRowAccepts ("a", 10, klom::drag::gestureSlotDescription ("b", 20, 0, 0)));
    EXPECT_TRUE (panel().padRowAccepts ("a", 10, drag ("b", 20)));

    panel().dropOnPadRow ("a", 10, drag ("b", 20));
    EXPECT_EQ (undo().getUndoDescription(), "Swap pads between instruments");
    // Pad 20 goes to "a" and pad 10 to "b" in exchange, and the selection follows the dragged pad,
    // not the one it landed on.
    EXPECT_EQ (panel().instrumentIdOfPad (20), "a");
    EXPECT_EQ (panel().instrumentIdOfPad (10), "b");
    EXPECT_EQ (editor->mainLayer.editOverlay.padId, 20);
    EXPECT_EQ (editor->mainLayer.editOverlay.instrumentId, "a");
    expectUndoRestores (1, "swap");
}

//==============================================================================
TEST_F (InspectorRows, InstrumentMenuDuplicatesDeletesAndRestacks)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (11, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 0).pad (20, 0, {0}));
    startRecording();

    panel().showInstrumentChipMenu ("a", {5, 5, 1, 1});
    EXPECT_EQ (
        joined (openMenuRows()),
        "1 e- Duplicate|2 e- Delete|---|3 e- Bring to front|4 e- Bring forward|5 e- Send backward|6 e- Send to back");
    ASSERT_TRUE (klomui::pickMenuItem (1));
    EXPECT_EQ (undo().getUndoDescription(), "Duplicate instrument");

    const auto order = instance->instrumentOrder();
    ASSERT_EQ (order.size(), 3);
    const auto copy = editor->mainLayer.editOverlay.instrumentId;
    EXPECT_TRUE (copy != "a" && copy != "b" && order.contains (copy));
    const auto pads = editor->mainLayer.editOverlay.collectPads();
    const auto was = klom::instrumentCentre (pads, "a");
    const auto now = klom::instrumentCentre (pads, copy);
    ASSERT_TRUE (was.has_value() && now.has_value());
    // The copy is shifted by 0.05 on both axes, so it doesn't cover the original exactly. The
    // tolerance allows for rounding in the float centres.
    EXPECT_NEAR (now->x - was->x, 0.05f, 1e-4f);
    EXPECT_NEAR (now->y - was->y, 0.05f, 1e-4f);

    // No copy file stays behind, neither in this user's folder nor in the shared temporary one.
    for (const auto& place : {klom::userDataFolder(), juce::File::getSpecialLocation (juce::File::tempDirectory)})
        EXPECT_TRUE (
            place.findChildFiles (juce::File::findFiles, false, "*klom-duplicate*", juce::File::FollowSymlinks::no)
                .isEmpty())
            << place.getFullPathName();

    panel().showInstrumentChipMenu ("b", {5, 5, 1, 1});
    ASSERT_TRUE (klomui::pickMenuItem (6));
    EXPECT_EQ (undo().getUndoDescription(), "Send to back");
    // The order list runs from back to front, so the instrument sent to the back comes first.
    EXPECT_EQ (instance->instrumentOrder()[0], "b");

    panel().showInstrumentChipMenu ("b", {5, 5, 1, 1});
    ASSERT_TRUE (klomui::pickMenuItem (2));
    EXPECT_EQ (undo().getUndoDescription(), "Delete instrument");
    EXPECT_FALSE (panel().soundSourceById ("b").isValid());
    // The three menu picks must undo as exactly three steps, whatever each one changed inside.
    expectUndoRestores (3, "duplicate, restack, delete");
}

TEST_F (InspectorRows, ADroppedInstrumentFileTakesThePlaceOfTheOld)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 0).pad (20, 0, {0}));
    add (klom_test::GroupBuilder ("c", 3).sound ("/s/C.wav", 0).pad (30, 0, {0}));
    const auto root = panel().padNodeById (10).getParent().getParent();
    // One choke leaves "b" and one arrives at it, so the replacement has to take over both
    // directions. They are set without an undo manager because they belong to the starting map.
    instance->rewireInstrumentChokes (root, "b", "c", true, nullptr);
    instance->rewireInstrumentChokes (root, "a", "b", true, nullptr);
    instance->setInstrumentOutputBus ("b", 3);

    // The replacement: a copy of "a" written as an instrument file.
    folder.createDirectory();
    const auto file = folder.getChildFile ("Other.instrument.xml");
    ASSERT_TRUE (instance->exportInstrumentTree ("a", file));
    const auto place = instance->instrumentOrder().indexOf ("b");
    startRecording();

    const auto description = juce::var ("klom-instrument:" + file.getFullPathName());
    const auto block = panel().instrumentBlock ("b", juce::Colours::red, 2);
    // The block checks the drag text before it takes the drop, so the test goes through both
    // callbacks in the order a real drag would.
    ASSERT_TRUE (block.acceptsDrop (description));
    block.onDrop (description);

    EXPECT_EQ (undo().getUndoDescription(), "Replace instrument");
    EXPECT_FALSE (panel().soundSourceById ("b").isValid());
    // The replacement comes in under an id of its own, read from the selection. Place in the
    // order, output bus and chokes are then looked up by that id, since nothing carries over by
    // name.
    const auto newId = editor->mainLayer.editOverlay.instrumentId;
    ASSERT_TRUE (panel().soundSourceById (newId).isValid());
    EXPECT_EQ (instance->instrumentOrder().indexOf (newId), place);
    EXPECT_EQ ((int)instance->instrumentOutputBus (newId), 3);
    EXPECT_TRUE (instance->instrumentChokesOf (root, newId, "c"));
    EXPECT_TRUE (instance->instrumentChokesOf (root, "a", newId));
    expectUndoRestores (1, "replace");

    // A file that cannot be added leaves the old instrument where it was.
    const auto broken = folder.getChildFile ("Broken.instrument.xml");
    // This is well-formed XML with no instrument in it, so parsing alone doesn't stop it.
    broken.replaceWithText ("<nothing/>");
    startRecording();
    panel().replaceInstrument ("b", broken);
    EXPECT_EQ (pad_sections_test::canonicalText (plugin), before);
    EXPECT_TRUE (panel().soundSourceById ("b").isValid());
    EXPECT_EQ (joined (notices), "Could not put Broken.instrument.xml in its place");
    // An attempt that was begun and then undone would leave a redo step behind, so there must be
    // none.
    EXPECT_FALSE (undo().canRedo());
}

//==============================================================================
TEST_F (InspectorRows, TheAuditionTouchesThePadWidget)
{
    // Pad 78 loses its Touch below and keeps the left and bottom edges, which makes the audition
    // choose an edge.
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (77, 0, {0}).pad (78, 1, {0}).pad (78, 4, {0}));
    auto edgesOnly = panel().padNodeById (78);
    edgesOnly.removeChild (edgesOnly.getChildWithName (TF::TOUCH), nullptr);
    auto log = std::make_shared<juce::StringArray>();
    auto& field = editor->mainLayer.touchField;
    std::vector<std::unique_ptr<vq_test::RecordingWidget>> widgets;

    for (const auto id : {77, 78})
    {
        widgets.push_back (
            std::make_unique<vq_test::RecordingWidget> (*instance, panel().padNodeById (id), 15, id, log));
        field.addAndMakeVisible (*widgets.back(), 0);
        // The bounds put the centre at 100 + 40, 50 + 30, so the Touch is struck at 140,80. The
        // bottom edge is entered at y 109, the last row inside, as the pad ends at 50 + 60 = 110.
        widgets.back()->setBounds (100, 50, 80, 60);
    }

    ASSERT_EQ (panel().padWidget (77), widgets[0].get());
    panel().auditionGesture (77, true);
    panel().auditionGesture (77, false);
    panel().auditionGesture (78, true);
    EXPECT_EQ (joined (*log), "77 down 3422 140,80|77 up 3422 140,80|78 enter 3422 140,109 bottom");

    // The replayed gesture note goes out on the instance's channel: its "pluginId" taken to 15, or 0 below 0.
    log->clear();
    panel().padNodeById (77).getChildWithName (TF::TOUCH).setProperty (TF::note, 40, nullptr);
    // The widgets listen on channel 15. An id of 20 is limited to 15 and reaches them; -1 becomes
    // 0, so the last replay leaves nothing in the log.
    plugin.setProperty ("pluginId", 20, nullptr);
    panel().replayGestureOnPad (77, 0, true, true);
    panel().replayGestureOnPad (77, 0, false, true);
    plugin.setProperty ("pluginId", -1, nullptr);
    panel().replayGestureOnPad (77, 0, true, true);
    EXPECT_EQ (joined (*log), "77 touched 40|77 released");

    // The field only shows the widgets and doesn't own them, so they are taken out before the
    // vector destroys them.
    for (auto& w : widgets)
        field.removeChildComponent (w.get());
}

TEST_F (InspectorRows, AGestureThatCannotBeSwitchedOnSaysWhyInItsTooltip)
{
    // Another instrument takes all 128 gesture notes of the instance.
    klom_test::GroupBuilder full ("full", 2);
    full.sound ("/s/F.wav", 0);

    for (int i = 0; i < 128; ++i)
        full.pad (1000 + i, 0, {0});

    add (full);

    // Gives each of the 128 pads a different note from 0 to 127, so that no number is left.
    for (int i = 0; i < 128; ++i)
        panel().padNodeById (1000 + i).getChildWithName (TF::TOUCH).setProperty (TF::note, i, nullptr);

    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    // Pad 10 is given a note that is already taken, so that its own Touch doesn't add a number
    // outside the used range.
    panel().padNodeById (10).getChildWithName (TF::TOUCH).setProperty (TF::note, 5, nullptr);

    // The reason goes after the pad's name and before the line about choking, which stays as it is
    // for an edge that can be switched on.
    EXPECT_EQ (column ("a", 10, 2, 0).tooltip,
               "Right Edge - pad 3 - can't be switched on: No gesture note left: all 128 of this plugin's are taken"
               "\nThe edges of this pad choke each other, layer by layer.");
    // The Touch is already on and needs no new note, so the shortage isn't mentioned there.
    EXPECT_EQ (column ("a", 10, 0, 0).tooltip.contains ("can't be switched on"), false);
}
