/*
 * Drives the editor's main layer through its screens, EDIT, DEVICES and ROOM, and checks what
 * opening and closing them does to the map lock, the selection, the inspector page, the tabs and
 * the device list. The fixture puts a real editor in a desktop window, and click() sends presses
 * through the window's peer, so hit testing and mouse listeners take part. Closes that come from a
 * press are posted to the message queue, which is why the tests look at the state once right after
 * a click and again after settle(). Tests with a table of cases run them on one editor, so each
 * pass has to put back what it changed before the next begins.
 */
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_networking/peer/SessionRooms.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

namespace screens_test
{
using Kind = EditOverlay::SelectionKind;

/** Two instruments of two pads each, and a loose pad. */
const char* pluginMap = R"(<PLUGIN>
  <GROUP zOrder="1">
    <PAD widgetId="11" x="0.1" y="0.1" width="0.2" height="0.2"/>
    <PAD widgetId="12" x="0.35" y="0.1" width="0.2" height="0.2"/>
    <PIPELINE><SOUND_SOURCE id="inst_a"/></PIPELINE>
  </GROUP>
  <GROUP zOrder="2">
    <PAD widgetId="21" x="0.2" y="0.6" width="0.2" height="0.2"/>
    <PAD widgetId="22" x="0.6" y="0.6" width="0.1" height="0.1"/>
    <PIPELINE><SOUND_SOURCE id="inst_b"/></PIPELINE>
  </GROUP>
  <PAD widgetId="31" x="0.8" y="0.1" width="0.1" height="0.1"/>
</PLUGIN>)";

/** An editor in a window of its own on the desktop, with session rooms on, fed
    real presses through its window. */
struct ScreensFixture : ::testing::Test
{
    // The order matters: session rooms are switched on before the instance is created, and the
    // settings are written before the editor is created, so both are in place when those objects
    // start. An ASSERT that fails in here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        instance->sessionRoomsWatcher.poll();
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);

        editor = dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // No title bar buttons and not yet on the desktop: the title bar is switched off first and
        // the editor put in, and addToDesktop() then creates the peer that click() needs.
        window = std::make_unique<juce::DocumentWindow> ("KLOM", juce::Colours::black, 0, false);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // The window takes ownership of the editor here. The second argument makes the window
        // follow the size of its content, so the setSize() on the editor below resizes the window
        // too.
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (20, 20);
        window->addToDesktop();
        window->setVisible (true);
        editor->setSize (1216, 704);

        map = juce::ValueTree::fromXml (pluginMap);
        // The lambdas read the member when they are called, so a test that assigns a new tree to
        // map changes what the overlay and the inspector see. The returned ValueTree is a handle
        // to the same data, not a copy of the nodes.
        layer().editOverlay.ownPluginNode = [this] { return map; };
        layer().inspector.ownPluginNode = [this] { return map; };
        // The depth is recorded at the moment of the report. A value of 1 marks a change the layer
        // makes by itself, which the selection test relies on.
        layer().editOverlay.onSelectionChanged = [this] {
            selectionReports.push_back (
                {layer().editOverlay.selectionKind, layer().editOverlay.programmaticSelectionDepth});
        };
        layer().onDevicesToggled = [this] { ++devicesToggles; };
    }

    // The window goes first because it owns the editor, and an editor must be gone before its
    // processor is deleted. A test may have reset the window already; resetting it again does
    // nothing.
    void TearDown() override
    {
        window.reset();
        instance.reset();
    }

    MainLayer& layer() { return editor->mainLayer; }

    /** A press and release at a point of the component, through the window. */
    void click (juce::Component& target, juce::Point<int> local)
    {
        // The ASSERT leaves this helper only, not the test that called it.
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        // The peer expects positions relative to the window, so the point is converted from the
        // target's own coordinates.
        const auto at = window->getLocalPoint (&target, local).toFloat();

        for (const auto pressed : {true, false})
        {
            time += 1000; // never a double click
            // JUCE works out press and release from the change in button state: the first pass has
            // the left button down, the second has no modifiers and so counts as the release at
            // the same point.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                    pressed ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    time, {}, 0);
        }
    }

    /** Runs everything posted so far. */
    static void settle()
    {
        // Posted calls run in the order they were posted, so once this flag is set everything
        // queued earlier has run. Calls which those in turn post land behind the flag and may
        // still be waiting.
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (vq_test::pumpUntil ([&reached] { return reached; }));
    }

    // Declared first and so destroyed last, after the instance and the window.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<juce::DocumentWindow> window;
    // Owned by the window, so it dangles once the window is reset, and layer() must not be called
    // after that.
    PluginEditor* editor = nullptr;
    juce::ValueTree map;
    // Selection kind and programmatic depth, one entry for each report from the overlay.
    std::vector<std::pair<Kind, int>> selectionReports;
    int devicesToggles = 0;
    // Simulated event time in milliseconds. It starts at the real time and is moved on by hand
    // before a press.
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace screens_test

using screens_test::Kind;
using screens_test::ScreensFixture;

// Walks DEVICES, ROOM, DEVICES, EDIT on one editor. Two screens are not open together: opening one
// runs the full close of the other, including its clean-up. The tab indices are 0 for EDIT, 1 for
// DEVICES and 2 for ROOM.
TEST_F (ScreensFixture, OpeningOneScreenClosesTheOtherFirst)
{
    auto& main = layer();
    auto& overlay = main.editOverlay;

    // ROOM over DEVICES: DEVICES closes first, giving the selection back and
    // locking the map it unlocked.
    overlay.selectPad (21, "inst_b");
    // The map is locked at this point, so opening DEVICES latches the switch and puts the pad
    // selection aside.
    main.setDevicesOpen (true);
    EXPECT_TRUE (main.modeSwitch.latched);
    EXPECT_EQ (overlay.selectionKind, Kind::None);
    main.setRoomsOpen (true);
    EXPECT_FALSE (main.devicesOpen);
    EXPECT_TRUE (main.roomsOpen);
    EXPECT_FALSE (main.modeSwitch.latched);
    // Edit mode 0 is the locked map. Pad 21 must be back by now too, which shows that the whole
    // DEVICES close ran before ROOM appeared.
    EXPECT_EQ (overlay.editMode, 0);
    EXPECT_EQ (overlay.selectionKind, Kind::Pad);
    EXPECT_EQ (overlay.padId, 21);
    ASSERT_NE (main.roomsPanel, nullptr);
    EXPECT_TRUE (main.roomsPanel->isShowing());
    EXPECT_EQ (main.roomsPanel->getBounds(), main.roomsHost.getLocalBounds());
    EXPECT_FALSE (main.devicesPanel.isVisible());
    EXPECT_FALSE (main.viewportOverlay.devicesOpen);
    EXPECT_FALSE (main.inspector.isVisible());
    EXPECT_EQ (main.tabStrip.selected, 2);

    // DEVICES over ROOM: the rooms panel goes.
    main.setDevicesOpen (true);
    EXPECT_FALSE (main.roomsOpen);
    // The rooms panel exists only while ROOM is open, so the pointer is null afterwards. The
    // devices panel is a lasting member of the layer and is merely hidden.
    EXPECT_EQ (main.roomsPanel, nullptr);
    EXPECT_FALSE (main.roomsHost.isVisible());
    EXPECT_TRUE (main.devicesPanel.isVisible());
    EXPECT_TRUE (main.devicesPanel.open);
    EXPECT_TRUE (main.viewportOverlay.devicesOpen);
    EXPECT_FALSE (main.inspector.isVisible());
    EXPECT_EQ (main.tabStrip.selected, 1);

    // The EDIT tab closes both; closing an already closed DEVICES still tells the editor.
    const auto toggles = devicesToggles;
    // Calls the tab strip's callback directly, without a press. One call must close whichever
    // screen is open and bring the inspector back.
    main.tabStrip.onSelect (0);
    EXPECT_FALSE (main.devicesOpen);
    EXPECT_FALSE (main.roomsOpen);
    EXPECT_TRUE (main.inspector.isVisible());
    EXPECT_FALSE (main.devicesPanel.open);
    EXPECT_EQ (main.tabStrip.selected, 0);
    EXPECT_EQ (devicesToggles, toggles + 1);
    main.setDevicesOpen (false);
    EXPECT_EQ (devicesToggles, toggles + 2);
}

// Opening DEVICES latches a locked map and notes that in devicesLatchedToggle; closing undoes the
// latch only if that note is set. A map the user had latched therefore stays latched.
TEST_F (ScreensFixture, DevicesUnlocksTheMapItFindsLockedAndLocksItAgain)
{
    // The clock stands still at 5000 ms, so the end of the flash can be compared exactly: 5000 +
    // 1000 = 6000.
    klomui::SteppedTimeSource clock (5000.0);
    klomui::ScopedTimeSource useClock (clock);
    klom::input::FakeInputState keys;
    klom::input::ScopedInputState useKeys (keys);

    // Shift counts at the moment the latch is set. In the third row the opening latches with Shift
    // down, so the switch is latched but not editing. In the fourth the map was latched
    // beforehand, the opening leaves it alone, and it keeps editing without a flash.
    const struct
    {
        const char* name;
        bool latchedBefore;
        bool shiftAtOpening;
        bool editingWhileOpen;
        bool flashes;
        bool latchedAfter;
    } cases[] = {
        {"locked map", false, false, true, true, false},
        {"latched by the user", true, false, true, false, true},
        {"Shift held at opening", false, true, false, true, false},
        {"latched by the user, Shift held", true, true, true, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& main = layer();
        auto& lock = main.modeSwitch;

        if (c.latchedBefore)
            lock.enterEdit();

        // Cleared after enterEdit(), so a value found below can only come from the opening.
        lock.flashUntil = 0.0;
        keys.mods = c.shiftAtOpening ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys();
        main.setDevicesOpen (true);
        // Shift is let go before the checks, which still expect the editing state decided at the
        // opening.
        keys.mods = {};

        EXPECT_TRUE (lock.latched);
        EXPECT_EQ (lock.editing, c.editingWhileOpen);
        EXPECT_EQ (main.editOverlay.editMode, c.editingWhileOpen ? 1 : 0);
        EXPECT_EQ (lock.flashUntil, c.flashes ? 6000.0 : 0.0) << "one second of flashing";
        EXPECT_EQ (main.devicesLatchedToggle, !c.latchedBefore);
        EXPECT_TRUE (main.devicesOpen);

        main.setDevicesOpen (false);
        EXPECT_EQ (lock.latched, c.latchedAfter);
        EXPECT_EQ (lock.editing, c.latchedAfter);
        EXPECT_EQ (main.editOverlay.editMode, c.latchedAfter ? 1 : 0);
        EXPECT_FALSE (main.devicesLatchedToggle);

        // The rows latched by the user end latched, so the map is locked again for the next row.
        lock.leaveEdit();
    }

    // The user locks the map while DEVICES is open: the screen closes with it,
    // and the lock stays as the user left it.
    auto& main = layer();
    main.setDevicesOpen (true);
    // The press goes straight to the switch as a hand-made event, with no hit testing involved.
    // The opening has just latched the map, so this press unlatches it, and the layer must close
    // DEVICES without toggling the lock a second time.
    main.modeSwitch.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 &main.modeSwitch, &main.modeSwitch, juce::Time::getCurrentTime(), {},
                                                 juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (main.devicesOpen);
    EXPECT_FALSE (main.modeSwitch.latched);
    EXPECT_EQ (main.editOverlay.editMode, 0);
}

// Opening DEVICES moves the selection and the inspector's page into saved fields and clears the
// overlay. Closing puts them back only if the overlay is still empty, and leaves out pads and
// instruments that are no longer in the map.
TEST_F (ScreensFixture, TheSelectionComesBackOnlyWhenNothingElseWasSelected)
{
    // What happens to the map or the selection while DEVICES is open. Two of the values remove the
    // same pad, 22; they differ in whether it was the whole selection or one entry of a list.
    enum class Meanwhile
    {
        nothing,
        selectAnotherPad,
        removeSavedPad,
        removeInstrument,
        removeOnePadOfList,
    };

    // An id of -1 means no pad. The page returns only if it belonged to the selected instrument
    // and that selection came back: pad 12 of inst_a with page inst_a gets its page again, while
    // inst_b selected with page inst_a open does not.
    const struct
    {
        const char* name;
        Kind kind;
        juce::String instrument;
        int pad;
        std::vector<int> list;
        juce::String pageBefore;
        Meanwhile meanwhile;
        Kind kindAfter;
        juce::String instrumentAfter;
        int padAfter;
        std::vector<int> listAfter;
        juce::String pageAfter; // the inspector's page once closed ("-" when it was not set again)
    } cases[] = {
        {"a pad comes back", Kind::Pad, "inst_b", 21, {}, "", Meanwhile::nothing, Kind::Pad, "inst_b", 21, {}, "-"},
        {"a pad and its page",
         Kind::Pad,
         "inst_a",
         12,
         {},
         "inst_a",
         Meanwhile::nothing,
         Kind::Pad,
         "inst_a",
         12,
         {},
         "inst_a"},
        {"an instrument and its page",
         Kind::Instrument,
         "inst_b",
         -1,
         {},
         "inst_b",
         Meanwhile::nothing,
         Kind::Instrument,
         "inst_b",
         -1,
         {},
         "inst_b"},
        {"another page stays",
         Kind::Instrument,
         "inst_b",
         -1,
         {},
         "inst_a",
         Meanwhile::nothing,
         Kind::Instrument,
         "inst_b",
         -1,
         {},
         "-"},
        {"a new selection stays",
         Kind::Pad,
         "inst_b",
         21,
         {},
         "inst_b",
         Meanwhile::selectAnotherPad,
         Kind::Pad,
         "inst_a",
         11,
         {},
         "-"},
        {"nothing selected before", Kind::None, "", -1, {}, "", Meanwhile::nothing, Kind::None, "", -1, {}, "-"},
        {"a vanished pad is dropped",
         Kind::Pad,
         "inst_b",
         22,
         {},
         "inst_b",
         Meanwhile::removeSavedPad,
         Kind::None,
         "",
         -1,
         {},
         "-"},
        {"a vanished instrument leaves the page",
         Kind::Instrument,
         "inst_a",
         -1,
         {},
         "inst_a",
         Meanwhile::removeInstrument,
         Kind::None,
         "",
         -1,
         {},
         "-"},
        {"a list loses its vanished pad",
         Kind::List,
         "",
         -1,
         {11, 22, 31},
         "",
         Meanwhile::removeOnePadOfList,
         Kind::List,
         "",
         -1,
         {11, 31},
         "-"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Earlier rows may have removed nodes, so each row starts from a freshly parsed map. The
        // lambdas from SetUp pick up the new tree.
        map = juce::ValueTree::fromXml (screens_test::pluginMap);
        auto& main = layer();
        auto& overlay = main.editOverlay;
        // The fields are written directly instead of through selectPad(), so a row can describe
        // any state, including a list.
        overlay.selectionKind = c.kind;
        overlay.instrumentId = c.instrument;
        overlay.padId = c.pad;
        overlay.padIds = c.list;
        main.inspector.openInstrumentId = c.pageBefore;
        // A marker: setting the page again resets the note to -1, so a 3 that survives shows that
        // the page was left alone.
        main.inspector.openSoundNote = 3;
        selectionReports.clear();

        main.setDevicesOpen (true);
        EXPECT_EQ (overlay.selectionKind, Kind::None);
        EXPECT_TRUE (overlay.instrumentId.isEmpty());
        EXPECT_EQ (overlay.padId, -1);
        EXPECT_TRUE (overlay.padIds.empty());
        EXPECT_EQ (overlay.programmaticSelectionDepth, 0);

        // The pair {None, 1} is the layer clearing the selection itself. With nothing selected
        // there is nothing to clear, and no report is expected.
        if (c.kind != Kind::None)
            EXPECT_EQ (selectionReports, (std::vector<std::pair<Kind, int>>{{Kind::None, 1}}))
                << "the clearing is reported once, as the layer's own";
        else
            EXPECT_TRUE (selectionReports.empty());

        // The inspector may open another page while the devices show.
        main.inspector.openInstrumentId = "elsewhere";
        // Looks only at pads inside groups; the loose pad 31 is a direct child of the map and
        // would not be found.
        const auto removePad = [this] (int id)
        {
            for (auto group : map)
                for (auto pad : group)
                    if (pad.hasType ("PAD") && (int)pad["widgetId"] == id)
                    {
                        // The return must follow at once, because removing a child changes the
                        // list that the loops are walking.
                        group.removeChild (pad, nullptr);
                        return;
                    }
        };

        switch (c.meanwhile)
        {
        case Meanwhile::nothing:
            break;
        case Meanwhile::selectAnotherPad:
            overlay.selectPad (11, "inst_a");
            break;
        case Meanwhile::removeSavedPad:
            removePad (22);
            break;
        case Meanwhile::removeInstrument:
            // The first child is the group of inst_a, so its pads 11 and 12 go with it.
            map.removeChild (map.getChild (0), nullptr);
            break;
        case Meanwhile::removeOnePadOfList:
            removePad (22);
            break;
        }

        // Drops reports made while DEVICES was open, so the checks below see those of the closing
        // alone.
        selectionReports.clear();
        main.setDevicesOpen (false);
        EXPECT_EQ (overlay.selectionKind, c.kindAfter);
        EXPECT_EQ (overlay.instrumentId, c.instrumentAfter);
        EXPECT_EQ (overlay.padId, c.padAfter);
        EXPECT_EQ (overlay.padIds, c.listAfter);
        EXPECT_EQ (overlay.programmaticSelectionDepth, 0);
        // The saved fields are emptied even when they were not used; otherwise a later close could
        // bring back an outdated selection.
        EXPECT_EQ (main.savedSelection.selectionKind, Kind::None);
        EXPECT_TRUE (main.savedPageInstrumentId.isEmpty());

        // Without a new selection the closing reports its result, even when that result is None.
        // Only the last report is compared, so their number is left open. When the user has picked
        // another pad, the closing must stay silent.
        if (c.meanwhile != Meanwhile::selectAnotherPad)
        {
            ASSERT_FALSE (selectionReports.empty());
            EXPECT_EQ (selectionReports.back(), std::make_pair (c.kindAfter, 1)) << "reported as the layer's own";
        }
        else
        {
            EXPECT_TRUE (selectionReports.empty());
        }

        // A dash stands for a page the closing did not touch: it still has the value written while
        // DEVICES was open, and the note is still 3.
        if (juce::String (c.pageAfter) == "-")
        {
            EXPECT_EQ (main.inspector.openInstrumentId, "elsewhere");
            EXPECT_EQ (main.inspector.openSoundNote, 3);
        }
        else
        {
            EXPECT_EQ (main.inspector.openInstrumentId, c.pageAfter);
            EXPECT_EQ (main.inspector.openSoundNote, -1);
            EXPECT_EQ (main.inspector.contextId, c.pageAfter) << "the inspector shows the page again";
        }
    }
}

// The selection is settled at each opening: the earlier device if the source still lists it, else
// the first one listed, else the null id. The panel and the frames over the map must agree on it.
TEST_F (ScreensFixture, DevicesSelectsTheDeviceItHadElseTheFirst)
{
    // A default-constructed Uuid gets a new random value, so these three differ from one another
    // and from null().
    const juce::Uuid a, b, gone;

    const struct
    {
        const char* name;
        std::vector<juce::Uuid> listed;
        juce::Uuid selectedBefore;
        juce::Uuid chosen;
    } cases[] = {
        {"still listed", {a, b}, b, b},
        {"no longer listed", {a, b}, gone, a},
        {"none selected", {a, b}, juce::Uuid::null(), a},
        {"no devices", {}, a, juce::Uuid::null()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& main = layer();
        // Replaces the panel's device source, so the row alone decides what is listed.
        main.devicesPanel.sources.devices = [&c]
        {
            std::vector<PluginProcessor::DeviceInfo> listed;

            for (const auto& uuid : c.listed)
                listed.push_back ({uuid, "Phone", false, false, {}, 0.0f});

            return listed;
        };
        main.devicesPanel.selected = c.selectedBefore;
        // Compared as greater than, so the opening may rebuild the rows more than once.
        const auto rebuilds = main.devicesPanel.rebuildCount;

        main.setDevicesOpen (true);
        EXPECT_GT (main.devicesPanel.rebuildCount, rebuilds) << "the rows are built afresh";
        EXPECT_EQ (main.devicesPanel.selected, c.chosen);
        EXPECT_EQ (main.viewportOverlay.selectedDevice, c.chosen);
        EXPECT_EQ (main.devicesPanel.rows.size(), (int)c.listed.size());
        ASSERT_EQ (main.viewportOverlay.devices.size(), c.listed.size()) << "the frames follow the list";
        // Closed again so that the next row is a real opening, which is when the list is read and
        // the selection chosen.
        main.setDevicesOpen (false);
    }
}

// While DEVICES is open, presses are watched across the layer. One on the map, the panel or the
// tab row leaves it open, one elsewhere in the layer posts a close, and one in another window is
// ignored.
TEST_F (ScreensFixture, APressElsewhereInTheLayerClosesDevicesAfterTheClick)
{
    auto& main = layer();
    // A separate desktop window with its own peer. The editor starts near x 20 and is 1216 wide,
    // so it ends near 1236, well left of this window at 1300.
    juce::Component otherWindow;
    otherWindow.setBounds (1300, 40, 100, 100);
    otherWindow.addToDesktop (0);
    otherWindow.setVisible (true);

    const auto centreOf = [] (juce::Component& c) { return c.getLocalBounds().getCentre(); };
    const auto logo = centreOf (main.logoFrame);
    const auto devicesTab = main.tabStrip.tabBounds (1).getCentre();

    // The centres are in the target's own coordinates, worked out before DEVICES has been opened.
    const struct
    {
        const char* name;
        juce::Component* target;
        juce::Point<int> at;
        juce::Component* within; // what the press must land in
        bool closes;
    } cases[] = {
        {"the map, where the frames are", &main.touchField, centreOf (main.touchField), &main.mapStack, false},
        {"the devices panel", &main.devicesPanel, centreOf (main.devicesPanel), &main.devicesPanel, false},
        {"the selected DEVICES tab", &main.tabStrip, devicesTab, &main.tabRow, false},
        {"the header", &main.logoFrame, logo, &main.headerCard, true},
        {"the library", &main.libraryPanel, {10, main.libraryPanel.getHeight() - 10}, &main.libraryColumn, true},
        {"the footer", &main.tooltipFooter, centreOf (main.tooltipFooter), &main, true},
        {"another window", &otherWindow, centreOf (otherWindow), &otherWindow, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.setDevicesOpen (true);
        // Runs whatever the opening posted, so that a close seen later can only come from the
        // press.
        settle();
        ASSERT_TRUE (main.devicesOpen);

        if (c.target != &otherWindow)
        {
            // The devices panel has its size only once it is open.
            const auto at = c.target == &main.devicesPanel ? centreOf (main.devicesPanel) : c.at;
            const auto inEditor = window->getLocalPoint (c.target, at);
            // getComponentAt() returns the deepest component at the point, often a child of the
            // target, hence the test for a parent. It catches a row whose point is covered by
            // something else, which would otherwise check the wrong area.
            auto* hit = window->getComponentAt (inEditor);
            ASSERT_NE (hit, nullptr);
            EXPECT_TRUE (hit == c.within || c.within->isParentOf (hit)) << hit->getName();
            click (*c.target, at);
        }
        else
        {
            // click() sends through the editor's window, so a press in the other window has to go
            // through that window's own peer.
            auto* peer = otherWindow.getPeer();
            ASSERT_NE (peer, nullptr);

            for (const auto pressed : {true, false})
            {
                time += 1000;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, c.at.toFloat(),
                                        pressed ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, time, {}, 0);
            }
        }

        // Right after the release the close is only queued, so DEVICES must still be open here;
        // the settle() below lets it run.
        if (c.closes)
        {
            EXPECT_TRUE (main.devicesOpen) << "not from inside the press";
        }

        settle();
        EXPECT_EQ (main.devicesOpen, !c.closes);
        main.setDevicesOpen (false);
    }

    // Closed, the watcher is gone: a press on the header changes nothing.
    click (main.logoFrame, logo);
    settle();
    EXPECT_FALSE (main.devicesOpen);
    EXPECT_FALSE (main.roomsOpen);

    // A close posted just before the editor goes does nothing, and a press
    // after it is no one's.
    main.setDevicesOpen (true);
    click (main.logoFrame, logo);
    // The header press has queued a close, and the editor is destroyed before the queue runs. From
    // here on main refers to a deleted layer and must not be used.
    window.reset();
    settle();
    auto* peer = otherWindow.getPeer();
    ASSERT_NE (peer, nullptr);
    time += 1000;
    // No expectation follows: the test passes if the press reaches no listener left behind by the
    // deleted layer.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, {5.0f, 5.0f},
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time, {}, 0);
    // Releases the button, so the shared mouse source is not left pressed for later tests.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, {5.0f, 5.0f}, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            time + 10, {}, 0);
}

// A press on a tile takes effect in two steps. The room, the saved file and the tab label change
// during the click, while the closing waits for the message queue, because it destroys the panel
// whose callback is still running.
TEST_F (ScreensFixture, ChoosingATileMovesTheInstanceSavesTheRoomAndClosesOnTheNextTurn)
{
    const struct
    {
        const char* name;
        int roomBefore;
        int tile;
    } cases[] = {
        {"room 5", 1, 5},
        {"the room it is in", 5, 5},
        {"room 16", 5, 16},
    };

    // Lies under the test's own user root, so the test can delete and read it freely.
    const auto lastRoom = roots.userRoot().getChildFile ("lastRoom.txt");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& main = layer();
        instance->setRoom (c.roomBefore);
        // Brings the tab label in line with the starting room, so the label found later is the
        // work of the click.
        main.refreshTabs();
        // The first row leaves a 5 in the file and the second expects a 5 as well. Without the
        // delete, a save that did not happen in the second row would go unnoticed.
        lastRoom.deleteFile();

        main.setRoomsOpen (true);
        ASSERT_NE (main.roomsPanel, nullptr);
        auto& picker = main.roomsPanel->picker;
        // The picker is asked by room number, not by an index from zero: tile 16 is room 16.
        const auto tile = picker.getTileArea (c.tile).getCentre().roundToInt();
        auto* hit = window->getComponentAt (window->getLocalPoint (&picker, tile));
        ASSERT_TRUE (hit == &picker || picker.isParentOf (hit));
        click (picker, tile);

        EXPECT_EQ (instance->getRoom(), c.tile);
        EXPECT_EQ (lastRoom.loadFileAsString().trim(), juce::String (c.tile)) << "saved even when unchanged";
        EXPECT_EQ (main.tabStrip.labels[2], "ROOM " + juce::String (c.tile));
        EXPECT_TRUE (main.roomsOpen) << "the panel is still in its callback";
        EXPECT_NE (main.roomsPanel, nullptr);

        // The posted close destroys the panel here, so the picker reference is not valid after
        // this line.
        settle();
        EXPECT_FALSE (main.roomsOpen);
        EXPECT_EQ (main.roomsPanel, nullptr);
        EXPECT_FALSE (main.roomsHost.isVisible());
        EXPECT_TRUE (main.inspector.isVisible());
        EXPECT_EQ (main.tabStrip.selected, 0);
    }
}

// CLOSE posts its call, and Escape closes ROOM before that call runs. The late call must then find
// nothing to do instead of closing whatever screen is open by that time.
TEST_F (ScreensFixture, ClosingRoomTwiceBeforeThePostedCloseRunsClosesItOnce)
{
    auto& main = layer();
    main.setRoomsOpen (true);
    ASSERT_NE (main.roomsPanel, nullptr);
    auto& close = main.roomsPanel->closeButton;
    click (close, close.getLocalBounds().getCentre());
    EXPECT_TRUE (main.roomsOpen) << "CLOSE posts its call";

    // The key goes straight to the editor, so keyboard focus plays no part. The return value tells
    // whether there was a screen to close: true here, false for the second press.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main.roomsOpen);
    EXPECT_EQ (main.roomsPanel, nullptr);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing left to close";

    // The posted close finds ROOM closed and leaves the screens as they are.
    main.setDevicesOpen (true);
    // Now the call left over from CLOSE runs. DEVICES staying open shows that it concerns ROOM
    // alone.
    settle();
    EXPECT_TRUE (main.devicesOpen);
    EXPECT_FALSE (main.roomsOpen);
    EXPECT_EQ (main.tabStrip.selected, 1);
}
