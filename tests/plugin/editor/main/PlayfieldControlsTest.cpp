/*
 * Tests the playfield's lock switch, zoom bar and AUTO button without a window or a running
 * message loop where possible. The fixture builds one plug-in instance with a touch field and edit
 * overlay, and replaces the keyboard state and the clock with objects set by hand. Tests stop or
 * bypass a control's timer, change the keys, call the mouse handlers or timerCallback directly,
 * and then read the state of the overlay or field. The AUTO tests also feed notes to the instance
 * and watch which pad the overlay selects, once through a real audio callback.
 */
#include "plugin/editor/main/AutoSelectButton.h"
#include "plugin/editor/main/ModeSwitch.h"
#include "plugin/editor/main/ZoomWidget.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_networking/messages/MidiMessage.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <atomic>
#include <thread>

/* The playfield's lock switch, zoom bar and AUTO button. */

namespace
{
namespace TF = vq_touchfield::IDs;

/** An instance with a touch field of 800 x 600 at (400, 300) of the screen,
    its edit overlay, and the keys and buttons held set by hand. */
struct PlayfieldControlsFixture : ::testing::Test
{
    // The holder is never put on the desktop, so its own position counts as the screen position. A
    // point (x, y) of the field is thus at (400 + x, 300 + y) on the screen, which the knob test
    // relies on.
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<EditOverlay> (*instance, *field);
        holder.setBounds (400, 300, 800, 600);
        holder.addAndMakeVisible (*field);
        holder.addAndMakeVisible (*overlay);
        field->setBounds (0, 0, 800, 600);
        overlay->setBounds (0, 0, 800, 600);
        field->setMapView (1, {0.0f, 0.0f, 1.0f, 1.0f});
    }

    // The overlay was built on the field and the field on the instance, so they go in the reverse
    // order, while the instance still exists.
    void TearDown() override
    {
        overlay.reset();
        field.reset();
    }

    // The press position is set to the event's own position, so the offset from the drag's start
    // is zero in every event. A handler driven this way has to work from the position itself and
    // from what it stored at its mouseDown.
    juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                                 local, now, 1, false);
    }

    klom_test::InstanceRoots roots;
    klom::input::FakeInputState keys;
    // The fake keys and clock are installed by members declared ahead of the instance and the
    // components, so they are in place before any of those is built and are removed only after
    // they are gone.
    klom::input::ScopedInputState keysInstalled{keys};
    klomui::SteppedTimeSource clock{50000.0};
    klomui::ScopedTimeSource clockInstalled{clock};
    std::unique_ptr<PluginProcessor> instance;
    juce::Component holder;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<EditOverlay> overlay;
};

//==============================================================================
using PlayfieldLockSwitch = PlayfieldControlsFixture;

// The steps run in order on one switch, each starting from the state the last one left, so a step
// cannot be moved or removed alone. The latched toggle and the overlay's mode are checked apart,
// because a held Shift locks the overlay without touching the toggle.
TEST_F (PlayfieldLockSwitch, FollowsClicksCapsLockAndAHeldShift)
{
    ModeSwitch lock (*overlay);
    // With its own timer stopped the switch reads the keys only when a step calls tick.
    lock.stopTimer();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool latched;
        int editMode;
    };

    const auto click = [&] { lock.mouseDown (mouseEventAt (lock, {5.0f, 5.0f}, left)); };
    const auto tick = [&] { lock.timerCallback(); };
    // Changes one flag and keeps the others, so the mouse button and Shift can be held together.
    const auto hold = [&] (int flag, bool down)
    { keys.mods = down ? keys.mods.withFlags (flag) : keys.mods.withoutFlags (flag); };

    // The map is in edit mode when the toggle is latched and Shift is up. A change of Caps Lock
    // sets the toggle to the opposite of the key, whatever clicks did before, while an unchanged
    // key leaves a click's result alone. A change of Shift is not acted on while a mouse button is
    // down, so the mode does not switch in the middle of a press.
    const Step steps[] = {
        {"a click unlocks", click, true, 1},
        {"nothing changed", tick, true, 1},
        {"Shift held locks for the moment", [&] { hold (shift, true), tick(); }, true, 0},
        {"Shift released unlocks again", [&] { hold (shift, false), tick(); }, true, 1},
        {"Caps Lock on locks", [&] { keys.capsLock = true, tick(); }, false, 0},
        {"a click toggles until Caps Lock changes", click, true, 1},
        {"Caps Lock off unlocks", [&] { keys.capsLock = false, tick(); }, true, 1},
        {"a click locks", click, false, 0},
        {"Caps Lock on keeps it locked", [&] { keys.capsLock = true, tick(); }, false, 0},
        {"Caps Lock off overrides the click", [&] { keys.capsLock = false, tick(); }, true, 1},
        {"Shift pressed during a press waits", [&] { hold (left, true), hold (shift, true), tick(); }, true, 1},
        {"and locks at the release", [&] { hold (left, false), tick(); }, true, 0},
        {"Shift up", [&] { hold (shift, false), tick(); }, true, 1},
        {"Shift held again", [&] { hold (shift, true), tick(); }, true, 0},
        {"a click with Shift held locks the toggle", click, false, 0},
        {"another click unlocks the toggle only", click, true, 0},
        {"Shift up lets the toggle through", [&] { hold (shift, false), tick(); }, true, 1},
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (lock.latched, step.latched) << step.what;
        EXPECT_EQ (overlay->editMode, step.editMode) << step.what;
        EXPECT_EQ (lock.editing, step.editMode == 1) << step.what;
    }
}

TEST_F (PlayfieldLockSwitch, CapsLockAlreadyOnWhenTheEditorOpensLeavesTheMapLocked)
{
    keys.capsLock = true;
    ModeSwitch lock (*overlay);
    lock.stopTimer();
    // The key's state is taken when the switch is built. The first tick therefore sees no change
    // and leaves the map locked, and only the later release counts as one and unlocks it without a
    // click.
    EXPECT_TRUE (lock.capsLockSeen);
    lock.timerCallback();
    EXPECT_EQ (overlay->editMode, 0);

    keys.capsLock = false;
    lock.timerCallback();
    EXPECT_EQ (overlay->editMode, 1);
    EXPECT_TRUE (lock.latched);
}

// Each snapshot paints the switch afresh without a window. The flash is timed by the stepped
// clock, which stands still between calls, so the strength of the ring does not depend on how fast
// the test runs.
TEST_F (PlayfieldLockSwitch, PaintsItsStateAndASecondOfFlash)
{
    ModeSwitch lock (*overlay);
    lock.stopTimer();
    lock.setBounds (0, 0, 26, 26);

    const auto pixelAt = [&] (int x, int y)
    {
        const auto image = lock.createComponentSnapshot (lock.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (x, y);
    };

    // Locked and not hovered: no plate, only the icon.
    EXPECT_EQ (pixelAt (3, 13).getAlpha(), 0);

    lock.enterEdit();
    ASSERT_TRUE (lock.editing);
    // Sampled at x = 4, inside the plate and clear of the ring that the flash draws near x = 1.
    EXPECT_EQ (pixelAt (4, 13), klomui::tone (6)) << "the plate of edit mode";

    lock.leaveEdit();
    ASSERT_FALSE (lock.editing);
    // At the flash's start the ring inside the edge is at full strength.
    const auto ring = pixelAt (1, 13);
    EXPECT_GT (ring.getAlpha(), 0x80);
    EXPECT_GT (ring.getBrightness(), 0.8f);

    clock.advance (1000.0);
    EXPECT_EQ (pixelAt (1, 13).getAlpha(), 0) << "the flash is over after a second";
}

//==============================================================================
using PlayfieldZoomWidget = PlayfieldControlsFixture;

// A zoom bar placed in the field, with its timer stopped and the pointer's moves recorded instead
// of made, so a test never shifts the real pointer.
struct ZoomWidgetOnField
{
    explicit ZoomWidgetOnField (vq_touchfield::TouchField& field)
        : widget (field)
    {
        widget.stopTimer();
        field.addAndMakeVisible (widget);
        // Adding the widget does not send it a parent size change, so the call that places it in
        // the field's corner is made by hand.
        widget.parentSizeChanged();
        widget.warpPointer = [this] (juce::Point<float> to) { warps.add (to); };
    }

    // One tick takes in the field's current view and the snapshot forces a paint, so the text
    // returned is the one really drawn and not only computed.
    juce::String painted()
    {
        widget.timerCallback();
        widget.createComponentSnapshot (widget.getLocalBounds(), true, 1.0f);
        return widget.paintedPercentText;
    }

    ZoomWidget widget;
    juce::Array<juce::Point<float>> warps;
};

TEST_F (PlayfieldZoomWidget, SitsAtTheBottomRightWithItsFiveAreas)
{
    ZoomWidgetOnField zoom (*field);
    auto& w = zoom.widget;
    // The bar is 164 x 32 and stays 12 pixels off the right and bottom edges: 176 - 164 and 44 -
    // 32. Its areas are 4 pixels apart with 3 pixels around them, so the last one ends at 135 + 26
    // + 3 = 164.
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (800 - 176, 600 - 44, 164, 32));
    EXPECT_EQ (w.knobArea, juce::Rectangle<int> (3, 3, 26, 26));
    EXPECT_EQ (w.zoomOutArea, juce::Rectangle<int> (33, 3, 26, 26));
    EXPECT_EQ (w.percentArea, juce::Rectangle<int> (63, 3, 38, 26));
    EXPECT_EQ (w.zoomInArea, juce::Rectangle<int> (105, 3, 26, 26));
    EXPECT_EQ (w.fitArea, juce::Rectangle<int> (135, 3, 26, 26));
    EXPECT_EQ (zoom.painted(), "FIT");
}

TEST_F (PlayfieldZoomWidget, ZoomsInStepsFrom25To800PercentAndFits)
{
    ZoomWidgetOnField zoom (*field);
    auto& w = zoom.widget;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto press = [&] (juce::Rectangle<int> area)
    { w.mouseDown (mouseEventAt (w, area.getCentre().toFloat(), left)); };

    // Each press multiplies the zoom by 1.25 and the last step is cut at 800. The exact zoom is
    // carried on, not the rounded text: 381.47 * 1.25 gives 477, where 381 * 1.25 would give 476.
    const char* zoomingIn[] = {"125%", "156%", "195%", "244%", "305%", "381%", "477%", "596%", "745%", "800%", "800%"};

    for (const auto* expected : zoomingIn)
    {
        press (w.zoomInArea);
        EXPECT_EQ (zoom.painted(), expected);
        EXPECT_EQ (field->fitMode, 1);
        EXPECT_FLOAT_EQ (field->mapView.getWidth(), field->mapView.getHeight()) << "a square view";
        EXPECT_NEAR (field->mapView.getCentreX(), 0.5f, 1.0e-5f) << "about the view's centre";
        EXPECT_NEAR (field->mapView.getCentreY(), 0.5f, 1.0e-5f);
    }

    // The view's width is the inverse of the zoom: 1 / 8 at 800%, and 4 at 25% further down.
    EXPECT_FLOAT_EQ (field->mapView.getWidth(), 0.125f);

    // The percentage is a button too and fits the map just as the fit area does.
    press (w.percentArea);
    EXPECT_EQ (field->mapView, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ (zoom.painted(), "FIT");

    // From 100 each press divides by 1.25: 80, 64, 51.2, 40.96, 32.8, 26.2. The next would be 21
    // and is held at 25.
    const char* zoomingOut[] = {"80%", "64%", "51%", "41%", "33%", "26%", "25%", "25%"};

    for (const auto* expected : zoomingOut)
    {
        press (w.zoomOutArea);
        EXPECT_EQ (zoom.painted(), expected);
    }

    EXPECT_FLOAT_EQ (field->mapView.getWidth(), 4.0f);

    press (w.fitArea);
    EXPECT_EQ (field->mapView, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ (zoom.painted(), "FIT");

    EXPECT_EQ (ZoomWidget::percentText (100), "FIT");
    EXPECT_EQ (ZoomWidget::percentText (101), "101%");
    EXPECT_EQ (ZoomWidget::percentOf (1.0f / 1.004f), 100) << "FIT whenever the rounded percentage is 100";
    // A view without width has no zoom to divide out, so it reads as 100.
    EXPECT_EQ (ZoomWidget::percentOf (0.0f), 100);
}

// Dragging the knob moves the view against the pointer, so the map follows the hand. Near the
// screen's edge the pointer is sent back to where it was pressed, and the next event tells whether
// the system really moved it. Both outcomes must carry the map on without a jump.
TEST_F (PlayfieldZoomWidget, TheKnobDragsTheMapAndWarpsThePointerOffTheScreenEdge)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    // The drag below goes into the screen's bottom margin at y = 960.
    if (display == nullptr || display->totalArea != juce::Rectangle<int> (0, 0, 1600, 1000))
        GTEST_SKIP() << "needs a display like the test server's 1600 x 1000";

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    struct Case
    {
        const char* what;
        bool warpTakes;
    };

    for (const auto& c : {Case{"the system moves the pointer", true}, Case{"the system refuses to", false}})
    {
        SCOPED_TRACE (c.what);
        // Both cases share one field, so the view left by the first is put back to the whole map.
        field->setMapView (1, {0.0f, 0.0f, 1.0f, 1.0f});
        ZoomWidgetOnField zoom (*field);
        auto& w = zoom.widget;

        // Turns a screen position into the widget's own coordinates, so the drag can be written as
        // the pointer's path over the screen.
        const auto onScreen = [&] (juce::Point<float> screen)
        { return mouseEventAt (w, w.getLocalPoint (nullptr, screen), left); };

        const auto press = w.localPointToGlobal (w.knobArea.getCentre().toFloat());
        // The widget starts at (624, 556) in the field and the knob's centre is (16, 16) within
        // it, which puts the press at (1040, 872) on the screen.
        ASSERT_EQ (press, juce::Point<float> (400.0f + 624.0f + 16.0f, 300.0f + 556.0f + 16.0f));
        w.mouseDown (onScreen (press));
        ASSERT_TRUE (w.dragging);
        // The whole map in an 800 x 600 field: 600 pixels per map unit.
        EXPECT_FLOAT_EQ (w.mapUnitsAcross, 800.0f / 600.0f);

        w.mouseDrag (onScreen (press + juce::Point<float> (30.0f, 0.0f)));
        // 30 pixels at 600 per map unit move the view by -0.05.
        EXPECT_NEAR (field->mapView.getX(), -30.0f / 600.0f, 1.0e-5f);
        EXPECT_NEAR (field->mapView.getY(), 0.0f, 1.0e-5f);
        EXPECT_TRUE (zoom.warps.isEmpty());

        // Into the bottom margin of the screen: the pointer is sent back.
        const juce::Point<float> nearEdge (press.x + 30.0f, 960.0f);
        w.mouseDrag (onScreen (nearEdge));
        ASSERT_EQ (zoom.warps.size(), 1);
        EXPECT_EQ (zoom.warps[0], press);
        EXPECT_TRUE (w.justWarped);
        // The running total the view should have moved by, in pixels. It starts at (30, 88) and
        // must not take in the pointer's jump back to the press.
        auto offset = nearEdge - press;
        EXPECT_NEAR (field->mapView.getY(), -offset.y / 600.0f, 1.0e-5f);

        if (c.warpTakes)
        {
            // An event near the press shows that the pointer was moved, so the 10 pixels are
            // counted from there and the total becomes (30, 98).
            w.mouseDrag (onScreen (press + juce::Point<float> (0.0f, 10.0f)));
            offset += {0.0f, 10.0f};
            EXPECT_TRUE (w.warpEnabled);
        }
        else
        {
            // The pointer is still where it was: the drag goes on from there, without warping.
            w.mouseDrag (onScreen (nearEdge + juce::Point<float> (0.0f, 5.0f)));
            offset += {0.0f, 5.0f};
            EXPECT_FALSE (w.warpEnabled);
            w.mouseDrag (onScreen (nearEdge + juce::Point<float> (0.0f, 30.0f)));
            // The second event is 30 pixels below the edge point, but 5 of those are already
            // counted, so 25 are added: 88 + 5 + 25 = 118. It lies even closer to the edge, and
            // still no second warp is tried.
            offset += {0.0f, 25.0f};
            EXPECT_EQ (zoom.warps.size(), 1);
        }

        EXPECT_NEAR (field->mapView.getX(), -offset.x / 600.0f, 1.0e-5f);
        EXPECT_NEAR (field->mapView.getY(), -offset.y / 600.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ (field->mapView.getWidth(), 1.0f) << "the size is kept";
        EXPECT_EQ (field->fitMode, 1);

        w.mouseUp (onScreen (press));
        EXPECT_FALSE (w.dragging);
        EXPECT_EQ (zoom.warps.getLast(), press) << "the pointer goes back where it was pressed";
    }
}

//==============================================================================
/** The instance's own element with one instrument: pads 7 (touch) and 8 (right edge). */
struct PlayfieldAutoSelect : PlayfieldControlsFixture
{
    void SetUp() override
    {
        PlayfieldControlsFixture::SetUp();

        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before the instance is used.
        if (HasFatalFailure())
            return;

        juce::ValueTree plugin (TF::PLUGIN);
        plugin.setProperty (TF::pluginId, 0, nullptr);
        instance->addPluginToSession (plugin);
        auto own = instance->ownPluginNode();
        ASSERT_TRUE (own.isValid());

        klom_test::GroupBuilder builder ("inst_1");
        builder.sound ("/nowhere/a.wav", 0).pad (7, 0, {0}).pad (8, 2, {0});
        // The group is added in an edit transaction, after which the pads carry their notes. The
        // builder was given none, so they are read back from the tree below.
        instance->runEditTransaction ("Add", [&] { own.appendChild (builder.build(), nullptr); });

        const auto group = own.getChildWithName (TF::GROUP);
        touchNote = (int)group.getChildWithName (TF::PAD).getChildWithName (TF::TOUCH)[TF::note];
        edgeNote = (int)group.getChild (1).getChildWithName (TF::RIGHT)[TF::note];
        ASSERT_EQ (instance->widgetOfNote.count (touchNote), 1u);

        button = std::make_unique<AutoSelectButton> (*instance, *overlay);
        button->onAutoSelect = [this] (int id) { autoSelected.add (id); };
        // The depth is noted inside the callback, because it is above zero only while the editor
        // itself is making the selection and is back at zero once the call returns.
        overlay->onSelectionChanged = [this]
        {
            ++selectionCalls;
            depthSeen = overlay->programmaticSelectionDepth;
        };
        // A press counts as one in the inspector when it lands on this component or on a child of
        // it, which the added child is there to show.
        button->watchedArea = &inspectorStandIn;
        inspectorStandIn.addAndMakeVisible (inspectorChild);
    }

    void TearDown() override
    {
        // The button refers to the overlay and to the watched area, so it goes first, before the
        // base class deletes the overlay.
        button.reset();
        PlayfieldControlsFixture::TearDown();
    }

    /** A note-on of this instance as the room's MIDI tap records it. */
    void tapNote (int note)
    {
        instance->handleTap (vq_networking::MidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8)100),
                                                         juce::Time::getCurrentTime()));
    }

    // The state is set without a notification and the handler then called by hand, so it runs
    // exactly once and without the message loop.
    void turnOn()
    {
        button->setToggleState (true, juce::dontSendNotification);
        button->onClick();
    }

    int touchNote = -1, edgeNote = -1;
    std::unique_ptr<AutoSelectButton> button;
    juce::Array<int> autoSelected;
    int selectionCalls = 0;
    int depthSeen = 0;
    juce::Component inspectorStandIn, inspectorChild;
};

// Follows a note along its whole path: sent to the instance, played by its audio callback, seen by
// the button's timer and turned into a selection. The callback runs on its own thread, while the
// test waits for the result.
TEST_F (PlayfieldAutoSelect, SelectsThePadOfANotePlayedThroughTheAudioCallback)
{
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), 512);

            while (!stopping)
            {
                juce::MidiBuffer midi;
                buffer.clear();
                instance->processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return blocks.load() > 2; }));

    // Played before the button goes on: not followed.
    tapNote (edgeNote);
    turnOn();
    EXPECT_TRUE (button->isFollowing());

    // As the playfield plays a pad of this instance: a "/midi" note to the
    // instance itself, which its audio callback then plays.
    instance->sendTcp (vq_networking::MidiMessage (juce::MidiMessage::noteOn (1, touchNote, (juce::uint8)100),
                                                   juce::Time::getCurrentTime()),
                       instance->getUuid());

    // Nothing is called by hand here: the button's own timer has to pick up the note while the
    // test waits.
    const bool selected = vq_test::pumpUntil (
        [&] { return overlay->selectionKind == EditOverlay::SelectionKind::Pad && overlay->padId == 7; });

    // The thread is stopped and joined before the result is asserted, since an ASSERT that
    // returned first would destroy a running thread and terminate the program. The join also comes
    // before releaseResources, so no block is processed after it.
    stopping = true;
    audio.join();
    instance->releaseResources();

    ASSERT_TRUE (selected);
    EXPECT_EQ (overlay->instrumentId, "inst_1");
    // A single pad is named by padId alone, and the list for several pads stays empty.
    EXPECT_TRUE (overlay->padIds.empty());
    EXPECT_EQ (selectionCalls, 1);
    EXPECT_EQ (depthSeen, 1) << "a selection the editor made itself";
    EXPECT_EQ (overlay->programmaticSelectionDepth, 0);
    EXPECT_EQ (autoSelected, juce::Array<int> ({7}));
}

// The timer is ticked by hand after the button goes on. No message loop runs from there on, so its
// real ticks cannot fall between a note and the check that follows it.
TEST_F (PlayfieldAutoSelect, WaitsForModalsAndPressesInTheInspectorAndSkipsTheSelectedPad)
{
    // Off: nothing is followed.
    tapNote (touchNote);
    EXPECT_FALSE (button->isTimerRunning());
    // The condition is never true, so this waits out its whole limit and gives an unwanted
    // selection the time to show up.
    vq_test::pumpUntil ([] { return false; }, 60);
    EXPECT_EQ (overlay->selectionKind, EditOverlay::SelectionKind::None);

    turnOn();
    EXPECT_TRUE (button->isTimerRunning());
    tapNote (touchNote);
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 7);
    EXPECT_EQ (selectionCalls, 1);

    // The selected pad again: the inspector hears of it, the selection stays.
    tapNote (touchNote);
    button->timerCallback();
    EXPECT_EQ (autoSelected, juce::Array<int> ({7, 7}));
    EXPECT_EQ (selectionCalls, 1);

    // A press held in the inspector holds the follow until the release.
    button->presses.mouseDown (mouseEventAt (inspectorChild, {1.0f, 1.0f}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (button->pressed);
    EXPECT_FALSE (button->isFollowing());
    // The timer reads the held button from the key state and not from the press event, so both
    // have to say that the button is down.
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    tapNote (edgeNote);
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 7);
    keys.mods = {};
    button->presses.mouseUp (mouseEventAt (inspectorChild, {1.0f, 1.0f}, {}));
    // The note arrived during the press and is not sent again: it was kept, and the first tick
    // after the release selects its pad.
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 8);
    EXPECT_EQ (selectionCalls, 2);

    // A press elsewhere holds nothing.
    button->presses.mouseDown (mouseEventAt (holder, {1.0f, 1.0f}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (button->pressed);

    // A modal component holds it until it closes.
    juce::Component modal;
    modal.enterModalState (false);
    tapNote (touchNote);
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 8);
    modal.exitModalState (0);
    // Here too the note tapped while the component was modal is still pending and is followed
    // without a new one.
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 7);

    // A note no pad plays selects nothing; turned off, the timer stops.
    int unplayed = 0;

    // Looks for the lowest note no pad uses, because the numbers given to the two pads are not
    // known in advance.
    while (instance->widgetOfNote.count (unplayed) > 0)
        ++unplayed;

    tapNote (unplayed);
    button->timerCallback();
    EXPECT_EQ (overlay->padId, 7);

    button->setToggleState (false, juce::dontSendNotification);
    button->onClick();
    EXPECT_FALSE (button->isTimerRunning());
}
} // namespace
