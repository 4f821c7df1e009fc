/*
 * Drives a settings room without opening a window, except in the one test that needs a real
 * editor, and checks what the room shows, stores and opens. A test replaces the room's callable
 * hooks or edits the settings tree, has the room reread its state through refreshUpdates or
 * refreshTourButtons, and then looks at the controls. Clicks and toggles are made by calling
 * onClick or onToggle directly, so no message loop is needed for them. Notices end in the
 * fixture's modal and desktop requests in its list of opened targets, which is how failures and
 * successes are told apart.
 */
#include "plugin/editor/help/TourChapters.h"
#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "ui_toolkit/prompts/DesktopOpener.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/SessionRooms.h"

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"

namespace settings_sections_test
{
using Release = VersionChecker::Release;

/** A room on a layer of its own that holds a modal, so notices can be read;
    what the room hands to the desktop is recorded instead of opened. */
struct SectionsFixture : ::testing::Test
{
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, but TearDown still runs, so it
        // has to cope with a null room and a null instance.
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        room = std::make_unique<SettingsRoom> (*instance);
        layer.setBounds (0, 0, 1216, 704);
        // addChildComponent leaves both children hidden. The room becomes visible only when a test
        // shows it, and a visible modal therefore means that a notice was raised.
        layer.addChildComponent (*room);
        layer.addChildComponent (modal);
        klomui::setDesktopOpenerHandler (
            [this] (const juce::String& target)
            {
                opened.add (target);
                return openerWorks;
            });
    }

    void TearDown() override
    {
        // The handler captures this fixture and is set for the whole process, so it is taken away
        // before anything else goes. The children then leave the layer before the room is deleted,
        // and the room goes before the instance it was built on.
        klomui::setDesktopOpenerHandler ({});
        layer.removeAllChildren();
        room.reset();
        instance.reset();
    }

    /** The notice the modal shows: "title|message", or empty. */
    juce::String notice() const
    {
        return modal.isVisible() ? modal.options.title + "|" + modal.options.message : juce::String();
    }

    // Declared first so that it exists before SetUp creates the instance and is destroyed after
    // the instance and the room.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::Component layer;
    klomui::Modal modal;
    std::unique_ptr<SettingsRoom> room;
    // Targets in the order they were handed over. Requests that the handler then reports as failed
    // are added too.
    juce::StringArray opened;
    // The handler's answer. Set it to false to act out a desktop that cannot open the target.
    bool openerWorks = true;
};

// Returns the captions of all buttons that are lit, in array order, and an empty list if none is.
// Comparing the whole list also catches a second button left lit by mistake, which a check of one
// button would miss.
template <size_t N>
juce::StringArray lit (const std::array<juce::TextButton, N>& buttons)
{
    juce::StringArray texts;

    for (const auto& b : buttons)
        if (b.getToggleState())
            texts.add (b.getButtonText());

    return texts;
}

// Builds a release whose download address contains its own version, so a test can tell from the
// opened address which entry of a list was used. For example, 1.2.0 gives an address ending in
// klom-1.2.0.dmg.
Release release (int major, int minor, int patch, juce::StringArray added = {}, juce::StringArray fixed = {},
                 juce::StringArray notes = {})
{
    Release r;
    r.version = {major, minor, patch};
    r.newFeatures = std::move (added);
    r.fixes = std::move (fixed);
    r.notes = std::move (notes);
    r.urlMac = juce::URL ("https://downloads.example.com/klom-" + r.version.toString() + ".dmg");
    return r;
}

//==============================================================================
TEST_F (SectionsFixture, DisplayRowsLightTheNearestOption)
{
    // A button lights only when the value is close to its own. 0.745 is 0.005 away from 0.75 and
    // lights "75", while 1.262 is 0.012 away from 1.25 and lights nothing. For the level, 0.805
    // still counts as 0.8 but 1.385 does not count as 1.4.
    const struct
    {
        float scale, level;
        juce::StringArray scales, levels;
    } cases[] = {
        {1.0f, 1.0f, {"100"}, {"1.0"}}, {1.1f, 1.1f, {}, {"1.1"}},     {0.745f, 0.805f, {"75"}, {"0.8"}},
        {1.262f, 1.385f, {}, {}},       {0.5f, 1.4f, {"50"}, {"1.4"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " " + juce::String (c.level));
        // These getters hold a reference to the current row, so they are replaced on each pass and
        // cleared after the loop, before the room is refreshed again.
        room->getUiScale = [&c] { return c.scale; };
        room->getDisplayLevel = [&c] { return c.level; };
        room->refreshUpdates (0);
        EXPECT_EQ (lit (room->uiScaleChoices), c.scales);
        EXPECT_EQ (lit (room->gammaChoices), c.levels);
    }

    room->getUiScale = nullptr;
    room->getDisplayLevel = nullptr;
    room->refreshUpdates (0);
    EXPECT_EQ (lit (room->uiScaleChoices), juce::StringArray ("100")) << "unset getters count as 1";
    EXPECT_EQ (lit (room->gammaChoices), juce::StringArray ("1.0"));
}

TEST_F (SectionsFixture, DisplayClicksAndPreview)
{
    std::vector<float> scales, levels;
    room->setUiScale = [&scales] (float s) { scales.push_back (s); };
    room->setDisplayLevel = [&levels] (float l) { levels.push_back (l); };
    room->refreshUpdates (0);

    // Index 1 stands for 0.75. It is clicked twice because a click must reach the setter even if
    // that option is already chosen; a button that ignored the repeat would leave only one entry
    // in the list.
    room->uiScaleChoices[1].onClick();
    room->uiScaleChoices[1].onClick();
    room->gammaChoices[6].onClick();
    EXPECT_EQ (scales, (std::vector<float>{0.75f, 0.75f})) << "the lit option calls again";
    EXPECT_EQ (levels, (std::vector<float>{1.4f}));

    EXPECT_EQ (room->previewLabel.text, "LEVEL  62%");
    room->previewKnob.dial.setValue (0.7, juce::sendNotificationSync);
    EXPECT_EQ (room->previewLabel.text, "LEVEL  70%");

    // A hand-made event with a click count of 2, given straight to the dial. The double-click
    // value of 50% differs from both the starting 62% and the 70% just set, so the label proves
    // that the dial went to its own reset value.
    const juce::MouseEvent twice (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &room->previewKnob.dial, &room->previewKnob.dial, juce::Time::getCurrentTime(),
                                  {}, juce::Time::getCurrentTime(), 2, false);
    room->previewKnob.dial.mouseDoubleClick (twice);
    EXPECT_EQ (room->previewLabel.text, "LEVEL  50%");

    room->previewSegments.onSelect (1);
    EXPECT_EQ (room->previewSegments.selected, 1);
    EXPECT_TRUE (room->previewSwitch.on);
    // The two entries come from the clicks at the start of the test; using the knob and the
    // segments must not add a third.
    EXPECT_EQ (scales.size(), 2u) << "the preview changes nothing outside the strip";
}

TEST_F (SectionsFixture, OpenGLSwitchFollowsTheSettings)
{
    auto& tree = room->settings->tree;
    ASSERT_TRUE (tree.isValid());
    // Removing the property tests the default. The switch is first forced off, so it can only be
    // on afterwards if the refresh set it.
    tree.removeProperty (klom::IDs::enableOpenGL, nullptr);
    room->openGLSwitch.on = false;
    room->refreshUpdates (0);
    EXPECT_TRUE (room->openGLSwitch.on) << "absent shows on";

    room->openGLSwitch.onToggle (false);
    EXPECT_EQ (tree.getProperty (klom::IDs::enableOpenGL), juce::var (false));
    // The toggle wrote the tree; the refresh then reads it back, which checks both directions of
    // the link between switch and setting.
    room->refreshUpdates (0);
    EXPECT_FALSE (room->openGLSwitch.on);
}

TEST_F (SectionsFixture, UiScaleButtonsSizeTheRealEditor)
{
    auto editor = klom_test::openSoftwareEditor (*instance);
    ASSERT_NE (editor, nullptr);
    // This is the room inside the editor, not the fixture's own. Only this one has its scale hooks
    // connected to an editor that can change size.
    auto& editorRoom = editor->settingsRoom;
    editorRoom.refreshUpdates (0);
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);

    // The sizes are the design size of 1216 x 704 times the scale: 0.75 gives 912 x 528 and 1.25
    // gives 1520 x 880. The last row returns to 1, so both shrinking and growing are covered.
    const struct
    {
        int button;
        float scale;
        int w, h;
    } cases[] = {{1, 0.75f, 912, 528}, {3, 1.25f, 1520, 880}, {2, 1.0f, 1216, 704}};

    for (const auto& c : cases)
    {
        editorRoom.uiScaleChoices[(size_t)c.button].onClick();
        EXPECT_EQ (editor->getUiScale(), c.scale);
        // The limits are checked along with the size because a minimum left over from a larger
        // scale would keep the editor from shrinking, as in the step from 1.25 to 1.
        EXPECT_EQ (limits->getMinimumWidth(), c.w) << "the editor's smallest size at that scale";
        EXPECT_EQ (limits->getMinimumHeight(), c.h);
        EXPECT_EQ (editor->getWidth(), c.w) << "the editor takes the scaled design size";
        EXPECT_EQ (editor->getHeight(), c.h);
        editorRoom.refreshUpdates (0);
        EXPECT_EQ (lit (editorRoom.uiScaleChoices),
                   juce::StringArray (editorRoom.uiScaleChoices[(size_t)c.button].getButtonText()));
    }

    // An editor has to be gone before its processor, which TearDown deletes.
    editor.reset();
}

//==============================================================================
TEST_F (SectionsFixture, SessionRoomsSwitchWritesTheFlag)
{
    const auto flag = vq_networking::SessionRooms::getFile();
    // The test overwrites this file, deletes it and puts a folder in its place, so it stops here
    // unless the path lies in the temporary folder.
    ASSERT_TRUE (flag.isAChildOf (roots.temp.folder));
    room->refreshUpdates (0);
    // Any room other than 1 would do. It makes the two results differ: turning the rooms on leaves
    // 4 alone, turning them off goes back to 1.
    instance->setRoom (4);

    // Reads the raw bytes, so a line break after the digit would fail the comparison. A file that
    // is absent gives an empty block.
    const auto bytesOf = [&flag]
    {
        juce::MemoryBlock bytes;
        flag.loadFileAsData (bytes);
        return bytes;
    };

    // Calling onToggle directly does not move the switch, so its state is set by hand first, as a
    // click would leave it. The failing case below depends on this: only a switch already showing
    // on can be seen to turn back.
    room->roomsSwitch.on = true;
    room->roomsSwitch.onToggle (true);
    EXPECT_EQ (bytesOf(), juce::MemoryBlock ("1", 1));
    EXPECT_TRUE (instance->sessionRoomsWatcher.getLastValueSeen());
    EXPECT_TRUE (room->roomsSwitch.on);
    EXPECT_TRUE (room->roomsText.text.startsWith ("Rooms are independent sessions"));
    EXPECT_EQ (instance->getRoom(), 4) << "turning rooms on keeps the room";

    room->roomsSwitch.on = false;
    room->roomsSwitch.onToggle (false);
    EXPECT_EQ (bytesOf(), juce::MemoryBlock ("0", 1));
    EXPECT_FALSE (instance->sessionRoomsWatcher.getLastValueSeen());
    EXPECT_TRUE (room->roomsText.text.startsWith ("Every KLOM, device and VANTORQUELL app"));
    EXPECT_EQ (instance->getRoom(), 1);
    // The return to room 1 must also reach the file that remembers the last room, not just the
    // running instance.
    EXPECT_EQ (klom::userDataFolder().getChildFile (klom::lastRoomFileName).loadFileAsString().trim(), "1");

    // The flag that cannot be written: a folder that is not empty stands where the file goes.
    ASSERT_TRUE (flag.deleteFile());
    ASSERT_TRUE (flag.getChildFile ("keep").create());
    room->roomsSwitch.on = true;
    room->roomsSwitch.onToggle (true);
    EXPECT_FALSE (room->roomsSwitch.on) << "turned back to the state in force";
    EXPECT_FALSE (instance->sessionRoomsWatcher.getLastValueSeen());
    flag.deleteRecursively();
}

TEST_F (SectionsFixture, DiagnosticsLogSwitch)
{
    // The log is set up once a process, by its first instance.
    const auto folder = vq_networking::Diagnostics::getLogFolder();
    ASSERT_TRUE (folder.has_value());
    // Remembers whether the folder was there before, since the clean-up at the end may remove only
    // a folder that this test brought into being.
    const auto existed = folder->exists();
    const auto setting = folder->getChildFile ("KLOM diagnostics setting.txt");

    // At least one log file has to exist first; otherwise finding none after switching off would
    // prove nothing.
    vq_networking::Diagnostics::setEnabled (true);
    vq_networking::Diagnostics::log ("a line for the log");
    ASSERT_FALSE (vq_networking::Diagnostics::getLogFiles().isEmpty());
    room->refreshUpdates (0);
    EXPECT_TRUE (room->logSwitch.on);
    EXPECT_TRUE (room->logText.text.startsWith ("KLOM keeps a log on this computer."));

    room->logSwitch.on = false;
    room->logSwitch.onToggle (false);
    // The choice is kept in a text file beside the logs, so switching off has to delete the logs
    // but leave this file in place.
    EXPECT_EQ (setting.loadFileAsString(), "disabled");
    EXPECT_TRUE (vq_networking::Diagnostics::getLogFiles().isEmpty()) << "off deletes the logs";
    EXPECT_EQ (room->logText.text, "No log is kept. A report can still be saved, with only what KLOM knows right now.");

    room->logSwitch.on = true;
    room->logSwitch.onToggle (true);
    EXPECT_EQ (setting.loadFileAsString(), "enabled");
    EXPECT_TRUE (room->logText.text.startsWith ("KLOM keeps a log on this computer."));

    if (!existed)
        folder->deleteRecursively();
}

TEST_F (SectionsFixture, ReportResultReachesOnlyALiveRoom)
{
    // The callback is kept past the room's life on purpose. A report may finish after the room is
    // gone, so the callback must notice this itself and not touch the deleted room.
    auto done = room->reportNotice();
    done ("Diagnostic report saved", "Saved as \"x.zip\".", false);
    EXPECT_EQ (notice(), "Diagnostic report saved|Saved as \"x.zip\".");

    // Hides the previous notice, so that the next one read must come from the next call.
    modal.close (true);
    done ("Diagnostic report", "The report couldn't be written to /x.zip.", true);
    EXPECT_EQ (notice(), "Diagnostic report|The report couldn't be written to /x.zip.") << "errors the same way";

    modal.close (true);
    layer.removeChildComponent (room.get());
    room.reset();
    done ("Diagnostic report saved", "late", false);
    EXPECT_EQ (notice(), "") << "the room went first: nothing";
}

//==============================================================================
TEST_F (SectionsFixture, UpdatesFromReleaseLists)
{
    using List = std::optional<std::vector<Release>>;
    // Lists run from newest to oldest, and only the first entry decides whether there is an
    // update: with 1.0.0 first, the 2.0.0 behind it is ignored. Having no result reads the same as
    // being up to date. When there is an update, the notes of the newer releases are merged by
    // kind, so "Fixed" shows D from 1.1.0 between the texts taken from 1.2.0.
    const struct
    {
        const char* name;
        List releases;
        juce::String text;
        int tone;
        juce::String download;
        juce::String notes;
    } cases[] = {
        {"no result", std::nullopt, "KLOM v1.0.1 is up to date.", 7, "DOWNLOAD", {}},
        {"two newer", std::vector<Release>{release (1, 2, 0, {"A", "B"}, {}, {"C"}), release (1, 1, 0, {}, {"D"})},
         "KLOM 1.2.0 is out (this is v1.0.1).", 6, "DOWNLOAD 1.2.0",
         "New\n  - A\n  - B\n\nFixed\n  - D\n\nNotes\n  - C"},
        {"newest equal",
         std::vector<Release>{release (1, 0, 1, {"X"})},
         "KLOM v1.0.1 is up to date.",
         7,
         "DOWNLOAD",
         {}},
        {"first not newer",
         std::vector<Release>{release (1, 0, 0), release (2, 0, 0, {"Y"})},
         "KLOM v1.0.1 is up to date.",
         7,
         "DOWNLOAD",
         {}},
        {"empty list", std::vector<Release>{}, "KLOM v1.0.1 is up to date.", 7, "DOWNLOAD", {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        room->readReleases = [&c] { return c.releases; };
        room->refreshUpdates (2);
        EXPECT_EQ (room->updatesText.text, c.text);
        EXPECT_EQ (room->updatesText.tone, c.tone);
        EXPECT_EQ (room->downloadButton.getButtonText(), c.download);
        // Rows with expected notes are the ones with an update, so the same flag tells whether the
        // download row and the notes should show.
        const auto newer = c.notes.isNotEmpty();
        EXPECT_EQ (room->downloadRow.isVisible(), newer);
        EXPECT_EQ (room->releaseNotes.isVisible(), newer);

        if (newer)
        {
            EXPECT_EQ (room->releaseNotes.getText(), c.notes);
            // Three headings, four items and two blank lines between the groups make nine lines.
            EXPECT_EQ (juce::StringArray::fromLines (c.notes).size(), 9);
        }
    }
}

TEST_F (SectionsFixture, DownloadOpensTheNewestReleasesPage)
{
    // The hook returns a copy of this variable at each call. The test changes the list without
    // refreshing the room, so the clicks below also show that the button reads the list anew and
    // doesn't keep the one from the last refresh.
    std::optional<std::vector<Release>> list = std::vector<Release>{};
    room->readReleases = [&list] { return list; };
    room->refreshUpdates (0);

    room->downloadButton.onClick();
    EXPECT_TRUE (opened.isEmpty()) << "an empty list does nothing";

    list = std::vector<Release>{release (1, 2, 0), release (1, 1, 0)};
    room->downloadButton.onClick();
    EXPECT_EQ (opened, juce::StringArray ("https://downloads.example.com/klom-1.2.0.dmg"));

    // Release data could name a local file. Such an address must not reach the desktop, so the
    // count stays at the one web address opened before.
    list->front().urlMac = juce::URL ("file:///etc/passwd");
    room->downloadButton.onClick();
    EXPECT_EQ (opened.size(), 1) << "only web addresses are opened";
}

TEST_F (SectionsFixture, UpdatesSwitchAndTheSectionToUnfold)
{
    auto& tree = room->settings->tree;
    tree.removeProperty (klom::IDs::checkForUpdates, nullptr);
    room->refreshUpdates (0);
    EXPECT_TRUE (room->updatesSwitch.on) << "absent shows on";
    room->updatesSwitch.onToggle (false);
    EXPECT_EQ (tree.getProperty (klom::IDs::checkForUpdates), juce::var (false));
    room->updatesSwitch.onToggle (true);
    EXPECT_EQ (tree.getProperty (klom::IDs::checkForUpdates), juce::var (true));

    auto& group = room->settingsGroup;
    // Each entry pairs a section with the button that unfolds it. Display is opened by hand so
    // that there is a choice to keep, or to replace, when the room is shown again.
    group.entries[SettingsRoom::displaySection].second->onClick();
    room->close();
    room->refreshUpdates (0);
    EXPECT_EQ (group.open, group.entries[SettingsRoom::displaySection].first) << "0 keeps the open one";
    // A value of 2 unfolds the updates section whatever was open, and the group then hides the
    // section that was open before.
    room->refreshUpdates (2);
    EXPECT_EQ (group.open, group.entries[SettingsRoom::updatesSection].first);
    EXPECT_TRUE (group.open->isVisible());
    EXPECT_FALSE (group.entries[SettingsRoom::displaySection].first->isVisible());
}

//==============================================================================
TEST_F (SectionsFixture, HelpTopicsFollowTheToursDone)
{
    const auto& chapters = klom::ui::tourChapterSteps();
    ASSERT_EQ (room->helpTopics.size(), chapters.size());
    // Checks that all steps of a topic are shown or hidden together with its summary, then returns
    // that common state.
    const auto showing = [] (SettingsRoom::HelpTopic& topic)
    {
        auto shown = topic.summary.isVisible();

        for (auto& step : topic.steps)
            EXPECT_EQ (step->isVisible(), shown);

        return shown;
    };

    // The group opens at the first chapter not yet done: with 0 and 1 done that is 2. When none is
    // left it falls back to the first.
    const struct
    {
        const char* name;
        std::set<int> done;
        int opened;
    } cases[] = {{"none", {}, 0}, {"0 and 1", {0, 1}, 2}, {"all", {0, 1, 2, 3, 4}, 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        room->isTourDone = [&c] (int chapter) { return c.done.count (chapter) > 0; };
        room->refreshTourButtons();
        EXPECT_EQ (room->helpGroup.open, room->helpGroup.entries[(size_t)c.opened].first);

        for (size_t i = 0; i < room->helpTopics.size(); ++i)
        {
            // A finished chapter shows its text for rereading, while an unfinished one offers only
            // its tour, so the text and the button's caption must change together.
            auto& topic = *room->helpTopics[i];
            const auto done = c.done.count ((int)i) > 0;
            EXPECT_EQ (showing (topic), done) << i;
            EXPECT_EQ (topic.tourButton.getButtonText(), done ? "RESTART THE TOUR" : "START THE TOUR");
        }
    }

    auto& first = *room->helpTopics[0];
    ASSERT_EQ (first.steps.size(), chapters[0].items.size());

    for (size_t j = 0; j < first.steps.size(); ++j)
    {
        EXPECT_EQ (first.steps[j]->number, (int)j + 1) << "numbered from 1";
        EXPECT_EQ (first.steps[j]->prose.text, chapters[0].items[j].body);
    }

    EXPECT_EQ (first.summary.text, chapters[0].description);
}

TEST_F (SectionsFixture, OnlyThePadwrightChapterShowsTheCodes)
{
    for (size_t i = 0; i < room->helpTopics.size(); ++i)
        EXPECT_EQ (room->helpTopics[i]->codes != nullptr, i == 3) << i;

    // The codes follow the same rule as the chapter's steps: they stay hidden until its tour is
    // done.
    auto& padwright = *room->helpTopics[3];
    room->isTourDone = [] (int) { return false; };
    room->refreshTourButtons();
    EXPECT_FALSE (padwright.codes->isVisible());

    room->isTourDone = [] (int chapter) { return chapter == 3; };
    room->refreshTourButtons();
    EXPECT_TRUE (padwright.codes->isVisible());
    EXPECT_EQ (padwright.codes->getNaturalSize ({}), juce::Point<int> (400, 168));
    EXPECT_GT (padwright.codes->appleCode.getWidth(), 0);

    // The image starts fully transparent, so an opaque white pixel can only come from the painter.
    // The two points are 172 pixels apart, one for each tile.
    juce::Image image (juce::Image::ARGB, 320, 168, true);
    juce::Graphics g (image);
    padwright.codes->painter (g, {0, 0, 320, 168});
    EXPECT_EQ (image.getPixelAt (2, 70).getARGB(), 0xFFFFFFFFu) << "the white tile's edge";
    EXPECT_EQ (image.getPixelAt (174, 70).getARGB(), 0xFFFFFFFFu);
}

TEST_F (SectionsFixture, KeysOnTheHelpPage)
{
    std::vector<int> started;
    room->startTour = [&started] (int chapter) { started.push_back (chapter); };
    room->refreshTourButtons();
    const auto topics = (int)room->helpTopics.size();
    // Gives the position of the open entry in the help group, or -1 if none is open. The topics
    // come first, so the user guide's index equals the number of topics.
    const auto openIndex = [this]
    {
        for (size_t i = 0; i < room->helpGroup.entries.size(); ++i)
            if (room->helpGroup.entries[i].first == room->helpGroup.open)
                return (int)i;
        return -1;
    };

    // Expects true even for keys that change nothing, so that they don't travel on to whatever
    // lies behind the room.
    const auto press = [this] (int key, juce::ModifierKeys mods = {})
    { EXPECT_TRUE (room->keyPressed (juce::KeyPress (key, mods, 0))) << "every key is kept"; };

    press (juce::KeyPress::upKey);
    EXPECT_EQ (openIndex(), 0);
    // Two presses more than needed: starting from 0, the selection reaches the last entry after as
    // many presses as there are topics and must then stay there.
    for (int i = 0; i < topics + 2; ++i)
        press (juce::KeyPress::downKey);
    EXPECT_EQ (openIndex(), topics) << "USER GUIDE, no wrap-around";
    press (juce::KeyPress::upKey);
    EXPECT_EQ (openIndex(), topics - 1);

    // Return and the arrows act only without modifiers. Both presses are still kept by the room,
    // but neither starts a tour nor moves the selection.
    press (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier);
    press (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (started.empty());
    EXPECT_EQ (openIndex(), topics - 1);
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (started, std::vector<int>{topics - 1});

    press (juce::KeyPress::downKey);
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (started.size(), 1u) << "USER GUIDE opens the guide instead";
    EXPECT_TRUE (notice().startsWith ("User guide|")) << "no guide here";

    press (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier);
    EXPECT_TRUE (room->isVisible());
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (room->isVisible());

    // Shows the room again on its settings page, where the same key must leave the open section
    // alone.
    room->refreshUpdates (0);
    const auto before = room->settingsGroup.open;
    press (juce::KeyPress::downKey);
    EXPECT_EQ (room->settingsGroup.open, before) << "arrows do nothing on the settings page";
}

TEST_F (SectionsFixture, UserGuideMissingFolderOrPresent)
{
    const auto guide = klom::sharedDataFolder().getChildFile ("KLOM_userGuide.pdf");
    // The guide's path is created, deleted and written below, so it must lie in the temporary
    // folder.
    ASSERT_TRUE (guide.isAChildOf (roots.temp.folder));
    const auto expected = "User guide|It wouldn't open from here. It is at " + guide.getFullPathName();

    room->openUserGuide();
    EXPECT_EQ (notice(), expected) << "missing";
    EXPECT_TRUE (opened.isEmpty());
    modal.close (true);

    // A folder with the guide's name exists but is not a file, so a plain test for existence would
    // hand it to the desktop.
    ASSERT_TRUE (guide.createDirectory());
    room->userGuideButton.onClick();
    EXPECT_EQ (notice(), expected) << "a folder of that name";
    EXPECT_TRUE (opened.isEmpty());
    modal.close (true);
    guide.deleteRecursively();

    ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4"));
    room->openGuideButton.onClick();
    EXPECT_EQ (opened, juce::StringArray (guide.getFullPathName()));
    EXPECT_EQ (notice(), "");

    openerWorks = false;
    room->openUserGuide();
    EXPECT_EQ (notice(), expected) << "the opener could not start";
}

TEST_F (SectionsFixture, TheBuiltUserGuideHasPagesAndTheHelpPageOpensIt)
{
    // Without the environment variable the path has no build folder in front of it, and the check
    // below then fails with the path it tried.
    const auto built = juce::File (juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {}))
                           .getChildFile ("share/VANTORQUELL/KLOM/KLOM_userGuide.pdf");
    ASSERT_TRUE (built.existsAsFile()) << "the build typesets the guide into " << built.getFullPathName();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (built.loadFileAsData (bytes));
    // The length is passed explicitly because a PDF may hold zero bytes, which would otherwise end
    // the string early.
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (text.rfind ("%PDF-", 0), 0u);
    // The page tree's dictionary holds "/Count N"; the pages are written as text.
    const auto at = text.find ("/Count ");
    ASSERT_NE (at, std::string::npos);
    // 7 is the length of "/Count " with its blank, so the number is read from the first character
    // after it.
    EXPECT_GT (std::atoi (text.c_str() + at + 7), 1) << "a guide of several pages";

    const auto guide = klom::sharedDataFolder().getChildFile ("KLOM_userGuide.pdf");
    ASSERT_TRUE (built.copyFileTo (guide));
    room->refreshTourButtons();
    room->openGuideButton.onClick();
    EXPECT_EQ (opened, juce::StringArray (guide.getFullPathName()));
    EXPECT_EQ (notice(), "");

    // Where the desktop cannot open it, the notice holds the whole path.
    openerWorks = false;
    room->openUserGuide();
    ASSERT_TRUE (modal.isVisible());
    EXPECT_TRUE (modal.options.message.endsWith (guide.getFullPathName()));
    // The strip must be at least as tall as the message wrapped to its width; a long path would
    // otherwise lose its last lines.
    const auto strip = modal.messageStrip.getBounds();
    EXPECT_GE (strip.getHeight(),
               klomui::wrappedHeight (modal.options.message, klomui::font (klomui::Text::body, false),
                                      (float)strip.getWidth()));
}

TEST_F (SectionsFixture, HelpSectionButtons)
{
    auto& row = room->helpRow;
    juce::StringArray texts;

    // Collects the captions in child order and skips children that are not text buttons, so a
    // missing, added or moved button fails the comparison.
    for (auto* child : row.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());

    EXPECT_EQ (texts, juce::StringArray ({"USER GUIDE", "QUICK TOUR", "HELP TOPICS", "VANTORQUELL.COM"}));

    room->siteButton.onClick();
    EXPECT_EQ (opened, juce::StringArray ("https://vantorquell.com/"));

    int quickTours = 0, shownChanges = 0;
    room->startQuickTour = [&]
    {
        ++quickTours;
        EXPECT_FALSE (room->isVisible()) << "closed first";
    };
    // Set before the room is shown, so it counts two changes: the refresh that shows the room and
    // the close that comes before the tour.
    room->onShownChanged = [&shownChanges] { ++shownChanges; };
    room->refreshUpdates (0);
    room->quickTourButton.onClick();
    EXPECT_EQ (quickTours, 1);
    EXPECT_EQ (shownChanges, 2);

    room->helpTopicsButton.onClick();
    EXPECT_TRUE (room->helpShown);
    EXPECT_TRUE (room->isVisible());
}
} // namespace settings_sections_test
