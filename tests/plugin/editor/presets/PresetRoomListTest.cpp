/*
 * Sends made-up mouse events straight to the preset room's list and checks which part of a row
 * answers: stars, delete mark, save button or the rest. The tests write preset files, load one so
 * that the room opens on its folder, and read back the entries, the controller's current file and
 * the editor's modal. Points are counted in rows of 64 pixels and from the right edge, so they
 * depend on the row height and the entries' order. The last tests paint a row and follow a
 * deletion into the trash.
 */
#include "plugin/editor/presets/PresetTrash.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/prompts/Modal.h"

#include "PresetRoomFixture.h"

struct PresetRoomRows : public PresetRoomFixture
{
};

namespace
{

/** A mouse event on the list at a point, with a click count. */
juce::MouseEvent at (juce::Component& list, juce::Point<int> point, int clicks = 1)
{
    // The same point and time serve for press and release, so the event reads as a click without a
    // drag.
    const auto p = point.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &list, &list, now, p, now, clicks, false);
}
} // namespace

TEST_F (PresetRoomRows, RowClicksRateLoadDeleteAndSaveInTheirOwnAreas)
{
    const auto a = writePreset (instance->userFolder.getChildFile ("a.preset"), 0);
    const auto b = writePreset (instance->userFolder.getChildFile ("b.preset"), 0);
    // a is loaded first so that the room opens on the user folder and a later load of b shows as a
    // change.
    instance->loadPresetFile (a);
    room().open();
    auto& list = room().list;
    const auto w = list.getWidth();
    // x = 200 has to stay clear of the delete mark near w - 80; a width over 400 puts that mark
    // beyond 320.
    ASSERT_GT (w, 400);
    ASSERT_EQ (room().entries.size(), 2u);

    // Stars of row 1 (b): 2, again 2 clears, then 3.
    list.mouseUp (at (list, {w - 44 + 8, 64 + 18}));
    EXPECT_EQ (room().starsOf (room().entries[1]), 2);
    list.mouseUp (at (list, {w - 44 + 8, 64 + 18}));
    EXPECT_EQ (room().starsOf (room().entries[1]), 0);
    // The stars stand 18 pixels apart, so x = w - 24 is two pixels into the third one; y = 75
    // falls in row 75 / 64 = 1.
    list.mouseUp (at (list, {w - 26 + 2, 64 + 11}));
    EXPECT_EQ (room().starsOf (room().entries[1]), 3);
    EXPECT_EQ (instance->getCurrentFile(), a) << "rating loads nothing";

    // Elsewhere on the row: loads it; a second click of a double click does not.
    list.mouseUp (at (list, {200, 64 + 40}, 2));
    EXPECT_EQ (instance->getCurrentFile(), a);
    list.mouseUp (at (list, {200, 64 + 40}));
    EXPECT_EQ (instance->getCurrentFile(), b);
    // y = 138 gives row 138 / 64 = 2, one past the two entries.
    list.mouseUp (at (list, {200, 64 * 2 + 10}));
    EXPECT_EQ (instance->getCurrentFile(), b) << "below the last row";

    // The delete mark asks first.
    list.mouseUp (at (list, {w - 80, 18}));
    auto& modal = editor->modal;
    ASSERT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Delete a?");
    EXPECT_EQ (modal.options.message, "It goes to the recycle bin; the editor keeps what it is playing.");
    EXPECT_EQ (modal.options.confirmText, "DELETE");
    modal.close (false);
    EXPECT_TRUE (a.existsAsFile()) << "cancelled";

    // A double click on a row closes the room and keeps what is loaded.
    list.mouseDoubleClick (at (list, {200, 20}, 2));
    EXPECT_FALSE (room().isVisible());
    EXPECT_EQ (instance->getCurrentFile(), b);
}

TEST_F (PresetRoomRows, TheFactoryListHasNoDeleteMarkAndTheUnsavedRowOnlyItsSaveButton)
{
    const auto f = writePreset (instance->factoryFolder.getChildFile ("f.preset"), 0);
    const auto g = writePreset (instance->factoryFolder.getChildFile ("g.preset"), 0);
    instance->loadPresetFile (f);
    room().open();
    auto& list = room().list;
    const auto w = list.getWidth();

    list.mouseUp (at (list, {w - 80, 64 + 18}));
    EXPECT_FALSE (editor->modal.isVisible());
    EXPECT_EQ (instance->getCurrentFile(), g) << "the factory list loads where the delete mark would be";
    room().close();

    const auto u = writePreset (instance->userFolder.getChildFile ("u.preset"), 0);
    instance->loadPresetFile (u);
    // The change mark gives u a second entry, so one file makes the two rows expected below.
    instance->exchangeDirty (true);
    room().open();
    ASSERT_EQ (room().entries.size(), 2u);
    ASSERT_TRUE (room().entries[1].unsaved);

    list.mouseUp (at (list, {200, 64 + 40}));
    list.mouseUp (at (list, {w - 80, 64 + 18}));
    EXPECT_FALSE (editor->modal.isVisible()) << "outside SAVE: nothing";
    EXPECT_TRUE (room().hasUnsaved);

    // On a saved row this x, between the centres of the first and second star, would belong to the
    // rating.
    list.mouseUp (at (list, {w - 40, 64 + 20}));
    EXPECT_TRUE (editor->modal.isVisible()) << "SAVE opens the save prompt";
    editor->modal.close (false);

    list.mouseDoubleClick (at (list, {200, 64 + 40}, 2));
    EXPECT_FALSE (room().isVisible()) << "a double click there closes the room";
}

TEST_F (PresetRoomRows, RowTextsFitTheirPlaces)
{
    // The width left in the row limits the name: 300 pixels of text get 20 in a row of 400, and 0,
    // not a negative width, in a row of 100. With space to spare the text gets its own width plus
    // 2, so 50 becomes 52.
    EXPECT_EQ (PresetRoom::List::nameWidth (400, 300), 20);
    EXPECT_EQ (PresetRoom::List::nameWidth (100, 300), 0);
    EXPECT_EQ (PresetRoom::List::nameWidth (800, 50), 52);

    // Five chips where only two fit: the third place shows "+3".
    EXPECT_EQ (PresetRoom::List::chipsShown ({60, 60, 60, 60, 60}, 340), 2);
    EXPECT_EQ (PresetRoom::List::chipsShown ({60, 60}, 340), 2);
    EXPECT_EQ (PresetRoom::List::chipsShown ({400}, 200), 1) << "the last chip is drawn, shortened";

    instance->loadPresetFile ({});
    room().open();
    EXPECT_TRUE (room().entries.empty());
    EXPECT_EQ (room().list.emptyText(), "No preset here yet.");
    // false suppresses the change message, so rebuildList has to be called by hand for the search
    // to take effect.
    room().searchField.setText ("x", false);
    room().rebuildList();
    EXPECT_EQ (room().list.emptyText(), "No preset matches.");
    room().searchField.setText ({}, false);
    room().rebuildList();
    room().close();
}

TEST_F (PresetRoomRows, StarsAreDrawnFilledOrOutlined)
{
    writePreset (instance->factoryFolder.getChildFile ("p.preset"), 0, {instrument ("Drums", "drums", "ff3bc9db", 2)});
    room().open();
    room().setStars (room().entries[0], 1);
    auto& list = room().list;
    juce::Image image (juce::Image::ARGB, list.getWidth(), 64, true);
    {
        // The Graphics object ends with this block, so drawing is finished before the pixels are
        // read.
        juce::Graphics g (image);
        list.paintEntireComponent (g, true);
    }
    const auto w = list.getWidth();
    EXPECT_EQ (image.getPixelAt (w - 54, 18).getARGB(), klomui::tokens::tones[6]) << "star 1 filled";
    EXPECT_NE (image.getPixelAt (w - 36, 18).getARGB(), klomui::tokens::tones[6]) << "star 2 outlined";
    room().close();
}

TEST_F (PresetRoomRows, ADeletedPresetGoesToTheTrashAndLeavesTheList)
{
    // HOME has to point into the test's folder before the deletion, which looks below it for a
    // trash folder.
    vq_test::ScopedEnvironment home{"HOME", (roots.temp / "userhome").getFullPathName().toRawUTF8()};
    (roots.temp / "userhome").createDirectory();
    const auto file = writePreset (instance->userFolder.getChildFile ("kit 2.preset"), 0);
    instance->loadPresetFile (file);
    room().open();
    ASSERT_EQ (room().entries.size(), 1u);

    // This opens the question; the file moves once the modal is closed with true.
    room().deleteEntry (0);
    ASSERT_TRUE (editor->modal.isVisible());
    editor->modal.close (true);

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (room().entries.empty());
    EXPECT_EQ (room().currentIndex(), -1);
    EXPECT_EQ (instance->getCurrentFile(), file) << "the controller keeps its file";

    // No trash of JUCE's under HOME: the freedesktop one under the data folder.
    const auto trash = roots.temp / "home/Trash";
    // The freedesktop layout keeps the file and its record apart, under files and info, with
    // matching names.
    EXPECT_TRUE (trash.getChildFile ("files/kit 2.preset").existsAsFile());
    const auto info = trash.getChildFile ("info/kit 2.preset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=")) << info;
    EXPECT_TRUE (info.contains ("/kit%202.preset\n")) << info;
    EXPECT_TRUE (info.contains ("DeletionDate=")) << info;

    // A second file of that name takes a free name.
    writePreset (file, 0);
    // kit 2.preset is taken in the trash by now, so a number goes before the extension, in the
    // file and its record alike.
    EXPECT_TRUE (klom::trash::moveToTrash (file));
    EXPECT_TRUE (trash.getChildFile ("files/kit 2 (2).preset").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/kit 2 (2).preset.trashinfo").existsAsFile());

    // Where JUCE's own trash folder exists, the file goes there.
    const auto juceTrash = roots.temp / "userhome/.local/share/Trash/files";
    juceTrash.createDirectory();
    writePreset (file, 0);
    EXPECT_TRUE (klom::trash::moveToTrash (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (juceTrash.getNumberOfChildFiles (juce::File::findFiles), 1);
    room().close();
}
