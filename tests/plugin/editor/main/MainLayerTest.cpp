/*
 * Each fixture test opens an editor on a fresh plugin instance and works on its main layer. Layout
 * tests set a size and read the bounds back at once, since JUCE lays out within setSize. Others
 * call the layer's own callbacks and ticks by hand, or pump the message loop until a timer has
 * acted. The last group starts two instances and checks that what the sender's editor broadcasts
 * reaches the receiver. An editor has to be closed before its instance is destroyed, and the
 * fixture and the local declarations keep that order.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/gl/PadLightingMessage.h"
#include "vq_touchfield/view/gl/ShaderSourceMessage.h"

#include <cmath>
#include <mutex>

namespace
{
// The panels are nested in columns and rows, so their own bounds can't be compared with each
// other. This converts them to the layer's coordinates. The component needs a parent, since JUCE
// reads an area without a source component as screen coordinates.
juce::Rectangle<int> inLayer (MainLayer& layer, juce::Component& c)
{
    return layer.getLocalArea (c.getParentComponent(), c.getBounds());
}

struct MainLayerFixture : public ::testing::Test
{
    // A failed ASSERT in SetUp makes googletest skip the test body, so the tests can use editor
    // and instance without checking them.
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        editor = klom_test::openSoftwareEditor (*instance);
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor refers to its processor, so it has to go first.
        editor.reset();
        instance.reset();
    }

    // Valid only while the editor is open; it must not be used after editor.reset().
    MainLayer& layer() { return editor->mainLayer; }

    // Declared first so that it is built before the instance and destroyed after both instance and
    // editor.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

TEST_F (MainLayerFixture, RightColumnHeaderAlignmentAndBarsFollowTheWidth)
{
    auto& main = layer();

    // The right column takes half the width, rounded down, up to 464: 927 gives 463, 928 reaches
    // the limit and 1600 stays there.
    for (const auto& [width, column] :
         std::vector<std::pair<int, int>>{{900, 450}, {927, 463}, {928, 464}, {1600, 464}})
    {
        main.setSize (width, 704);
        EXPECT_EQ (main.rightColumnWidth, column) << width;
        EXPECT_EQ (main.rightColumn.getWidth(), column) << width;

        const auto library = inLayer (main, main.libraryPanel);
        const auto settings = inLayer (main, main.settingsButton);
        const auto fill = inLayer (main, main.fillScreenButton);
        // 22 is half of the 44 that a folded library takes, so the settings button is centred over
        // the folded panel. The fill-screen button mirrors the same margin on the right.
        EXPECT_EQ (settings.getX() + settings.getWidth() / 2, library.getX() + 22) << width;
        EXPECT_EQ (width - fill.getRight(), settings.getX()) << width;
        EXPECT_GE (main.leftSpacer.getWidth(), 0);
        EXPECT_GE (main.rightSpacer.getWidth(), 0);

        // The bars fill the gaps between the panels.
        const auto map = inLayer (main, main.mapStack);
        const auto right = inLayer (main, main.rightColumn);
        // The bars' own positions are compared with converted ones, so the bars must lie directly
        // in the layer's coordinates.
        EXPECT_EQ (main.libraryBar.getX(), library.getRight()) << width;
        EXPECT_EQ (main.libraryBar.getRight(), map.getX()) << width;
        EXPECT_EQ (main.rightBar.getX(), map.getRight()) << width;
        // This bar reaches 8 into the right column; the library bar stops exactly at its
        // neighbours.
        EXPECT_EQ (main.rightBar.getRight(), right.getX() + 8) << width;
    }

    // The tool row at the field's top right: the lock switch in the corner, the
    // other tools left of it, one backdrop behind all four.
    const auto w = main.touchField.getWidth();
    EXPECT_EQ (main.modeSwitch.getParentComponent(), &main.touchField);
    EXPECT_TRUE (main.modeSwitch.isAlwaysOnTop());
    // Each tool is 26 wide and starts 30 left of the one before. The switch ends 15 from the
    // field's right edge: 41 - 26 = 15.
    EXPECT_EQ (main.modeSwitch.getBounds(), juce::Rectangle<int> (w - 41, 15, 26, 26));
    EXPECT_EQ (main.mapSizeButton.getBounds(), juce::Rectangle<int> (w - 71, 15, 26, 26));
    EXPECT_EQ (main.gesturePictoButton.getBounds(), juce::Rectangle<int> (w - 101, 15, 26, 26));
    EXPECT_EQ (main.timeOfDayDial.getBounds(), juce::Rectangle<int> (w - 131, 15, 26, 26));
    // The backdrop adds 3 around the row, from w - 134 to w - 12, which makes 122 wide and 26 + 6
    // = 32 high.
    EXPECT_EQ (main.groupBackdrop.getBounds(), juce::Rectangle<int> (w - 134, 12, 122, 32));

    // The backdrop fits what is shown: without the switch it ends at the map-size button.
    main.modeSwitch.setVisible (false);
    // The map-size button ends at w - 71 + 26 = w - 45. With the margin of 3 the backdrop ends at
    // w - 42, which leaves 92.
    EXPECT_EQ (main.groupBackdrop.getBounds(), juce::Rectangle<int> (w - 134, 12, 92, 32));
    main.modeSwitch.setVisible (true);
    EXPECT_EQ (main.groupBackdrop.getBounds(), juce::Rectangle<int> (w - 134, 12, 122, 32));

    // A switch moved by hand takes the row with it.
    main.modeSwitch.setTopLeftPosition (w - 61, 15);
    // The switch moved 20 to the left, so each tool keeps its distance from it: w - 61 - 30 = w -
    // 91. No resize is needed for that.
    EXPECT_EQ (main.mapSizeButton.getX(), w - 91);
    EXPECT_EQ (main.timeOfDayDial.getX(), w - 151);
    EXPECT_EQ (main.groupBackdrop.getBounds(), juce::Rectangle<int> (w - 154, 12, 122, 32));
    // JUCE doesn't call resized when the size stays the same, so the height goes up by 10 and back
    // down to force a layout.
    main.setSize (main.getWidth(), main.getHeight() + 10);
    main.setSize (main.getWidth(), main.getHeight() - 10);
    EXPECT_EQ (main.modeSwitch.getX(), main.touchField.getWidth() - 41) << "back in the corner on a resize";

    EXPECT_EQ (main.tooltipFooter.getHeight(), 32);
    EXPECT_EQ (main.headerRow.getHeight(), 48);

    // The one-shot button after the help button, with its tip, under the header's wave icon.
    const auto help = inLayer (main, main.helpButton);
    const auto oneShot = inLayer (main, main.oneShotExporter);
    EXPECT_TRUE (main.oneShotExporter.isVisible());
    const auto redo = inLayer (main, main.redoButton);
    // Compared with the neighbouring gap and not with a number, so the group's spacing can change
    // without breaking this check.
    EXPECT_EQ (oneShot.getX() - help.getRight(), help.getX() - redo.getRight()) << "the group's own gap";
    EXPECT_EQ (oneShot.getY(), help.getY());
    EXPECT_EQ (oneShot.getWidth(), 28);
    EXPECT_EQ (main.oneShotExporter.getTooltip(),
               "Export last played note as one-shot. Drag & drop to an audio track.");

    juce::Image image (juce::Image::ARGB, main.getWidth(), main.getHeight(), true);
    {
        // The scope ends the Graphics object before the pixels are read.
        juce::Graphics g (image);
        main.paintEntireComponent (g, false);
    }
    // Counts the pixels brighter than half within the button's area. This shows that something
    // light is drawn there, not that the icon has the right shape.
    int lit = 0;

    for (int y = oneShot.getY(); y < oneShot.getBottom(); ++y)
        for (int x = oneShot.getX(); x < oneShot.getRight(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

    EXPECT_GT (lit, 10) << "the wave icon is drawn where the button is";
}

TEST_F (MainLayerFixture, PageAndLibraryBarsKeepTheirLimits)
{
    auto& main = layer();
    main.setSize (1216, 704);
    auto& page = main.inspector.pageHost;

    // Before the first drag a visible page host shares the column with the map.
    page.setVisible (true);
    // Called by hand so that the layout takes in the page host that was just shown.
    main.resized();
    // A page height of -1 means that no drag has set one yet. The column is then split evenly,
    // give or take one pixel for an odd height.
    EXPECT_EQ (main.pageHeight, -1);
    EXPECT_GT (page.getHeight(), 100);
    EXPECT_NEAR (page.getHeight(), main.mapStack.getHeight(), 1);

    const auto column = main.centreColumn.getHeight();
    // ResizerBar reports distances from the press, so each drag here begins with onDragStart, as
    // it would with a real pointer.
    main.pageBar.onDragStart();
    main.pageBar.onDrag (-2000);
    // Dragging up makes the page taller, until 144 of the column is left for the rest. The minimum
    // of 120 wins if the column is too short for both limits.
    EXPECT_EQ (page.getHeight(), std::max (column - 144, 120));
    main.pageBar.onDragStart();
    main.pageBar.onDrag (5000);
    EXPECT_EQ (page.getHeight(), 120);
    // The bar has to fill the gap between map and page exactly, or part of the gap couldn't be
    // grabbed.
    EXPECT_EQ (main.pageBar.getY(), inLayer (main, main.mapStack).getBottom());
    EXPECT_EQ (main.pageBar.getBottom(), inLayer (main, page).getY());

    // Folded: nothing. Open: between the label's need and half the layer.
    ASSERT_FALSE (main.libraryOpen);
    EXPECT_FALSE (main.libraryBar.isVisible());
    main.libraryBar.onDragStart();
    // The panel stays at its folded width of 44 whatever distance the bar reports.
    main.libraryBar.onDrag (300);
    EXPECT_EQ (main.libraryPanel.getWidth(), 44);

    main.setLibraryOpen (true);
    EXPECT_TRUE (main.libraryBar.isVisible());
    // The clear button's width is asked for at run time, so the lower limit is computed here and
    // not written as a number.
    const auto lo = std::max (104, LibraryPanel::clearButtonWidth() + 158);
    main.libraryBar.onDragStart();
    main.libraryBar.onDrag (-5000);
    EXPECT_EQ (main.libraryWidth, lo);
    EXPECT_EQ (main.libraryPanel.getWidth(), lo);
    main.libraryBar.onDragStart();
    main.libraryBar.onDrag (5000);
    // Half of 1216 is 608. The lower limit wins if the label needs more than that.
    EXPECT_EQ (main.libraryWidth, std::max (lo, 1216 / 2));
}

TEST_F (MainLayerFixture, TheLookGoesOutOnAChangeAndOtherwiseEveryTwentiethTick)
{
    auto& main = layer();
    juce::StringArray sent;
    // Collects the texts here, so the test counts sends without any network.
    main.sendLookText = [&] (const juce::String& text) { sent.add (text); };
    // Forgets what was sent since the editor opened, so the first call below counts as a change.
    // Without this, the result would depend on how many ticks had already run.
    main.lastPadLightingText.clear();
    main.padLightingTicks = 0;

    EXPECT_TRUE (main.broadcastLook());

    // These are ticks 1 to 19 after the send and stay quiet. The next call is the twentieth and
    // sends the same text again.
    for (int tick = 0; tick < 19; ++tick)
        EXPECT_FALSE (main.broadcastLook()) << tick;

    EXPECT_EQ (sent.size(), 1);
    EXPECT_TRUE (main.broadcastLook()) << "the twentieth tick after a send";
    EXPECT_EQ (sent.size(), 2);

    auto look = main.touchField.lookSettings;
    // Flipped, not set, so that the text is certain to differ from the last one sent.
    look.showGesturePictos = look.showGesturePictos != 0 ? 0 : 1;
    main.touchField.pushLightSettings (look);
    EXPECT_TRUE (main.broadcastLook()) << "a change goes out on the next tick";
    EXPECT_EQ (sent[2], vq_touchfield::gl::PadLightingSettings::toString (look));
    EXPECT_FALSE (main.broadcastLook()) << "and restarts the count";

    // Pictos: the button writes the flag of the field's look.
    main.gesturePictoButton.setToggleState (true, juce::dontSendNotification);
    // The toggle was set without a notification, so the handler is called directly. It writes the
    // button's present state into the look, and both states are tried so that the starting value
    // doesn't matter.
    main.gesturePictoButton.onClick();
    EXPECT_EQ (main.touchField.lookSettings.showGesturePictos, 1);
    main.gesturePictoButton.setToggleState (false, juce::dontSendNotification);
    main.gesturePictoButton.onClick();
    EXPECT_EQ (main.touchField.lookSettings.showGesturePictos, 0);
}

TEST_F (MainLayerFixture, TheFieldStartsLitOnTheClockAndZoomsAroundThePointer)
{
    auto& main = layer();
    const auto& look = main.touchField.lookSettings;
    EXPECT_EQ (look.mode, 3);
    EXPECT_EQ (look.alSunFromClock, 1);
    EXPECT_EQ (look.alSunClockShiftHours, 0.0f);
    EXPECT_EQ (look.alSunClockLockedMinute, 0);
    // The starting view is the unit rectangle. A smaller width means zoomed in, a larger one
    // zoomed out.
    EXPECT_EQ (main.touchField.mapView, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ (main.touchField.fitMode, 1);

    main.setSize (1216, 704);
    auto& field = main.touchField;
    // Off the centre on purpose: a zoom around the middle of the field would move this point and
    // fail the check.
    const juce::Point<float> inField (field.getWidth() * 0.3f, field.getHeight() * 0.6f);
    const auto anchor = field.viewToMap (inField);
    // The wheel event goes to the layer and not to the field, so the same point is needed in the
    // layer's coordinates.
    const auto at = main.getLocalPoint (&field, inField);

    const auto wheel = [&] (float delta, juce::Point<float> position)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = delta;
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &main, &main,
                                      juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
        main.mouseWheelMove (event, details);
    };

    for (int step = 0; step < 10; ++step)
        wheel (0.1f, at);

    // Each notch divides the width by 1.12, so ten notches give about 0.322.
    EXPECT_NEAR (field.mapView.getWidth(), std::pow (1.12, -10.0), 1e-4);
    const auto after = field.viewToMap (inField);
    EXPECT_NEAR (after.x, anchor.x, 1e-3);
    EXPECT_NEAR (after.y, anchor.y, 1e-3);

    const auto before = field.mapView;
    wheel (0.0f, at);
    wheel (0.1f, {-5.0f, -5.0f});
    EXPECT_EQ (field.mapView, before) << "a zero delta or a point outside the field change nothing";

    // Nine more notches would reach the lower limit, so forty also show that going on past it
    // changes nothing.
    for (int step = 0; step < 40; ++step)
        wheel (0.1f, at);

    EXPECT_FLOAT_EQ (field.mapView.getWidth(), 0.125f);

    // From 0.125 to 4 the width grows 32 times, which takes 31 notches. The other notches must
    // leave it at the limit.
    for (int step = 0; step < 60; ++step)
        wheel (-0.1f, at);

    EXPECT_FLOAT_EQ (field.mapView.getWidth(), 4.0f);
}

TEST_F (MainLayerFixture, FooterFallsBackToTheGesturePoolsAndTabsFollowTheScreens)
{
    auto& main = layer();
    // The counts are written directly. With nothing hovered and no notice or flash, refresh takes
    // the fallback text built from them.
    main.inspector.notesInUse = 5;
    main.inspector.controllersInUse = 2;
    main.tooltipFooter.refresh (nullptr);
    EXPECT_EQ (main.tooltipFooter.paintedText(),
               juce::String (juce::CharPointer_UTF8 ("NOTES 5/128 \xc2\xb7 CC 2/119")));
    EXPECT_EQ (main.tooltipFooter.paintedColour(), klomui::tone (6));

    // One full pool is enough for the warning tone: first 128 of 128 notes, then 119 of 119
    // controllers with only 3 notes.
    main.inspector.notesInUse = 128;
    main.tooltipFooter.refresh (nullptr);
    EXPECT_EQ (main.tooltipFooter.paintedColour(), klomui::tone (10));
    main.inspector.notesInUse = 3;
    main.inspector.controllersInUse = 119;
    main.tooltipFooter.refresh (nullptr);
    EXPECT_EQ (main.tooltipFooter.paintedColour(), klomui::tone (10));

    // A hovered header button shows its own tooltip.
    main.tooltipFooter.refresh (&main.undoButton);
    EXPECT_EQ (main.tooltipFooter.paintedText(), "Undo");

    // The processor's hooks reach the footer.
    ASSERT_TRUE (instance->userMessageHook);
    ASSERT_TRUE (instance->shortMessageCallback);
    ASSERT_TRUE (instance->neonStartupCallback);
    instance->userMessageHook ("Can't add a pad");
    EXPECT_EQ (main.tooltipFooter.notice, "Can't add a pad");
    instance->shortMessageCallback ("Macro 2");
    EXPECT_EQ (main.tooltipFooter.flash, "Macro 2");
    // Cleared first, so a true value below can only come from the callback.
    main.touchField.oneShotRequest = false;
    instance->neonStartupCallback();
    EXPECT_TRUE (main.touchField.oneShotRequest.load());

    EXPECT_EQ (main.tabStrip.selected, 0);
    // Whether session rooms are on is read from the instance and not fixed by the test, so both
    // outcomes are accepted from here on.
    const auto roomsEnabled = instance->sessionRoomsWatcher.getLastValueSeen();
    EXPECT_EQ (main.tabStrip.labels.size(), roomsEnabled ? 3 : 2);
    EXPECT_EQ (main.tabStrip.labels[0], "EDIT");
    EXPECT_EQ (main.tabStrip.labels[1], "DEVICES");

    main.setDevicesOpen (true);
    // The tab index stands for the screen: 0 for EDIT, 1 for DEVICES and 2 for ROOM where it
    // exists. The devices panel takes the inspector's place.
    EXPECT_EQ (main.tabStrip.selected, 1);
    EXPECT_TRUE (main.devicesPanel.isVisible());
    EXPECT_FALSE (main.inspector.isVisible());
    EXPECT_TRUE (main.tabGap.isVisible());

    main.setRoomsOpen (true);
    // Called directly, so the check doesn't wait for a tick. It also closes the ROOM screen when
    // rooms are off, which leads back to tab 0 and not to DEVICES.
    main.refreshTabs();

    if (!roomsEnabled)
    {
        EXPECT_FALSE (main.roomsOpen) << "without session rooms the ROOM screen closes";
        EXPECT_EQ (main.tabStrip.selected, 0);
    }
    else
    {
        EXPECT_EQ (main.tabStrip.labels[2], "ROOM " + juce::String (instance->getRoom()));
        EXPECT_EQ (main.tabStrip.selected, 2);
        EXPECT_FALSE (main.devicesOpen);
    }
}

TEST_F (MainLayerFixture, TheWaitPopupComesBackWhenTheRoomFillsAfterItHid)
{
    namespace TF = vq_touchfield::IDs;
    auto& popup = layer().sessionWaitPopup;
    // The joined flag is set and the shader warm-up ended by hand, so the popup can finish without
    // a real session.
    instance->sessionJoined = true;
    editor->shaderWarmup.finish();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return popup.isFinished(); }));
    EXPECT_FALSE (popup.isVisible());
    // The finished popup has stopped its own timer, so it can't come back by itself.
    EXPECT_FALSE (popup.isTimerRunning());

    // Another peer's instances take every place of the room, ours included.
    auto field = instance->getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr);
    // Keeps the added trees so that the same ones can be removed later.
    std::vector<juce::ValueTree> others;

    for (int id = 0; id < 16; ++id)
    {
        // A fresh UUID for each entry makes it belong to a peer other than this instance. The ids
        // 0 to 15 leave no place free.
        others.emplace_back (TF::PLUGIN, std::initializer_list<juce::NamedValueSet::NamedValue>{
                                             {TF::pluginId, id}, {TF::peerUuid, juce::Uuid().toString()}});
        field.appendChild (others.back(), nullptr);
    }

    // The instance asks for a place while there is none, which marks the room as full. The joined
    // flag drops only after that has been checked.
    instance->addPluginToSession (juce::ValueTree (TF::PLUGIN));
    ASSERT_TRUE (instance->isRoomFull());
    instance->sessionJoined = false;

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return popup.isVisible(); })) << "the main layer's tick wakes the popup";
    EXPECT_TRUE (popup.isTimerRunning());
    EXPECT_TRUE (popup.currentState().roomFull);
    EXPECT_TRUE (SessionWaitPopup::textsFor (popup.currentState()).title.endsWith (" is full"));
    EXPECT_EQ (popup.getHeight(), SessionWaitPopup::fullHeight);

    // A place comes free and the instance is back in the session.
    for (auto& other : others)
        field.removeChild (other, nullptr);

    // The instance has to ask for a place again after the others are gone. The full mark is
    // checked before the joined flag is set, so the popup sees both conditions cleared.
    instance->addPluginToSession (juce::ValueTree (TF::PLUGIN));
    ASSERT_FALSE (instance->isRoomFull());
    instance->sessionJoined = true;
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !popup.isVisible() && !popup.isTimerRunning(); }));
}

TEST_F (MainLayerFixture, ClosingTheEditorLeavesNoHookBehind)
{
    // The hooks lead to parts of the editor, so one left behind would call into destroyed objects.
    // The later reset in TearDown does nothing on an empty pointer.
    editor.reset();
    EXPECT_FALSE (instance->userMessageHook);
    EXPECT_FALSE (instance->shortMessageCallback);
    EXPECT_FALSE (instance->neonStartupCallback);

    // A notice from a model operation with no editor open goes nowhere.
    instance->loadPresetFile (juce::File());
}

TEST (MainLayerLook, AnotherInstanceOfTheRoomReceivesTheLook)
{
    // Locals are destroyed in reverse order: the editor goes before its instance, and the roots go
    // last.
    klom_test::InstanceRoots roots;
    auto sender = klom_test::createInstance();
    auto receiver = klom_test::createInstance();
    ASSERT_NE (sender, nullptr);
    ASSERT_NE (receiver, nullptr);

    // Guards the list, since messages can arrive on another thread than the one that runs the
    // test.
    std::mutex lock;
    juce::StringArray looks;
    vq_networking::Peer::OSCMessageListenerT<vq_touchfield::gl::PadLightingMessage> listener (
        *receiver,
        [&] (const vq_touchfield::gl::PadLightingMessage& message, const juce::Uuid& from)
        {
            // Messages from other peers are ignored, so they can't count as the sender's look.
            if (from == sender->getUuid())
            {
                const std::lock_guard<std::mutex> guard (lock);
                looks.add (message.text);
            }
        });
    receiver->addOSCMessageListener (&listener);

    // Opened after the listener is registered, so a look is counted from the first one that
    // arrives.
    auto editor = klom_test::openSoftwareEditor (*sender);
    ASSERT_NE (editor, nullptr);

    // Takes the lock itself, so it must not be called while the lock is held: std::mutex can't be
    // locked twice by one thread.
    const auto received = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        return looks.size();
    };

    // Waiting for two looks covers the repeated send as well as the first one. EXPECT and not
    // ASSERT, because leaving the test here would skip the removal of the listener below.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return received() >= 2; }, 20000)) << received();

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (!looks.isEmpty())
        {
            EXPECT_EQ (looks[0],
                       vq_touchfield::gl::PadLightingSettings::toString (editor->mainLayer.touchField.lookSettings));
        }
    }

    // The listener is declared after the receiver and is destroyed before it, so it has to be
    // removed while both still exist.
    receiver->removeOSCMessageListener (&listener);
}

TEST (MainLayerShaderSource, APairFromTheFieldReachesTheRoomInOrder)
{
    using vq_touchfield::gl::ShaderSourceMessage;

    // The message itself: two strings in order; anything else is no such message.
    const auto decoded = ShaderSourceMessage::fromMessage (ShaderSourceMessage ("vert", "frag"));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->first, "vert");
    EXPECT_EQ (decoded->second, "frag");

    // One string is missing, the second argument is a number, or the address belongs to another
    // message. Each must give an empty optional and not a partly filled pair.
    for (const auto& other :
         {vq_networking::OSCMessage (juce::OSCAddressPattern ("/shaderSource"), juce::String ("vert")),
          vq_networking::OSCMessage (juce::OSCAddressPattern ("/shaderSource"), juce::String ("vert"), 3),
          vq_networking::OSCMessage (juce::OSCAddressPattern ("/padLighting"), juce::String ("a"), juce::String ("b"))})
        EXPECT_FALSE (ShaderSourceMessage::fromMessage (other).has_value()) << other.getAddressPattern().toString();

    klom_test::InstanceRoots roots;
    auto sender = klom_test::createInstance();
    auto receiver = klom_test::createInstance();
    ASSERT_NE (sender, nullptr);
    ASSERT_NE (receiver, nullptr);

    std::mutex lock;
    std::vector<std::pair<juce::String, juce::String>> pairs;
    vq_networking::Peer::OSCMessageListenerT<ShaderSourceMessage> listener (
        *receiver,
        [&] (const ShaderSourceMessage& message, const juce::Uuid& from)
        {
            if (from == sender->getUuid())
            {
                const std::lock_guard<std::mutex> guard (lock);
                pairs.emplace_back (message.first, message.second);
            }
        });
    receiver->addOSCMessageListener (&listener);

    auto editor = klom_test::openSoftwareEditor (*sender);
    ASSERT_NE (editor, nullptr);
    auto& field = editor->mainLayer.touchField;
    // The layer sets this callback when the editor opens. The test then calls it in place of the
    // field.
    ASSERT_TRUE (field.shaderSourceCallback);

    const auto received = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        return pairs.size();
    };

    // Sent again until the receiver knows the sender as a peer.
    EXPECT_TRUE (vq_test::pumpUntil (
        [&]
        {
            // Sends only while nothing has arrived. Pairs already on their way can still come in
            // later, so the checks ask for at least one and look at the front one only.
            if (received() == 0)
                field.shaderSourceCallback ("void main() {}", "out vec4 c; void main() { c = vec4 (1.0); }");

            return received() > 0;
        },
        20000));

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (!pairs.empty())
        {
            EXPECT_EQ (pairs.front().first, "void main() {}");
            EXPECT_EQ (pairs.front().second, "out vec4 c; void main() { c = vec4 (1.0); }");
        }
    }

    receiver->removeOSCMessageListener (&listener);
}

TEST_F (MainLayerFixture, ThePresetSelectorSitsInTheMiddleAndStepsThroughTheFactoryFolder)
{
    auto& main = layer();
    main.setSize (1216, 704);
    auto& selector = main.presetSelector;
    EXPECT_TRUE (selector.isVisible());
    EXPECT_FALSE (selector.saveButton.isVisible());
    EXPECT_EQ (selector.getWidth(), 248);
    EXPECT_EQ (selector.getHeight(), 28);
    // The selector follows the save button at a gap of 4 and must end before the route switch
    // begins.
    EXPECT_EQ (inLayer (main, selector).getX(), inLayer (main, main.saveButton).getRight() + 4);
    EXPECT_LT (inLayer (main, selector).getRight(), inLayer (main, main.routeSwitch).getX());

    const auto factory = roots.sharedRoot().getChildFile ("Factory Presets");

    for (auto name : {"Bass", "Keys"})
    {
        factory.createDirectory();
        // An empty KLOM tree is enough for a preset that can be listed and loaded.
        factory.getChildFile (juce::String (name) + ".preset").replaceWithText (juce::ValueTree ("KLOM").toXmlString());
    }

    // The files were written after the instance started, so it has to scan again. Loading an empty
    // file then leaves no current preset, and the first step forward lands on Bass.
    instance->rescanPresets();
    instance->loadPresetFile ({});
    EXPECT_EQ (selector.label(), "select preset");
    selector.nextButton.onClick();
    // The star marks unsaved changes. It is trimmed because this check is about the order of the
    // presets, not about the state after loading.
    EXPECT_EQ (selector.label().trimCharactersAtEnd ("*"), "Bass");
    selector.nextButton.onClick();
    EXPECT_EQ (selector.label().trimCharactersAtEnd ("*"), "Keys");
    selector.previousButton.onClick();
    EXPECT_EQ (instance->getCurrentFile(), std::optional<juce::File> (factory.getChildFile ("Bass.preset")));
    // Sets the flag directly; the label picks it up at the next call and adds the star.
    instance->exchangeDirty (true);
    EXPECT_EQ (selector.label(), "Bass*");
}
