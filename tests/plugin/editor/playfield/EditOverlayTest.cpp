/*
 * Drives an EditOverlay with made-up mouse, wheel, drag and key input and checks its selection,
 * the pad bounds in the map, the undo steps and painted pixels. OverlayFixture lays the overlay
 * over a TouchField of the same size and hands it a fixed map through the ownPluginNode callback,
 * so a test can edit that tree and read the overlay's answer at once. Mouse helpers build events
 * from a shared press point, and a fake key state stands in for the keyboard. OverlayOnMapFixture
 * clears the callback to work on the instance's own node.
 */
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/main/ModeSwitch.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
using Kind = EditOverlay::SelectionKind;

/** Two instruments (inst_a below inst_b, their pads 11 and 21 overlapping), a
    loose pad 31 and a hidden loose pad 32, over an 800 x 800 field showing the
    whole map: map unit 1 is 800 pixels. */
const char* fixtureMap = R"(<PLUGIN>
  <GROUP zOrder="1">
    <PAD widgetId="11" x="0.1" y="0.1" width="0.2" height="0.2" padName="Kick"/>
    <PAD widgetId="12" x="0.35" y="0.1" width="0.2" height="0.2"/>
    <PIPELINE><SOUND_SOURCE id="inst_a"/></PIPELINE>
  </GROUP>
  <GROUP zOrder="2">
    <PAD widgetId="21" x="0.2" y="0.2" width="0.2" height="0.2"/>
    <PAD widgetId="22" x="0.6" y="0.6" width="0.1" height="0.1"/>
    <PIPELINE><SOUND_SOURCE id="inst_b"/></PIPELINE>
  </GROUP>
  <PAD widgetId="31" x="0.013" y="0.7" width="0.1" height="0.1"/>
  <PAD widgetId="32" x="0.8" y="0.1" width="0.1" height="0.1" visible="0"/>
</PLUGIN>)";

struct OverlayFixture : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<EditOverlay> (*instance, *field);
        holder.addAndMakeVisible (*field);
        holder.addAndMakeVisible (*overlay);
        holder.setBounds (0, 0, 800, 800);
        field->setBounds (0, 0, 800, 800);
        overlay->setBounds (0, 0, 800, 800);
        field->setMapView (1, {0.0f, 0.0f, 1.0f, 1.0f});

        map = juce::ValueTree::fromXml (fixtureMap);
        // A ValueTree is a handle to a shared node, so edits that a test makes to map reach the
        // overlay without a further call.
        overlay->ownPluginNode = [this] { return map; };
        overlay->setEditMode (true);
        // Hooked up after setEditMode(), so notifications counts from the finished setup.
        overlay->onSelectionChanged = [this] { ++notifications; };
        // The grid step lives outside the fixture and would carry over into the next test, so it
        // is saved here and put back in TearDown.
        previousStep = klom::playfield::gridStep.load();
        klom::playfield::gridStep = 0.025f;
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a failed assertion in SetUp; previousStep then
        // still holds its initial 0.025. The overlay goes before the field, because it was built
        // with a reference to it.
        klom::playfield::gridStep = previousStep;
        overlay.reset();
        field.reset();
    }

    // Builds an event at p for a press that began at pressAt. Press and event carry the same time
    // and the was-dragged flag stays false, so a drag shows as the distance between the two
    // points.
    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, overlay.get(),
                                 overlay.get(), now, pressAt, now, clicks, false);
    }

    void down (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        // Set before the event is built, since event() reads it. Later drag and up events keep
        // this point until the next press.
        pressAt = {x, y};
        overlay->mouseDown (event ({x, y}, mods, clicks));
    }
    void drag (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        overlay->mouseDrag (event ({x, y}, mods));
    }
    void up (float x, float y, juce::ModifierKeys mods = {}) { overlay->mouseUp (event ({x, y}, mods)); }
    void click (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        down (x, y, mods);
        up (x, y);
    }
    void dragFromTo (juce::Point<float> a, juce::Point<float> b, juce::ModifierKeys mods = {})
    {
        const auto buttons = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        // Alt at the press would be an Alt-click: it is held from the first move on.
        down (a.x, a.y, buttons.withoutFlags (juce::ModifierKeys::altModifier));
        drag ((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, buttons);
        drag (b.x, b.y, buttons);
        up (b.x, b.y, mods);
    }

    juce::Rectangle<double> boundsOf (int id)
    {
        const auto pad = overlay->padNodeById (id);
        return {(double)pad["x"], (double)pad["y"], (double)pad["width"], (double)pad["height"]};
    }

    std::vector<int> selection() { return overlay->selectedPadIds(); }

    // Declared ahead of instance, so it is destroyed after it.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::Component holder;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<EditOverlay> overlay;
    juce::ValueTree map;
    juce::Point<float> pressAt;
    klom::input::FakeInputState keys;
    // Built from keys, and as the later member destroyed before it.
    klom::input::ScopedInputState useKeys{keys};
    int notifications = 0;
    float previousStep = 0.025f;
};

TEST_F (OverlayFixture, CollectsPadsInStackingOrderAndHitsTheTopmostEditable)
{
    const auto pads = overlay->collectPads();
    std::vector<int> order;

    for (const auto& p : pads)
        order.push_back (p.widgetId);

    // Loose pads come first, below the groups, and the groups follow by their zOrder. The hidden
    // pad keeps its place in the list.
    EXPECT_EQ (order, (std::vector<int>{31, 32, 11, 12, 21, 22}));
    EXPECT_EQ (pads[2].soundSourceId, "inst_a");
    // Pad numbers count from 1 within the instrument, not over the whole list.
    EXPECT_EQ (pads[2].padNumber, 1);
    EXPECT_EQ (pads[3].padNumber, 2);
    EXPECT_TRUE (pads[1].hidden);

    // 11 and 21 overlap at (0.25, 0.25): the higher group wins.
    ASSERT_TRUE (overlay->padAt ({200.0f, 200.0f}));
    EXPECT_EQ (overlay->padAt ({200.0f, 200.0f})->widgetId, 21);
    // The hidden pad takes part only while selected.
    EXPECT_FALSE (overlay->padAt ({680.0f, 120.0f}));
    // Pad 32 spans 640 to 720 by 80 to 160 px, so the same point in its middle misses before the
    // selection and hits after it.
    overlay->selectPad (32, {});
    ASSERT_TRUE (overlay->padAt ({680.0f, 120.0f}));
    // Edges: left and top included, right and bottom excluded.
    EXPECT_TRUE (overlay->padAt ({80.0f, 80.0f}));
    EXPECT_FALSE (overlay->padAt ({240.0f - 0.01f + 400.0f, 80.0f + 300.0f}));

    // Numbers follow the instrument's stacking order of its pads.
    map.getChild (0).getChild (0).setProperty ("zOrder", 5, nullptr);
    for (const auto& p : overlay->collectPads())
        if (p.widgetId == 11 || p.widgetId == 12)
        {
            EXPECT_EQ (p.padNumber, p.widgetId == 11 ? 2 : 1);
        }
}

TEST_F (OverlayFixture, ClicksSelectTheInstrumentThenThePadAndADoubleClickWidens)
{
    // The point lies in pad 11 alone. The same click gives two results, because the second one
    // finds the instrument already selected and narrows to the pad.
    click (120.0f, 120.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::Instrument);
    EXPECT_EQ (overlay->instrumentId, "inst_a");

    click (120.0f, 120.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::Pad);
    EXPECT_EQ (overlay->padId, 11);

    // Another pad of the same instrument: that pad alone.
    click (400.0f, 120.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::Pad);
    EXPECT_EQ (overlay->padId, 12);

    // The press comes with click count 2 while pad 12 is selected. The double click has to widen
    // that to the instrument, and the release after it must not narrow it again.
    down (400.0f, 120.0f, juce::ModifierKeys::leftButtonModifier, 2);
    overlay->mouseDoubleClick (event ({400.0f, 120.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    up (400.0f, 120.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::Instrument);
    EXPECT_EQ (overlay->instrumentId, "inst_a");

    // Empty space clears, and says so once.
    const auto before = notifications;
    click (760.0f, 760.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::None);
    EXPECT_EQ (notifications, before + 1);
    click (760.0f, 760.0f);
    EXPECT_EQ (notifications, before + 1);
}

TEST_F (OverlayFixture, AltClicksStepThroughStackedInstrumentsAndWrap)
{
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const juce::String expected[] = {"inst_b", "inst_a", "inst_b"};

    for (const auto& id : expected)
    {
        // The point lies in pads 21 and 11. The first click takes the upper instrument, the second
        // goes one down, and the third finds nothing further below and starts at the top again.
        click (200.0f, 200.0f, alt);
        EXPECT_EQ (overlay->selectionKind, Kind::Instrument);
        EXPECT_EQ (overlay->instrumentId, id);
    }
}

TEST_F (OverlayFixture, TheRubberBandSelectsByWhatItCovers)
{
    struct Row
    {
        const char* name;
        juce::Point<float> from, to;
        Kind kind;
        std::vector<int> ids;
    };

    // Touching a pad is enough. The first band, drawn from right to left, spans 0.1875 to 0.75
    // across and so cuts through pad 11 (0.1 to 0.3), and its lower edge at 0.625 just enters pad
    // 22, which starts at 0.6. One of an instrument's two pads gives Kind::Pad, and ids come in
    // stacking order, 31 before 22.
    const Row rows[] = {
        {"pads of two instruments", {600.0f, 30.0f}, {150.0f, 500.0f}, Kind::List, {11, 12, 21, 22}},
        {"one pad", {470.0f, 470.0f}, {500.0f, 500.0f}, Kind::Pad, {22}},
        {"nothing", {700.0f, 700.0f}, {790.0f, 790.0f}, Kind::None, {}},
        {"loose and instrument pads", {5.0f, 540.0f}, {600.0f, 600.0f}, Kind::List, {31, 22}},
        {"the hidden pad is not banded", {630.0f, 60.0f}, {760.0f, 200.0f}, Kind::None, {}},
    };

    for (const auto& row : rows)
    {
        overlay->clearSelection();
        dragFromTo (row.from, row.to);
        EXPECT_EQ (overlay->selectionKind, row.kind) << row.name;
        EXPECT_EQ (selection(), row.ids) << row.name;
    }

    // Both pads of inst_b, and nothing else: the instrument.
    map.getChild (0).setProperty ("zOrder", 3, nullptr);
    overlay->clearSelection();
    // Pad 21 goes to 360 to 520 px on both axes. The band from 350 to 600 px then meets both pads
    // of inst_b, while inst_a's pads end at 240 px down and stay out of it.
    map.getChild (1).getChild (0).setProperty ("x", 0.45, nullptr);
    map.getChild (1).getChild (0).setProperty ("y", 0.45, nullptr);
    dragFromTo ({350.0f, 350.0f}, {600.0f, 600.0f});
    EXPECT_EQ (overlay->selectionKind, Kind::Instrument);
    EXPECT_EQ (overlay->instrumentId, "inst_b");
}

TEST_F (OverlayFixture, MovesSnapTheCornerToTheGridAndAShortPressWritesNothing)
{
    overlay->selectPad (31, {});
    auto& undo = instance->undoManager;

    // A press that moves less than 10 pixels writes nothing.
    const auto before = boundsOf (31);
    // 5 px along both axes is about 7 px of travel.
    down (40.0f, 600.0f);
    drag (45.0f, 605.0f);
    up (45.0f, 605.0f);
    EXPECT_EQ (boundsOf (31), before);

    // 0.013 + 0.2 = 0.213 lands on 0.225.
    dragFromTo ({40.0f, 600.0f}, {200.0f, 600.0f});
    // The drag of 160 px is the 0.2, and 0.213 / 0.025 = 8.52 rounds to 9 steps. The y of 0.7 is
    // 28 whole steps already and stays.
    EXPECT_DOUBLE_EQ (boundsOf (31).getX(), 0.225);
    EXPECT_DOUBLE_EQ (boundsOf (31).getY(), 0.7);
    EXPECT_EQ (undo.getUndoDescription(), "Move/resize pad");

    // With Alt nothing snaps, but the final write keeps three decimals.
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // 11.3 px is 0.014125 and past the 10 px limit; 0.225 + 0.014125 = 0.239125 is stored as
    // 0.239.
    dragFromTo ({200.0f, 600.0f}, {211.3f, 600.0f}, alt);
    EXPECT_DOUBLE_EQ (boundsOf (31).getX(), 0.239);

    // Undo takes the move back as one step.
    undo.undo();
    EXPECT_DOUBLE_EQ (boundsOf (31).getX(), 0.225);
}

TEST_F (OverlayFixture, ResizesFlipAtTheAnchorKeepTheMinimumAndTheRatioWithShift)
{
    // Pad 31 now covers 400 to 560 by 400 to 480 px. Its top-left corner at (400, 400) is the
    // anchor when the bottom-right handle is dragged.
    map.getChild (2).setProperty ("x", 0.5, nullptr).setProperty ("y", 0.5, nullptr);
    map.getChild (2).setProperty ("width", 0.2, nullptr).setProperty ("height", 0.1, nullptr);
    overlay->selectPad (31, {});
    // A step of 0 turns snapping off, so the results are the pointer's own positions in map units.
    klom::playfield::gridStep = 0.0f;

    // Bottom-right handle at (560, 480), dragged past the top-left corner.
    dragFromTo ({560.0f, 480.0f}, {300.0f, 300.0f});
    auto b = boundsOf (31);
    // The dragged corner ends at 300 px, or 0.375, while the anchor stays at 0.5. The corners have
    // changed roles: the pad runs from 0.375 to 0.5 and its size stays positive.
    EXPECT_NEAR (b.getX(), 0.375, 1e-9);
    EXPECT_NEAR (b.getY(), 0.375, 1e-9);
    EXPECT_NEAR (b.getWidth(), 0.125, 1e-9);
    EXPECT_NEAR (b.getHeight(), 0.125, 1e-9);
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Move/resize pad");

    // Onto the anchor itself: never below 0.02.
    dragFromTo ({300.0f, 300.0f}, {400.0f, 400.0f});
    // After the flip the free corner is the top-left one, so this drag starts at (300, 300). The
    // size of zero that it asks for is raised to the minimum.
    b = boundsOf (31);
    EXPECT_NEAR (b.getWidth(), 0.02, 1e-9);
    EXPECT_NEAR (b.getHeight(), 0.02, 1e-9);

    // Shift keeps 2 : 1 on a 0.2 x 0.1 pad whichever axis moves.
    map.getChild (2).setProperty ("x", 0.5, nullptr).setProperty ("y", 0.5, nullptr);
    map.getChild (2).setProperty ("width", 0.2, nullptr).setProperty ("height", 0.1, nullptr);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // The pointer goes straight down by 80 px. The height grows from 0.1 to 0.2, and the width has
    // to follow to 0.4 although x did not change.
    dragFromTo ({560.0f, 480.0f}, {560.0f, 560.0f}, shift);
    b = boundsOf (31);
    EXPECT_NEAR (b.getWidth() / b.getHeight(), 2.0, 1e-3);
    EXPECT_NEAR (b.getHeight(), 0.2, 1e-3);
    EXPECT_NEAR (b.getWidth(), 0.4, 1e-3);
}

TEST_F (OverlayFixture, GroupScaleStopsAtTheSmallestPadAndEscapeTakesAGroupMoveBack)
{
    klom::playfield::gridStep = 0.0f;
    overlay->selectInstrument ("inst_b");
    // inst_b spans (0.2, 0.2) - (0.7, 0.7); its smallest pad is 0.1: the scale stops at 0.2.
    dragFromTo ({560.0f, 560.0f}, {170.0f, 170.0f});
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Move/scale pads");
    // The group is 400 px wide from 160 px, so the pointer asks for (170 - 160) / 400 = 0.025,
    // below the limit. At 0.2 pad 22 shrinks from 0.1 to 0.02 and pad 21 from 0.2 to 0.04, and the
    // group's top-left corner holds.
    EXPECT_NEAR (boundsOf (22).getWidth(), 0.02, 1e-6);
    EXPECT_NEAR (boundsOf (21).getWidth(), 0.04, 1e-6);
    EXPECT_NEAR (boundsOf (21).getX(), 0.2, 1e-6);

    instance->undoManager.undo();
    const auto start21 = boundsOf (21), start22 = boundsOf (22);
    const auto steps = instance->undoManager.getNumActionsInCurrentTransaction();
    juce::ignoreUnused (steps);
    // Taken after the undo, so it counts the steps on the stack just before the cancelled move
    // begins.
    const auto undoCount = instance->undoManager.getUndoDescriptions().size();

    // A group move, held still, cancelled by Escape through the tick.
    down (200.0f, 200.0f);
    drag (260.0f, 230.0f);
    EXPECT_NE (boundsOf (21), start21);
    keys.heldKeys.add (juce::KeyPress::escapeKey);
    // The tick reads the held key from the fake state, so the cancel needs neither a key event nor
    // a further mouse move. It is called by hand here and not left to the timer.
    overlay->timerCallback();
    keys.heldKeys.clear();
    EXPECT_EQ (overlay->dragMode, EditOverlay::DragMode::None);
    EXPECT_EQ (boundsOf (21), start21);
    EXPECT_EQ (boundsOf (22), start22);
    // The button comes up after the cancel; this release must not write the move after all.
    up (260.0f, 230.0f);
    EXPECT_EQ (instance->undoManager.getUndoDescriptions().size(), undoCount) << "the cancelled move is no step";
    EXPECT_EQ (overlay->selectionKind, Kind::Instrument);
}

TEST_F (OverlayFixture, SnappedGroupMoveKeepsRelativePlaces)
{
    overlay->selectInstrument ("inst_a");
    // inst_a's top-left (0.1, 0.1) moved by 0.0137 lands on 0.125; pad 12 keeps its place beside it.
    dragFromTo ({120.0f, 120.0f}, {120.0f + 10.96f, 120.0f});
    // 10.96 px is just past the 10 px limit. The group's corner comes to 0.1137, or 4.55 steps,
    // and snaps to 5. The resulting shift of 0.025 is given to pad 12 as well, from 0.35 to 0.375.
    EXPECT_NEAR (boundsOf (11).getX(), 0.125, 1e-9);
    EXPECT_NEAR (boundsOf (12).getX(), 0.375, 1e-9);
    EXPECT_NEAR (boundsOf (11).getY(), 0.1, 1e-9);
    // 0.125 + 0.045 = 0.17 rounds to 0.175.
    dragFromTo ({120.0f, 120.0f}, {156.0f, 120.0f});
    EXPECT_NEAR (boundsOf (11).getX(), 0.175, 1e-9);
    EXPECT_NEAR (boundsOf (12).getX(), 0.425, 1e-9);
}

TEST_F (OverlayFixture, WheelAndPinchZoomWithinLimitsAndPerformModeLetsClicksThrough)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;

    // Many more notches than the way to a limit takes, so the end value is the limit itself: 0.125
    // map units across when zooming in and 4 when zooming out below.
    for (int i = 0; i < 60; ++i)
        overlay->mouseWheelMove (event ({400.0f, 400.0f}, {}), wheel);

    EXPECT_NEAR (field->mapView.getWidth(), 0.125f, 1e-6f);
    EXPECT_NEAR (field->mapView.getCentreX(), 0.5f, 1e-4f) << "zoomed about the pointer";

    wheel.deltaY = -1.0f;

    for (int i = 0; i < 80; ++i)
        overlay->mouseWheelMove (event ({400.0f, 400.0f}, {}), wheel);

    EXPECT_NEAR (field->mapView.getWidth(), 4.0f, 1e-6f);

    // The pinch factor divides the width: 4 / 8 = 0.5, which lies within the limits.
    overlay->mouseMagnify (event ({400.0f, 400.0f}, {}), 8.0f);
    EXPECT_NEAR (field->mapView.getWidth(), 0.5f, 1e-6f);

    overlay->setEditMode (false);
    // A failed hit test leaves the click to the component underneath. Holding space makes the
    // overlay take the mouse again for panning, even outside edit mode.
    EXPECT_FALSE (overlay->hitTest (120, 120));
    keys.heldKeys.add (juce::KeyPress::spaceKey);
    EXPECT_TRUE (overlay->hitTest (120, 120));

    // Space-drag pans the view by the pointer's way in map units.
    const auto area = field->mapView;
    // The view is 0.5 map units wide here, so a drag of 100 px to the left moves it right by 100 *
    // 0.5 / 800 = 0.0625. The press must not select a pad.
    down (400.0f, 400.0f);
    drag (300.0f, 400.0f);
    up (300.0f, 400.0f);
    EXPECT_NEAR (field->mapView.getX(), area.getX() + 100.0f * area.getWidth() / 800.0f, 1e-4f);
    EXPECT_EQ (overlay->selectionKind, Kind::None);

    overlay->isPointExcluded = [] (juce::Point<int> p) { return p.x < 50; };
    // Space is still held, so the exclusion has to win over the panning rule.
    EXPECT_FALSE (overlay->hitTest (10, 120));
}

TEST_F (OverlayFixture, RemovalsElsewherePruneTheSelection)
{
    // Set directly and not through a selecting call, so notifications is still 0 and the count
    // below belongs to pruneSelection().
    overlay->selectionKind = Kind::List;
    overlay->padIds = {11, 22, 31};
    map.getChild (0).removeChild (0, nullptr);
    overlay->pruneSelection();
    EXPECT_EQ (selection(), (std::vector<int>{22, 31}));
    EXPECT_EQ (notifications, 1);
    overlay->pruneSelection();
    EXPECT_EQ (notifications, 1) << "nothing dropped, nothing said";

    overlay->selectPad (12, "inst_a");
    // Takes out the selected pad 12 with the rest of the group, so there is nothing left to fall
    // back on but Kind::None.
    map.getChild (0).removeAllChildren (nullptr);
    overlay->pruneSelection();
    EXPECT_EQ (overlay->selectionKind, Kind::None);
}

TEST_F (OverlayFixture, RightClicksNarrowToThePadBeforeTheMenuAndEmptySpaceShowsNone)
{
    overlay->selectInstrument ("inst_a");
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    down (760.0f, 760.0f, right);
    up (760.0f, 760.0f);
    // The call returns true if a menu was open, so it serves as a probe. At the end of the test it
    // also closes the menu that the second press opened.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu on empty space";
    EXPECT_EQ (overlay->selectionKind, Kind::Instrument);

    down (400.0f, 120.0f, right);
    up (400.0f, 120.0f);
    EXPECT_EQ (overlay->selectionKind, Kind::Pad);
    EXPECT_EQ (overlay->padId, 12);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (OverlayFixture, TheLockSwitchDrivesTheOverlayAndTheEditToggle)
{
    // Building the switch is enough to turn edit mode off, which SetUp had turned on.
    ModeSwitch lock (*overlay);
    EXPECT_EQ (overlay->editMode, 0) << "the switch starts locked";

    // No release is sent: the switch acts on the press, and a second press turns it back.
    lock.mouseDown (event ({}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (lock.latched);
    EXPECT_EQ (overlay->editMode, 1);
    lock.mouseDown (event ({}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (overlay->editMode, 0);

    lock.enterEdit();
    EXPECT_TRUE (lock.isLatched());
    EXPECT_EQ (overlay->editMode, 1);
    EXPECT_GT (lock.flashUntil, klomui::nowMs());
    lock.leaveEdit();
    EXPECT_EQ (overlay->editMode, 0);

    // Shift held at the unlock keeps the map locked for the moment.
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    lock.enterEdit();
    // latched tells how the switch is set, editMode what is in force; the shift key parts the two.
    EXPECT_TRUE (lock.latched);
    EXPECT_EQ (overlay->editMode, 0);
    keys.mods = {};
    lock.leaveEdit();
    EXPECT_FALSE (lock.latched);
}

TEST_F (OverlayFixture, APressOnAnotherInstancesPadFocusesItAndItsPadsAreHatched)
{
    // The local named field below hides the fixture's TouchField for the rest of this test. It is
    // the session map node that holds the other instance's PLUGIN node.
    const juce::Uuid peer;
    auto field = juce::ValueTree ("TOUCHFIELD");
    auto other = juce::ValueTree ("PLUGIN")
                     .setProperty ("pluginId", 2, nullptr)
                     .setProperty ("peerUuid", peer.toString(), nullptr);
    other.appendChild (juce::ValueTree::fromXml (R"(<PAD widgetId="1" x="0.75" y="0.75" width="0.2" height="0.2"/>)"),
                       nullptr);
    field.appendChild (other, nullptr);
    instance->getSessionMap().appendChild (field, nullptr);

    ASSERT_EQ (overlay->otherPads().size(), 1u);
    // The channel is one above the pluginId of 2.
    EXPECT_EQ (overlay->otherPads()[0].channel, 3);

    int focusedPlugin = -1;
    juce::Uuid focusedPeer;
    int ownPresses = 0;
    overlay->onForeignPadPressed = [&] (int id, juce::Uuid p)
    {
        focusedPlugin = id;
        focusedPeer = p;
    };
    overlay->onOwnAreaPressed = [&] { ++ownPresses; };

    overlay->selectPad (22, "inst_b");
    // (700, 700) px is 0.875 on both axes, inside the other instance's pad from 0.75 to 0.95 and
    // clear of this one's. The press goes to the foreign callback, drops the own selection and
    // leaves the own-area callback quiet.
    click (700.0f, 700.0f);
    EXPECT_EQ (focusedPlugin, 2);
    EXPECT_EQ (focusedPeer, peer);
    EXPECT_EQ (overlay->selectionKind, Kind::None);
    EXPECT_EQ (ownPresses, 0);
    click (120.0f, 120.0f);
    EXPECT_EQ (ownPresses, 1);

    // Hatched in tone 6 at alpha 0x38, with its "CH 3" pill in the middle.
    overlay->clearSelection();
    juce::Image image (juce::Image::ARGB, 800, 800, true);
    {
        juce::Graphics g (image);
        overlay->paint (g);
    }
    // Walks 35 pixels along one row near the pad's top-left corner, with a threshold a little
    // below the stripes' alpha. More than 5 hits show that there is a hatch, fewer than 35 that it
    // has gaps.
    int hatched = 0;
    for (int x = 605; x < 640; ++x)
        if (image.getPixelAt (x, 615).getAlpha() >= 0x30)
            ++hatched;
    EXPECT_GT (hatched, 5);
    EXPECT_LT (hatched, 35) << "stripes, not a fill";

    instance->getSessionMap().removeChild (field, nullptr);
}

//==============================================================================
struct OverlayOnMapFixture : OverlayFixture
{
    void SetUp() override
    {
        OverlayFixture::SetUp();
        // The instance's node need not be there right after its creation, so this waits for it
        // before the callback that served the fixed map is cleared.
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->ownPluginNode().isValid(); }));
        // Without the callback the overlay reads the instance's own node, so what the instance
        // adds shows up in collectPads().
        overlay->ownPluginNode = nullptr;
    }
};

TEST_F (OverlayOnMapFixture, DuplicateAndDeleteAreOneNamedStepEach)
{
    const auto id = instance->addEmptyInstrument ({0.5f, 0.5f});
    ASSERT_TRUE (id.isNotEmpty());
    std::vector<EditOverlay::PadEntry> pads;
    for (const auto& p : overlay->collectPads())
        if (p.soundSourceId == id)
            pads.push_back (p);
    ASSERT_EQ (pads.size(), 1u);
    const auto padsBefore = overlay->collectPads().size();

    overlay->selectInstrument (id);
    EXPECT_FALSE (overlay->duplicateSelection()) << "an instrument is duplicated by the inspector";

    overlay->selectPad (pads[0].widgetId, id);
    // Notes the depth at the moment of the announcement: 1 while the overlay itself selects the
    // copy, 0 again afterwards. A listener can tell such a change from a click by it.
    int programmatic = -1;
    overlay->onSelectionChanged = [&] { programmatic = overlay->programmaticSelectionDepth; };
    EXPECT_TRUE (overlay->duplicateSelection());
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Duplicate");
    EXPECT_EQ (overlay->collectPads().size(), padsBefore + 1);
    EXPECT_EQ (overlay->selectionKind, Kind::Pad);
    EXPECT_NE (overlay->padId, pads[0].widgetId) << "the copy is selected";
    EXPECT_EQ (programmatic, 1);
    EXPECT_EQ (overlay->programmaticSelectionDepth, 0);

    overlay->selectInstrument (id);
    EXPECT_TRUE (overlay->deleteSelection());
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Delete");
    EXPECT_FALSE (klom::groupOfInstrument (instance->ownPluginNode(), id).isValid());
    EXPECT_EQ (overlay->selectionKind, Kind::None);
    EXPECT_FALSE (overlay->deleteSelection()) << "nothing selected";

    // A single undo brings the whole group back, so the delete was one step.
    instance->undoManager.undo();
    EXPECT_TRUE (klom::groupOfInstrument (instance->ownPluginNode(), id).isValid());
}

TEST_F (OverlayOnMapFixture, SoundDropsAddAPadOnlyInEditModeAndInstrumentsNeedAnAbsolutePath)
{
    const auto id = instance->addEmptyInstrument ({0.2f, 0.2f});
    ASSERT_TRUE (id.isNotEmpty());

    // The juce::var made from it below holds a counted reference and frees the object, so there is
    // no delete here.
    auto* sound = new juce::DynamicObject();
    sound->setProperty ("klomSound", true);
    sound->setProperty ("soundSourceId", id);
    sound->setProperty ("note", 40);
    const juce::var description (sound);
    const juce::DragAndDropTarget::SourceDetails details (description, nullptr, {600, 600});

    overlay->setEditMode (false);
    EXPECT_FALSE (overlay->isInterestedInDragSource (details));
    overlay->setEditMode (true);
    ASSERT_TRUE (overlay->isInterestedInDragSource (details));

    // Counts the reports for both directions: one for entering and one for the drop that ends the
    // hover, hence 2.
    int reports = 0;
    overlay->onDragOverChanged = [&] (bool) { ++reports; };
    overlay->itemDragEnter (details);
    EXPECT_TRUE (overlay->dragOver);
    ASSERT_TRUE (overlay->dropPreview);
    EXPECT_EQ (overlay->dropPreviewCount, 1);
    overlay->itemDropped (details);
    EXPECT_FALSE (overlay->dragOver);
    EXPECT_EQ (reports, 2);
    EXPECT_FALSE (overlay->dropPreview);
    EXPECT_EQ (overlay->selectionKind, Kind::Pad);
    const auto added = overlay->padNodeById (overlay->padId);
    ASSERT_TRUE (added.isValid());
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Add pad");

    vq_test::TemporaryFolder temp ("klom-overlay-drop");
    const auto file = temp / "kit.instrument.xml";
    file.replaceWithText ("<KLOM_INSTRUMENT/>");
    const juce::var relative ("klom-instrument:kit.instrument.xml");
    const juce::var absolute ("klom-instrument:" + file.getFullPathName());
    // A relative path yields an empty File, and the overlay turns such a drag down. The absolute
    // path gives back the file written above.
    EXPECT_EQ (klom::drag::instrumentIdOf (relative), juce::File());
    EXPECT_EQ (klom::drag::instrumentIdOf (absolute), file);
    EXPECT_FALSE (overlay->isInterestedInDragSource ({relative, nullptr, {10, 10}}));
    EXPECT_TRUE (overlay->isInterestedInDragSource ({absolute, nullptr, {10, 10}}));
}

TEST (DragDescriptions, ReadSampleFilesSoundsAndInstruments)
{
    vq_test::TemporaryFolder temp ("klom-drag");
    // The capitals check that the extension is compared without regard to case.
    const auto wav = temp / "a.WAV";
    const auto flac = temp / "b.flac";
    const auto text = temp / "c.txt";
    wav.replaceWithText ("x");
    flac.replaceWithText ("x");
    text.replaceWithText ("x");
    // A folder with a sample file's ending, to show that the name alone does not make a sample.
    const auto folder = temp / "d.wav";
    folder.createDirectory();

    const auto lines = [] (juce::StringArray paths)
    { return juce::var ("sample-file:" + paths.joinIntoString ("\n")); };

    // The text file falls out, the order of the others stays, and the carriage return after the
    // last path is dropped.
    EXPECT_EQ (klom::drag::sampleFiles (
                   lines ({wav.getFullPathName(), text.getFullPathName(), flac.getFullPathName() + "\r"})),
               juce::StringArray (wav.getFullPathName(), flac.getFullPathName()));
    EXPECT_EQ (klom::drag::firstSampleFile (lines ({folder.getFullPathName(), wav.getFullPathName()})), folder)
        << "the first line names a folder: no sample-file drag";
    // The prefix is matched by case: with a capital S the text is no sample drag and the list is
    // empty.
    EXPECT_TRUE (klom::drag::sampleFiles (juce::var ("Sample-file:" + wav.getFullPathName())).isEmpty());

    juce::StringArray many;
    for (int i = 0; i < 20; ++i)
        many.add (wav.getFullPathName());
    // The same path 20 times: duplicates are kept, and the list is cut at 16.
    EXPECT_EQ (klom::drag::sampleFilePaths (lines (many)).size(), 16);

    // Written back: the first 16 files, one a line, nothing after the last.
    juce::Array<juce::File> files;
    // These files are not created, so the description has to be made from their names without a
    // look at the disk.
    for (int i = 0; i < 20; ++i)
        files.add (temp / ("s" + juce::String (i) + ".wav").toRawUTF8());
    const auto written = klom::drag::sampleFileDescription (files.begin(), files.size()).toString();
    EXPECT_TRUE (written.startsWith ("sample-file:" + files[0].getFullPathName() + "\n"));
    EXPECT_TRUE (written.endsWith (files[15].getFullPathName()));
    // Cuts at the first colon, which is the prefix's own, since a path may hold a colon too.
    EXPECT_EQ (juce::StringArray::fromLines (written.fromFirstOccurrenceOf (":", false, false)).size(), 16);
    // No files gives the bare prefix; the null pointer goes with a count of 0.
    EXPECT_EQ (klom::drag::sampleFileDescription (nullptr, 0).toString(), "sample-file:");

    auto* object = new juce::DynamicObject();
    object->setProperty ("klomSound", true);
    EXPECT_TRUE (klom::drag::isSoundDrag (juce::var (object)));
    EXPECT_FALSE (klom::drag::isSoundDrag (juce::var ("klomSound")));
}

//==============================================================================
juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** Same alpha, and each channel within 4 (the image keeps premultiplied values). */
bool near (juce::Colour a, juce::Colour b)
{
    return a.getAlpha() == b.getAlpha() && std::abs (a.getRed() - b.getRed()) <= 4 &&
           std::abs (a.getGreen() - b.getGreen()) <= 4 && std::abs (a.getBlue() - b.getBlue()) <= 4;
}

TEST_F (OverlayFixture, PaintsVeilGridFramesAndHiddenOutlines)
{
    juce::Image image (juce::Image::ARGB, 800, 800, true);

    {
        // The inner block ends the Graphics before the pixels are read, so that the drawing is
        // finished by then.
        juce::Graphics g (image);
        overlay->paint (g);
    }

    // No selection: no veil; grid lines between pads (0.025 = 20 px; every fourth major).
    EXPECT_EQ (pixel (image, 710, 710).getAlpha(), 0);
    EXPECT_TRUE (near (pixel (image, 700, 710), juce::Colour (0x4C2A46B0))) << "minor line at 0.875";
    EXPECT_TRUE (near (pixel (image, 720, 710), juce::Colour (0x3D00ACFC))) << "major line at 0.9";
    // No grid line through a pad (0.15 = 120 px lies inside pad 11).
    EXPECT_EQ (pixel (image, 120, 150).getAlpha(), 0);
    // The hidden pad: a 1 px outline at alpha 0x14.
    EXPECT_EQ (pixel (image, 640, 120).getAlpha(), 0x14);

    // Pad 22 covers 480 to 560 px on both axes, which puts the clear probe at (540, 540) inside it
    // and the handle probe on its top-left corner.
    overlay->selectPad (22, "inst_b");
    image.clear (image.getBounds());

    {
        juce::Graphics g (image);
        overlay->paint (g);
    }

    // The veil probes lie off the multiples of 20 px, so no grid line can add to the alpha.
    EXPECT_EQ (pixel (image, 790, 410).getAlpha(), 0x73) << "the veil";
    EXPECT_EQ (pixel (image, 1, 410).getAlpha(), 0x73) << "the veil reaches the edge";
    EXPECT_EQ (pixel (image, 0, 0).getAlpha(), 0) << "outside the map's rounded corner";
    EXPECT_EQ (pixel (image, 799, 799).getAlpha(), 0) << "outside the map's rounded corner";
    EXPECT_EQ (pixel (image, 5, 5).getAlpha(), 0x73) << "inside the rounded corner";
    EXPECT_EQ (pixel (image, 540, 540).getAlpha(), 0) << "the selected pad stays clear";
    EXPECT_EQ (pixel (image, 480, 480).getARGB(), 0xFFFFFFFFu) << "a corner handle";

    // Too fine a grid is not drawn.
    overlay->clearSelection();
    klom::playfield::gridStep = 0.0125f;
    field->setMapView (1, {-3.0f, -3.0f, 8.0f, 8.0f});
    image.clear (image.getBounds());

    {
        juce::Graphics g (image);
        overlay->paint (g);
    }

    EXPECT_EQ (pixel (image, 781, 791).getAlpha(), 0);
}

TEST_F (OverlayFixture, EdgeBarsSitWhereTheWorkedExampleSays)
{
    // A 100 x 60 pad at (100, 100) with a top edge gesture: its bar runs at y 108 from x 116 to 184.
    auto pad = map.getChild (2);
    // In pixels, 0.125 * 800 = 100 for x, y and width, and 0.075 * 800 = 60 for the height.
    pad.setProperty ("x", 0.125, nullptr).setProperty ("y", 0.125, nullptr);
    pad.setProperty ("width", 0.125, nullptr).setProperty ("height", 0.075, nullptr);
    pad.setProperty ("colour", "ffff0000", nullptr);
    pad.appendChild (juce::ValueTree ("TOP"), nullptr);

    juce::Image image (juce::Image::ARGB, 800, 800, true);
    juce::Graphics g (image);
    const auto entry = overlay->collectPads().front();
    ASSERT_EQ (entry.widgetId, 31);
    ASSERT_EQ (entry.edges, 1);
    // Called directly and not through paint(), so the image holds no veil, grid or frame that
    // could colour the probes.
    overlay->drawEdgeMarks (g, entry, 1.0f);

    // Probes the middle of the bar, then a point 2 px inside its start, one in the end margin and
    // one 4 px above its line.
    EXPECT_EQ (pixel (image, 150, 108).getRed(), 255);
    EXPECT_GT (pixel (image, 150, 108).getAlpha(), 200);
    EXPECT_GT (pixel (image, 118, 108).getAlpha(), 0);
    EXPECT_EQ (pixel (image, 112, 108).getAlpha(), 0) << "end margin 16";
    EXPECT_EQ (pixel (image, 150, 104).getAlpha(), 0) << "2 px wide";
}

TEST_F (OverlayFixture, DropGhostsAreLaidOutInColumnsAroundThePointer)
{
    overlay->dropPreview = juce::Point<float> (0.5f, 0.5f);
    // Two columns and two rows would hold four ghosts, so five take a third column. Centres lie
    // 0.18 apart about the pointer: 0.5 - 0.18 = 0.32, or 256 px, across, and 0.5 - 0.09 = 0.41,
    // or 328 px, down. The second row fills from the left and leaves its last place empty.
    overlay->dropPreviewCount = 5;
    juce::Image image (juce::Image::ARGB, 800, 800, true);

    {
        juce::Graphics g (image);
        overlay->paintOverChildren (g);
    }

    // Three columns, two rows: ghost centres at x 0.32, 0.5, 0.68 and y 0.41, 0.59.
    for (const auto& centre : {juce::Point<int> (256, 328), juce::Point<int> (400, 328), juce::Point<int> (544, 328),
                               juce::Point<int> (256, 472), juce::Point<int> (400, 472)})
        EXPECT_EQ (pixel (image, centre.x, centre.y).getAlpha(), 0x2E) << centre.toString();

    EXPECT_EQ (pixel (image, 544, 472).getAlpha(), 0) << "no sixth ghost";
}
} // namespace
