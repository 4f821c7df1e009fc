/*
 * Drives the devices panel from a device list and a session state that the tests own, and checks
 * what it selects, announces and shows. The panel pulls both through callbacks, so a test changes
 * the fixture's fields and then calls refresh() for the change to take effect. Notices come back
 * through onNotice into a list the tests clear between checks. Clicks and other posted work run on
 * the message thread, so settle() has to be called before their results are read. The last test
 * checks the install view's layout arithmetic and needs no editor.
 */
#include "plugin/editor/library/DevicesPanel.h"
#include "plugin/editor/playfield/ViewportOverlay.h"
#include "plugin/model/IDs.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"

namespace devices_panel_test
{
using Info = PluginProcessor::DeviceInfo;
using Session = DevicesPanel::SessionState;
// The mode the panel's texts call DAW REC is the processor's daemon mode.
constexpr int dawRecMode = vq_touchfield::SystemicProcessor::daemon;
constexpr int directMode = vq_touchfield::SystemicProcessor::direct;

/** A panel over the editor's map overlay, reading a device list and a session
    state the test writes, and collecting its notices. */
struct DevicesFixture : klom_test::InstanceEditorFixture
{
    void SetUp() override
    {
        // The base class has to run first: makePanel() dereferences both the instance and the
        // editor.
        InstanceEditorFixture::SetUp();
        ASSERT_NE (editor, nullptr);
        makePanel();
    }

    void TearDown() override
    {
        // The panel holds the editor's viewport overlay, so it goes before the base class takes
        // the editor down.
        panel.reset();
        InstanceEditorFixture::TearDown();
    }

    // Replaces the panel, destroying the old one first so that two never share the overlay. The
    // callbacks capture the fixture and copy list and session at the time of each call. What those
    // fields hold now is the state the new panel starts from, so tests that care about start-up
    // set them before calling this.
    void makePanel()
    {
        panel.reset();
        DevicesPanel::Sources sources;
        sources.devices = [this] { return list; };
        sources.session = [this] { return session; };
        panel = std::make_unique<DevicesPanel> (*instance, editor->mainLayer.viewportOverlay, sources);
        panel->onNotice = [this] (const juce::String& text) { notices.add (text); };
        panel->setBounds (0, 0, 300, 600);
    }

    /** The device list with these devices connected (indices into ids). */
    void connect (std::initializer_list<int> connected)
    {
        // Puts an entry in the list for each of the ids, connected or not. connect ({}) therefore
        // means four known but absent devices, which the panel treats differently from an empty
        // list.
        list.clear();

        for (int i = 0; i < (int)ids.size(); ++i)
        {
            Info info;
            info.uuid = ids[(size_t)i];
            info.name = "Phone " + juce::String (i);
            info.connected = std::find (connected.begin(), connected.end(), i) != connected.end();
            list.push_back (info);
        }
    }

    // Gives -1 when the selection matches none of ids, as with a null selection.
    int selectedIndex() const
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (panel->selected == ids[i])
                return (int)i;

        return -1;
    }

    static void settle()
    {
        // Queues a message behind whatever is already posted and pumps until it arrives. Messages
        // are delivered in order, so work posted before this call has run when it returns; work
        // which that work posts in turn may not have.
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (vq_test::pumpUntil ([&reached] { return reached; }));
    }

    // A default-constructed juce::Uuid is a new random id, so these four differ without any setup.
    std::array<juce::Uuid, 4> ids;
    std::vector<Info> list;
    Session session;
    juce::StringArray notices;
    std::unique_ptr<DevicesPanel> panel;
};
} // namespace devices_panel_test

using devices_panel_test::dawRecMode;
using devices_panel_test::DevicesFixture;
using devices_panel_test::directMode;
using devices_panel_test::Info;
using devices_panel_test::Session;

// The steps run on one panel and build on each other. After device 3 was picked and leaves, 2
// takes over because it was the last of the remaining ones to connect. When the rest leave too, 2
// stays picked although it is absent.
TEST_F (DevicesFixture, TheSelectionFollowsConnections)
{
    const struct
    {
        const char* name;
        std::initializer_list<int> connected;
        int selected;
    } steps[] = {
        {"connected at start-up: nothing picked", {0}, -1},
        {"one connects", {0, 1}, 1},
        {"two connect in one refresh: the later one", {0, 1, 2, 3}, 3},
        {"the picked one leaves: the one that connected last", {0, 1, 2}, 2},
        {"nothing changes", {0, 1, 2}, 2},
        {"all leave: the picked one stays", {}, 2},
        {"one comes back: picked", {0}, 0},
    };

    // SetUp() built a panel over an empty list. Making it again with device 0 already connected
    // turns that device into part of the start-up state, so the first refresh sees no new
    // connection and picks nothing.
    connect ({0});
    makePanel();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        connect (step.connected);
        panel->refresh();
        EXPECT_EQ (selectedIndex(), step.selected);
        EXPECT_EQ (editor->mainLayer.viewportOverlay.devices.size(), ids.size()) << "the map lists every device";
    }
}

TEST_F (DevicesFixture, DawRecNoticesComeAfterStartUpAndOnEveryChannelChange)
{
    // The texts count channels from 1 while the session counts from 0: a session value of 2 reads
    // as channel 3.
    const auto enter = "DAW REC: In your DAW, set this track's MIDI input to VANTORQUELL, channel 3.";
    const auto moved = "This track's channel is now 4: set its MIDI input in your DAW to VANTORQUELL, channel 4.";

    // The second session value is the zero-based channel, -1 while there is none. A null notice
    // means the step must stay silent. Getting a first channel is silent, while entering DAW REC
    // from DIRECT and changing from one channel to another each give a notice with its own
    // wording.
    const struct
    {
        const char* name;
        Session session;
        const char* notice;
    } steps[] = {
        {"DAW REC without a channel yet", {dawRecMode, -1, true}, nullptr},
        {"the first channel arrives", {dawRecMode, 2, true}, nullptr},
        {"the same again", {dawRecMode, 2, true}, nullptr},
        {"to DIRECT", {directMode, 2, true}, nullptr},
        {"back to DAW REC", {dawRecMode, 2, true}, enter},
        {"channel 3 to 4", {dawRecMode, 3, true}, moved},
        {"still 4", {dawRecMode, 3, true}, nullptr},
    };

    // The new panel has to start in the first step's state; otherwise its first refresh would see
    // a change of mode away from the default session.
    session = steps[0].session;
    makePanel();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // Cleared for each step, so the comparison also catches a notice given twice.
        notices.clear();
        session = step.session;
        panel->refresh();
        EXPECT_EQ (notices, step.notice == nullptr ? juce::StringArray() : juce::StringArray (step.notice));
    }

    EXPECT_TRUE (panel->dawRecBlock.isVisible());
    // The standing text keeps the wording of the entering notice with the current channel, even
    // though the last notice was the one about a changed channel.
    EXPECT_EQ (panel->dawRecText(), "DAW REC: In your DAW, set this track's MIDI input to VANTORQUELL, channel 4.");

    session = {directMode, 3, false};
    panel->refresh();
    EXPECT_FALSE (panel->dawRecBlock.isVisible());
}

TEST_F (DevicesFixture, WithoutABridgesMidiPortDawRecSaysThePortIsMissing)
{
    const auto missing = DevicesPanel::portMissingText();
    EXPECT_TRUE (missing.startsWith ("DAW REC: the MIDI port VANTORQUELL is missing")) << missing;

    // The fourth session value says that the port is missing. The panel starts in DIRECT so that
    // the later switch counts as entering DAW REC and gives a notice.
    session = {directMode, 2, true, true};
    makePanel();
    panel->refresh();
    notices.clear();

    // Entering DAW REC while no bridge of the room reports the port.
    session = {dawRecMode, 2, true, true};
    panel->refresh();
    EXPECT_EQ (notices, juce::StringArray (missing)) << "the footer's notice";
    EXPECT_EQ (panel->dawRecText(), missing);
    ASSERT_TRUE (panel->dawRecBlock.isVisible());
    // Lays the text out again at the line's own width and checks that the wrapped result fits its
    // height. A longer text or a shorter line would be cut off without any other check failing.
    const auto line = panel->dawRecLine.getLocalBounds().toFloat();
    EXPECT_TRUE (klomui::layoutFits (klomui::wrappedLayout (missing, klomui::font (4, false), juce::Colours::white,
                                                            line.getWidth(), juce::Justification::topLeft),
                                     line))
        << "the DAW REC line holds it whole: " << line.toString();

    // A bridge that made its port: the usual instruction again.
    session = {dawRecMode, 2, true, false};
    // The mode and channel stay the same here, so this shows that the port's state alone changes
    // the text.
    panel->refresh();
    EXPECT_EQ (panel->dawRecText(), "DAW REC: In your DAW, set this track's MIDI input to VANTORQUELL, channel 3.");
}

TEST_F (DevicesFixture, AnInstanceStartingInDawRecAnnouncesNothing)
{
    // DAW REC is in place before the panel exists, so there is no change to announce, yet the
    // block with the instruction still shows.
    session = {dawRecMode, 2, false};
    makePanel();
    panel->refresh();
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_TRUE (panel->dawRecBlock.isVisible());
}

TEST_F (DevicesFixture, RowsAreRebuiltOnlyWhenWhatTheyShowChanged)
{
    connect ({0});
    // A closed panel does not rebuild its rows, so it is opened first. Clearing the key makes the
    // next refresh differ from the stored one and build them.
    panel->open = true;
    panel->changeKey.clear();
    panel->refresh(); // picks the device that connected and makes its frame
    panel->refresh(); // the frame is part of the key
    // Counted after two refreshes because the first makes a frame, which changes the key once
    // more. From here on each difference in the count belongs to one change below.
    const auto rebuilt = panel->rebuildCount;
    ASSERT_EQ (panel->rows.size(), (int)ids.size());

    panel->refresh();
    panel->refresh();
    EXPECT_EQ (panel->rebuildCount, rebuilt) << "nothing changed";

    list[2].name = "Renamed";
    panel->refresh();
    EXPECT_EQ (panel->rebuildCount, rebuilt + 1);
    EXPECT_EQ (panel->rows[2]->info.name, "Renamed");

    session.pluginId = 5;
    panel->refresh();
    EXPECT_EQ (panel->rebuildCount, rebuilt + 2) << "the channel is part of the key";

    panel->open = false;
    // The name differs from what the rows show, but the count must stay where it was because the
    // panel is closed.
    list[1].name = "Closed";
    panel->refresh();
    EXPECT_EQ (panel->rebuildCount, rebuilt + 2) << "a closed screen keeps its rows";
}

TEST_F (DevicesFixture, RowHeightsAndConnectionTexts)
{
    // A relay named in via takes precedence over the USB flag in the text. When the device is
    // absent, via also decides which advice is given: a computer on the network for a relayed
    // device, Wi-Fi or a cable for one that connected directly.
    const struct
    {
        const char* name;
        bool connected, overUsb;
        const char* via;
        const char* text;
        const char* icon;
    } cases[] = {
        {"relayed", true, false, "VANTORQUELL on studio", "Connected via VANTORQUELL on studio", "grid"},
        {"relay gone", false, false, "VANTORQUELL on studio",
         "Not connected: plug it into a computer running VANTORQUELL, on this network.", "grid"},
        {"cable", true, true, "", "Connected over USB", "usb"},
        {"Wi-Fi", true, false, "", "Connected over Wi-Fi", "wifi"},
        {"absent", false, true, "",
         "Not connected: put it on the same Wi-Fi as this computer, or plug it in with a cable.", "usb"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Info info;
        info.uuid = juce::Uuid();
        info.name = "Tab";
        info.connected = c.connected;
        info.overUsb = c.overUsb;
        info.via = c.via;

        EXPECT_EQ (DevicesPanel::connectionText (info), c.text);

        DevicesPanel::Row plain (*panel, info, false);
        EXPECT_EQ (plain.getTooltip(), c.text);
        EXPECT_EQ (plain.getNaturalSize ({200, -1}), juce::Point<int> (200, 34));

        DevicesPanel::Row picked (*panel, info, true);
        // An absent picked row is 30 px taller to hold the forget button: the button starts at y =
        // 72, is 22 high and leaves 8 below, which makes 102.
        const auto height = c.connected ? 72 : 102;
        EXPECT_EQ (picked.getNaturalSize ({200, -1}), juce::Point<int> (200, height));
        // The button's bounds are read below, so the row needs its real size first for its
        // children to be laid out.
        picked.setSize (200, height);
        EXPECT_EQ (picked.forgetButton.isVisible(), !c.connected);

        if (!c.connected)
        {
            EXPECT_EQ (picked.forgetButton.getBounds(), juce::Rectangle<int> (8, 72, 68, 22));
        }
    }
}

TEST_F (DevicesFixture, TheInstallViewAndConnectButtonFollowTheList)
{
    panel->open = true;
    panel->changeKey.clear();
    panel->refresh();
    EXPECT_TRUE (panel->install->isVisible()) << "no device: how to get one";
    EXPECT_FALSE (panel->connectButton.isVisible());
    EXPECT_FALSE (panel->hint.isVisible());

    // Four known devices, none connected: the install view gives way to the button that can bring
    // it back.
    connect ({});
    panel->refresh();
    EXPECT_FALSE (panel->install->isVisible());
    EXPECT_TRUE (panel->connectButton.isVisible());

    // triggerClick() posts the click rather than running it, hence the settle() after each one.
    // The clicks toggle the install view.
    panel->connectButton.triggerClick();
    settle();
    EXPECT_TRUE (panel->install->isVisible());
    panel->connectButton.triggerClick();
    settle();
    EXPECT_FALSE (panel->install->isVisible());

    // Opens the install view once more, so that the connection below has something to close.
    panel->connectButton.triggerClick();
    settle();
    connect ({1});
    panel->refresh();
    EXPECT_FALSE (panel->showInstall) << "a device connected";
    EXPECT_FALSE (panel->install->isVisible());
    EXPECT_FALSE (panel->connectButton.isVisible());
    EXPECT_TRUE (panel->hint.isVisible());
}

TEST_F (DevicesFixture, PostedWorkOfADeletedPanelDoesNothing)
{
    const juce::Uuid known;
    {
        // The tree is read and changed under knownDevicesLock throughout this test.
        const juce::ScopedLock sl (instance->knownDevicesLock);
        instance->knownDevices.appendChild (
            juce::ValueTree (klom::IDs::KNOWN_DEVICE, {{klom::IDs::peerUuid, known.toDashedString()}}), nullptr);
    }
    const auto knownCount = [this]
    {
        const juce::ScopedLock sl (instance->knownDevicesLock);
        return instance->knownDevices.getNumChildren();
    };

    // FORGET on the picked absent device's row, a posted selection and the
    // menu's answer, all outliving their panel.
    Info absent;
    absent.uuid = known;
    absent.name = "Old phone";
    list = {absent};
    // Rows are built for an open panel, and the forget button shows on the row of a picked device
    // that is absent. Both are needed to reach the button's callback.
    panel->open = true;
    panel->refresh();
    panel->select (known);
    ASSERT_EQ (panel->rows.size(), 1);
    ASSERT_TRUE (panel->rows[0]->forgetButton.isVisible());

    bool ran = false;
    // Two kinds of work are left pending: a function queued with later() and whatever the forget
    // button starts. Neither may act once the panel is gone.
    panel->later ([&ran] (DevicesPanel&) { ran = true; });
    panel->rows[0]->forgetButton.onClick();
    // A SafePointer turns null when its component is deleted, so the menu's answer below arrives
    // with no panel to act on.
    juce::Component::SafePointer<DevicesPanel> gone (panel.get());
    panel.reset();
    DevicesPanel::forgetMenuChosen (gone, known, 1);
    settle();
    EXPECT_FALSE (ran);
    EXPECT_EQ (knownCount(), 1) << "the forgetting died with its panel";

    makePanel();
    // 0 is the result a JUCE popup menu gives when it is dismissed without a choice; 1 is the item
    // that forgets.
    DevicesPanel::forgetMenuChosen (panel.get(), known, 0);
    settle();
    EXPECT_EQ (knownCount(), 1) << "the menu was dismissed";
    DevicesPanel::forgetMenuChosen (panel.get(), known, 1);
    settle();
    EXPECT_EQ (knownCount(), 0) << "\"Forget\" chosen";
    {
        // The device was just removed, so it is put back for the direct forget() below.
        const juce::ScopedLock sl (instance->knownDevicesLock);
        instance->knownDevices.appendChild (
            juce::ValueTree (klom::IDs::KNOWN_DEVICE, {{klom::IDs::peerUuid, known.toDashedString()}}), nullptr);
    }

    makePanel();
    // Set directly, without select(), so that forget() is tested on a panel whose selection is the
    // device being forgotten.
    panel->selected = known;
    panel->forget (known);
    settle();
    EXPECT_EQ (knownCount(), 0);
    EXPECT_TRUE (panel->selected.isNull()) << "the picked device was forgotten";
}

TEST_F (DevicesFixture, OpeningThePickedDeviceMakesItsFrame)
{
    connect ({});
    panel->refresh();
    const auto& overlay = editor->mainLayer.viewportOverlay;
    ASSERT_FALSE (overlay.viewportNodeOf (ids[1]).isValid());

    panel->select (ids[1]);
    EXPECT_FALSE (overlay.viewportNodeOf (ids[1]).isValid()) << "closed: no frame yet";

    panel->open = true;
    // Selecting the device that is already picked still has an effect: with the panel open it
    // makes the frame that the closed panel left out.
    panel->select (ids[1]);

    // The frame is checked only when the instance has joined its session. The overlay's selected
    // device is checked either way.
    if (instance->sessionJoined.load())
    {
        const auto node = overlay.viewportNodeOf (ids[1]);
        ASSERT_TRUE (node.isValid());
        EXPECT_EQ (node[vq_touchfield::IDs::name].toString(), "Phone 1");
    }

    EXPECT_EQ (overlay.selectedDevice, ids[1]);
}

TEST (DevicesInstall, LayoutForWidths)
{
    // The two codes share the width less a 12 px gap, held between 40 and 120: 240 gives (240 -
    // 12) / 2 = 114 and 400 stops at 120. What is left over is halved into the left margin, (400 -
    // 252) / 2 = 74. At 91 the integer division of -1 by 2 gives 0, so the codes do not move off
    // the left edge. The badges are about 0.3 of a code's width high.
    const struct
    {
        int width, code, left, badge;
    } cases[] = {
        {91, 40, (91 - 92) / 2, 12}, {92, 40, 0, 12}, {240, 114, 0, 34}, {252, 120, 0, 36}, {400, 120, 74, 36},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto layout = DevicesPanel::Install::layoutFor (c.width);
        EXPECT_EQ (layout.appleCode.getWidth(), c.code);
        EXPECT_EQ (layout.appleCode.getHeight(), c.code);
        EXPECT_EQ (layout.appleCode.getX(), c.left);
        EXPECT_EQ (layout.androidCode.getX(), c.left + c.code + 12);
        EXPECT_EQ (layout.appStoreBadge,
                   juce::Rectangle<int> (c.left, layout.appleCode.getBottom() + 6, c.code, c.badge));
        EXPECT_EQ (layout.googlePlayBadge.getX(), layout.androidCode.getX());
        EXPECT_EQ (layout.wifiNote.getX(), 24);
        EXPECT_EQ (layout.height, layout.wifiNote.getY() + juce::jmax (layout.wifiNote.getHeight(), 16) + 8);
    }

    const auto at240 = DevicesPanel::Install::layoutFor (240);
    EXPECT_EQ (at240.androidCode.getX(), 126);

    // 20 px is less than the note's left inset of 24, so its width is held at 1 instead of going
    // negative. The height must still cover at least one line of text.
    const auto narrow = DevicesPanel::Install::layoutFor (20);
    EXPECT_EQ (narrow.wifiNote.getWidth(), 1) << "wrapped at 1 px";
    EXPECT_GE (narrow.wifiNote.getHeight(), (int)std::ceil (klomui::font (3, false).getHeight()));

    DevicesPanel::Install install;
    // Asked without a width, the view reports the height it has at 240 px.
    EXPECT_EQ (install.getNaturalSize ({}), juce::Point<int> (0, at240.height));
    EXPECT_TRUE (install.appleCode.isValid());
    EXPECT_EQ (install.appStoreBadge.getWidth(), 479);
    // Both start as true, so the check passes only if the component reports false for each.
    bool clicks = true, childClicks = true;
    install.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks) << "takes no clicks";
}
