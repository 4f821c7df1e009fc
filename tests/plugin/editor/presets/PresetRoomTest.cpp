/*
 * Checks the preset room as a whole: which presets it lists and in what order, how ratings reach
 * their file, the tempo it imposes while shown, its caption, keys and layout. The tests write
 * presets, load one or none and open the room, which takes its folder from the loaded preset.
 * After that they set sort or search and call rebuildList, or send keys and clicks, and read the
 * room's and the controller's state.
 */
#include "plugin/editor/presets/PresetRatings.h"
#include "plugin/editor/presets/PresetScreen.h"

#include "PresetRoomFixture.h"

struct PresetRoomView : public PresetRoomFixture
{
};

namespace
{

// Fixed times make the order by date independent of how fast the files were written.
void setTime (const juce::File& file, juce::int64 ms) { file.setLastModificationTime (juce::Time (ms)); }
} // namespace

TEST_F (PresetRoomView, TheListShowsTheFoldersPresetsSortedSearchedAndWithTheUnsavedRowUnderItsPreset)
{
    const auto user = instance->userFolder;
    const auto kit10 = writePreset (user.getChildFile ("Kit 10.preset"), 0);
    const auto kit2 = writePreset (user.getChildFile ("kit 2.preset"), 0);
    const auto alpha = writePreset (user.getChildFile ("Alpha.preset"), 0);
    // Neither this file nor the one in Sub may turn up: the list takes preset files lying directly
    // in the folder.
    user.getChildFile ("readme.txt").replaceWithText ("no preset");
    writePreset (user.getChildFile ("Sub/Deep.preset"), 0);
    // Two equal times and a later one let the sort by time show both its rule and its tie-break.
    setTime (kit10, 1'600'000'000'000);
    setTime (alpha, 1'600'000'000'000);
    setTime (kit2, 1'700'000'000'000);

    instance->loadPresetFile (kit2);
    room().open();
    EXPECT_EQ (room().listSource, 1) << "the loaded preset's folder";
    EXPECT_EQ (names(), juce::StringArray ({"Alpha", "kit 2", "Kit 10"})) << "natural order, ignoring case";
    EXPECT_EQ (room().currentIndex(), 1);

    struct Case
    {
        int sort;
        const char* search;
        juce::StringArray expected;
    };

    // The indices are those of the name order checked above; the ratings stay with their presets
    // when the list is sorted anew.
    room().setStars (room().entries[1], 2); // kit 2
    room().setStars (room().entries[2], 2); // Kit 10
    // Sort 0 goes by name, 1 by newest first and 2 by most stars. The search is trimmed and
    // ignores case: "  IT  " finds both kits, and blanks alone filter nothing.
    const Case cases[] = {
        {0, "  IT  ", {"kit 2", "Kit 10"}},    {0, "   ", {"Alpha", "kit 2", "Kit 10"}}, {0, "zzz", {}},
        {1, "", {"kit 2", "Alpha", "Kit 10"}}, // equal times by name
        {2, "", {"kit 2", "Kit 10", "Alpha"}}, // equal stars by name, not by time
    };

    for (const auto& c : cases)
    {
        room().sortMode = c.sort;
        room().searchField.setText (c.search, false);
        room().rebuildList();
        EXPECT_EQ (names(), c.expected) << c.sort << " '" << c.search << "'";
    }

    // Changed and not saved: the unsaved row under its preset, current, never filtered out.
    room().close();
    room().sortMode = 0;
    room().searchField.setText ({}, false);
    instance->exchangeDirty (true);
    room().open();
    EXPECT_TRUE (room().hasUnsaved);
    EXPECT_EQ (names(), juce::StringArray ({"Alpha", "kit 2", "kit 2*", "Kit 10"}));
    EXPECT_EQ (room().currentIndex(), 2);
    room().searchField.setText ("alpha", false);
    room().rebuildList();
    EXPECT_EQ (names(), juce::StringArray ({"kit 2*", "Alpha"})) << "at the top without its preset";

    // Loading another row drops it.
    room().searchField.setText ({}, false);
    room().rebuildList();
    // With the search cleared, row 0 is Alpha; loading it replaces the changed state, so nothing
    // unsaved is left.
    room().load (0);
    EXPECT_FALSE (room().hasUnsaved);
    EXPECT_EQ (names(), juce::StringArray ({"Alpha", "kit 2", "Kit 10"}));
    EXPECT_EQ (room().currentIndex(), 0);
    room().load (99);
    EXPECT_EQ (room().currentIndex(), 0) << "out of range: nothing";
}

TEST_F (PresetRoomView, RatingsAreWrittenAsTheFrameworksXmlAndAClickOnTheSameCountClearsThem)
{
    const auto file = writePreset (instance->factoryFolder.getChildFile ("A.preset"), 0);
    room().open();
    ASSERT_EQ (room().entries.size(), 1u);
    const auto entry = room().entries[0];

    room().setStars (entry, 2);
    EXPECT_EQ (room().starsOf (entry), 2);
    const auto path = file.getFullPathName();
    // The expected text below has a wrapped line, which the writer makes for long lines, so the
    // path must be long enough.
    ASSERT_GT (path.length(), 60);
    // The second attribute is set in by 10 columns, 2 for the indent and 8 for "<PRESET ", to
    // stand under the first.
    EXPECT_EQ (room().ratingsFile.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESET_RATINGS>\r\n  <PRESET path=\"" + path +
                   "\"\r\n          stars=\"2\"/>\r\n</PRESET_RATINGS>\r\n")
        << "a line over 60 characters goes on under the first attribute";

    room().setStars (entry, 2);
    EXPECT_EQ (room().starsOf (entry), 0);
    EXPECT_TRUE (room().ratingsFile.loadFileAsString().contains ("stars=\"0\"")) << "the element stays";
    room().setStars (entry, 3);
    EXPECT_EQ (room().starsOf (entry), 3);

    // Another editor's rating, written meanwhile, survives this one's next change.
    klom::preset_ratings::change (room().ratingsFile, "/elsewhere/B.preset", 1);
    // The change has to be made on what the file holds now; writing back ratings read earlier
    // would drop the entry for B.
    room().setStars (entry, 1);
    const auto read = klom::preset_ratings::read (room().ratingsFile);
    EXPECT_EQ (klom::preset_ratings::starsOf (read, "/elsewhere/B.preset"), 1);
    EXPECT_EQ (klom::preset_ratings::starsOf (read, path), 1);
    EXPECT_EQ (read.getNumChildren(), 2);

    // A file that is no XML reads as an empty tree.
    room().ratingsFile.replaceWithText ("not xml <");
    EXPECT_EQ (klom::preset_ratings::read (room().ratingsFile).getType().toString(), "PRESET_RATINGS");
}

TEST_F (PresetRoomView, TheTransportRunsAtThePresetsTempoWhileTheRoomShows)
{
    struct Case
    {
        double stored, expected;
    };

    // A stored tempo is held between 20 and 400, and 0 stands for none and gives 120: 600 becomes
    // 400, 18.2 becomes 20, 96.5 stays.
    const Case cases[] = {{600.0, 400.0}, {0.0, 120.0}, {18.2, 20.0}, {96.5, 96.5}};
    int n = 0;

    for (const auto& c : cases)
    {
        const auto file =
            writePreset (instance->factoryFolder.getChildFile ("T" + juce::String (n++) + ".preset"), c.stored);
        instance->loadPresetFile (file);
        room().open();
        EXPECT_DOUBLE_EQ (instance->tempoOverride.load(), c.expected) << c.stored;
        room().close();
        // 0 means that no override is in force.
        EXPECT_EQ (instance->tempoOverride.load(), 0.0);
    }

    // Esc and plain hiding have to lift the override just as close does, or the transport would
    // stay at the preset's tempo.
    room().open();
    EXPECT_GT (instance->tempoOverride.load(), 0.0);
    room().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (room().isVisible());
    EXPECT_EQ (instance->tempoOverride.load(), 0.0) << "after Esc";

    room().open();
    room().setVisible (false);
    EXPECT_EQ (instance->tempoOverride.load(), 0.0) << "after hiding";

    instance->loadPresetFile ({});
    room().open();
    EXPECT_EQ (instance->tempoOverride.load(), 120.0) << "no preset";
    EXPECT_EQ (room().captionText(), "");
    room().close();

    // The tempo is rounded to one decimal, and a zero decimal is dropped: 119.96 becomes 120.0 and
    // shows as 120.
    EXPECT_EQ (PresetRoom::tempoText (119.96), "120 BPM");
    EXPECT_EQ (PresetRoom::tempoText (119.9), "119.9 BPM");
    EXPECT_EQ (PresetRoom::tempoText (0.0), "");
}

TEST_F (PresetRoomView, TheCaptionNamesThePresetItsCountsAndItsTempo)
{
    // The middle dot is given as its UTF-8 bytes and wrapped, since a juce::String made from a
    // plain char pointer expects ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    const auto file = writePreset (instance->factoryFolder.getChildFile ("Groove.preset"), 120.0,
                                   {instrument ("Drums", "drums", "ff112233", 2), instrument ("", "bass", "", 1)});
    instance->loadPresetFile (file);
    room().open();
    EXPECT_EQ (room().captionText(),
               "GROOVE" + dot + "2 INSTRUMENTS" + dot + "3 PADS" + dot + "ORIGINAL TEMPO 120 BPM");

    const auto single =
        writePreset (instance->factoryFolder.getChildFile ("one.preset"), 0, {instrument ("Keys", "keys", "", 1)});
    instance->loadPresetFile (single);
    EXPECT_EQ (room().captionText(), "ONE" + dot + "1 INSTRUMENT" + dot + "1 PAD");
    room().close();

    instance->exchangeDirty (true);
    room().open();
    EXPECT_TRUE (room().hasUnsaved);
    EXPECT_TRUE (room().captionText().startsWith ("ONE*" + dot + "UNSAVED CHANGES" + dot));
    EXPECT_FALSE (room().captionText().contains ("TEMPO"));
    room().close();
}

TEST_F (PresetRoomView, ArrowKeysStopAtBothEndsReturnKeepsAndEscapeRestores)
{
    for (const auto* name : {"a", "b", "c"})
        writePreset (instance->factoryFolder.getChildFile (juce::String (name) + ".preset"), 0);

    // Nothing is loaded, so there is no current row and the first arrow, even up, has to pick one.
    instance->loadPresetFile ({});
    room().open();
    ASSERT_EQ (room().entries.size(), 3u);
    const auto up = juce::KeyPress (juce::KeyPress::upKey), down = juce::KeyPress (juce::KeyPress::downKey);

    EXPECT_TRUE (room().keyPressed (up));
    EXPECT_EQ (room().currentIndex(), 0) << "no current row: row 0";
    room().keyPressed (up);
    EXPECT_EQ (room().currentIndex(), 0) << "up on the first row loads it again";
    room().keyPressed (down);
    room().keyPressed (down);
    room().keyPressed (down);
    EXPECT_EQ (room().currentIndex(), 2) << "down on the last row stays";
    EXPECT_TRUE (room().keyPressed (juce::KeyPress ('x'))) << "every key is taken";

    // Esc puts back what was current at opening, not the row loaded last.
    room().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (room().isVisible());
    EXPECT_FALSE (instance->getCurrentFile().has_value()) << "back to no preset";

    room().open();
    room().keyPressed (down);
    room().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (room().isVisible());
    EXPECT_EQ (instance->getCurrentFile()->getFileName(), "a.preset") << "Return keeps it";

    // With a modifier, Return and Esc do nothing.
    room().open();
    room().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_TRUE (room().isVisible());
    room().close();
}

TEST_F (PresetRoomView, TheStageFramesTheSixteenByNinePartOfThePlayfieldsView)
{
    // The width available is 1280 and the height 760 less 128, so 632; 16:9 then gives 632 * 16 /
    // 9 = 1123.6. At a width of 800 the width is the limit, and the height is 800 * 9 / 16 = 450.
    // A height of 100 leaves nothing, and the size is 0, not negative.
    EXPECT_NEAR (PresetScreen::planeSize (1280.0f, 760.0f).x, 1123.6f, 0.05f);
    EXPECT_FLOAT_EQ (PresetScreen::planeSize (1280.0f, 760.0f).y, 632.0f);
    EXPECT_FLOAT_EQ (PresetScreen::planeSize (800.0f, 760.0f).x, 800.0f);
    EXPECT_FLOAT_EQ (PresetScreen::planeSize (800.0f, 760.0f).y, 450.0f);
    EXPECT_EQ (PresetScreen::planeSize (800.0f, 100.0f).x, 0.0f);

    // A wide field shows a narrower 16:9 part, a tall one a lower part.
    const auto wideView = PresetRoom::planeOfView ({0, 0, 2000, 500}, {0, 0, 1, 1});
    // The field is 4 times as wide as high, so a 16:9 part of full height covers 1.7778 / 4 =
    // 0.444 of its width.
    EXPECT_NEAR (wideView.getWidth(), 1.7777778f / 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ (wideView.getHeight(), 1.0f);
    EXPECT_FLOAT_EQ (wideView.getCentreX(), 0.5f);
    const auto tallView = PresetRoom::planeOfView ({0, 0, 900, 900}, {0, 0, 2, 2});
    EXPECT_FLOAT_EQ (tallView.getWidth(), 2.0f);
    EXPECT_NEAR (tallView.getHeight(), 2.0f / 1.7777778f, 1e-5f);

    room().open();
    const auto stage = room().screen.getBounds();
    // The column's area is converted to the room's coordinates before the two edges are compared;
    // the stage begins 16 pixels to its right.
    EXPECT_EQ (stage.getX(),
               room().getLocalArea (&room().listColumn, room().listColumn.getLocalBounds()).getRight() + 16);
    EXPECT_EQ (stage.getY(), room().header.getBottom());
    const auto plane = room().screen.getPlaneRect();
    ASSERT_GT (plane.getWidth(), 0.0f);
    const auto view = PresetScreen::viewForPlane (plane, (float)stage.getWidth(), (float)stage.getHeight());
    ASSERT_TRUE (view.has_value());
    EXPECT_EQ (room().screen.field.mapView, *view);
    EXPECT_EQ (room().screen.field.fitMode, 1);
    room().close();
}

TEST_F (PresetRoomView, TheListColumnTakesHalfTheRoomAndTheSwitchAndTabsChangeTheList)
{
    writePreset (instance->factoryFolder.getChildFile ("F.preset"), 0);
    writePreset (instance->userFolder.getChildFile ("U.preset"), 0);
    instance->loadPresetFile ({});
    room().open();
    EXPECT_EQ (room().getBounds(), room().getParentComponent()->getLocalBounds());
    // The column ends at the middle of the room unless that makes it narrower than 360: in a room
    // 1200 wide, starting at x = 20, it would be 600 - 20 = 580.
    EXPECT_EQ (room().listColumn.getWidth(),
               std::max (360, room().getWidth() / 2 - room().getLocalPoint (&room().listColumn, juce::Point<int>()).x));
    EXPECT_EQ (names(), juce::StringArray ({"F"}));

    // The event goes to the room's own mouseUp with the frame as its component and a point in the
    // frame's coordinates, which is what the room has to tell the switch and the tabs apart by.
    const auto click = [&] (juce::Component& frame, juce::Rectangle<int> area)
    {
        const auto point = area.getCentre().toFloat();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), point, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &frame, &frame, juce::Time::getCurrentTime(), point,
                                      juce::Time::getCurrentTime(), 1, false);
        room().mouseUp (event);
    };

    click (room().sourceSwitch, room().sourceSegment (1));
    EXPECT_EQ (room().listSource, 1);
    EXPECT_EQ (names(), juce::StringArray ({"U"}));
    EXPECT_EQ (room().selectedRow, 0) << "Return loads the first row";

    click (room().sortTabs, room().sortTab (2));
    EXPECT_EQ (room().sortMode, 2);
    // The strip covers 10 to 4 pixels left of the label, so its centre is 7 pixels out and still
    // inside the tab.
    click (room().sortTabs, room().sortTab (0).withX (room().sortTab (0).getX() - 10).withWidth (6));
    EXPECT_EQ (room().sortMode, 0) << "the tab's area reaches 8 px beyond its label";
    room().close();
}
