#include "plugin/editor/playfield/ViewportOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"
#include "plugin/processor/peer/BarePeer.h"

/* Device frames over the playfield: where a device without a stored frame is
   shown, how a drag moves and resizes the selected frame in the session map,
   and when the overlay takes the mouse at all. The field shows the whole map
   on 800 x 800 pixels: map unit 1 is 800 pixels. */

namespace viewport_overlay_test
{
namespace TF = vq_touchfield::IDs;
using Device = ViewportOverlay::Device;

void setPads (PluginProcessor& instance, std::initializer_list<juce::Rectangle<float>> pads)
{
    instance.getSessionMap().removeAllChildren (nullptr);
    auto plugin = klom_test::ownPlugin (instance);

    for (const auto& r : pads)
        plugin.appendChild (
            juce::ValueTree (
                TF::PAD,
                {{TF::x, r.getX()}, {TF::y, r.getY()}, {TF::width, r.getWidth()}, {TF::height, r.getHeight()}}),
            nullptr);
}

void expectRect (juce::Rectangle<float> r, float x, float y, float w, float h, float tolerance = 1e-5f)
{
    EXPECT_NEAR (r.getX(), x, tolerance);
    EXPECT_NEAR (r.getY(), y, tolerance);
    EXPECT_NEAR (r.getWidth(), w, tolerance);
    EXPECT_NEAR (r.getHeight(), h, tolerance);
}

juce::Rectangle<float> storedFrame (const juce::ValueTree& node)
{
    return {(float)node[TF::x], (float)node[TF::y], (float)node[TF::width], (float)node[TF::height]};
}

/** A device of the room as the processor lists it, by its Uuid alone. */
PluginProcessor::DeviceInfo deviceInfo (const juce::Uuid& uuid)
{
    PluginProcessor::DeviceInfo info;
    info.uuid = uuid;
    return info;
}

/** True when the value is a whole number of thousandths, as stored. */
bool inThousandths (const juce::var& value)
{
    const auto scaled = (double)value * 1000.0;
    return std::abs (scaled - std::round (scaled)) < 1e-3;
}

struct ViewportOverlayFixture : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<ViewportOverlay> (*instance, *field);
        holder.addAndMakeVisible (*field);
        holder.addAndMakeVisible (*overlay);
        holder.setBounds (0, 0, 800, 800);
        field->setBounds (0, 0, 800, 800);
        overlay->setBounds (0, 0, 800, 800);
        field->setMapView (1, {0.0f, 0.0f, 1.0f, 1.0f});
        klom::playfield::gridStep = 0.025f;

        overlay->isMapUnlocked = [this] { return unlocked; };
        overlay->onDeviceSelected = [this] (juce::Uuid uuid) { selections.push_back (uuid); };
        overlay->devicesOpen = true;

        // The pads' box (0.2, 0.3) to (0.6, 0.5): a square device's default
        // frame is (0.175, 0.175, 0.45, 0.45), pixels (140, 140) to (500, 500).
        setPads (*instance, {{0.2f, 0.3f, 0.05f, 0.05f}, {0.55f, 0.45f, 0.05f, 0.05f}});
    }

    void TearDown() override
    {
        klom::playfield::gridStep = 0.025f;
        overlay.reset();
        field.reset();
    }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, overlay.get(),
                                 overlay.get(), now, pressAt, now, 1, false);
    }

    void down (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pressAt = {x, y};
        overlay->mouseDown (event ({x, y}, mods));
    }
    void drag (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        overlay->mouseDrag (event ({x, y}, mods));
    }
    void up (float x, float y, juce::ModifierKeys mods = {}) { overlay->mouseUp (event ({x, y}, mods)); }

    /** The pixel of a map point. */
    static juce::Point<float> px (float mapX, float mapY) { return {mapX * 800.0f, mapY * 800.0f}; }

    juce::ValueTree node (const juce::Uuid& uuid) { return overlay->viewportNodeOf (uuid); }

    juce::Image painted()
    {
        juce::Image image (juce::Image::ARGB, 800, 800, true);
        juce::Graphics g (image);
        overlay->paint (g);
        return image;
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::Component holder;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<ViewportOverlay> overlay;
    bool unlocked = true;
    std::vector<juce::Uuid> selections;
    juce::Point<float> pressAt;
    klom::input::FakeInputState keys;
    klom::input::ScopedInputState useKeys{keys};
};
} // namespace viewport_overlay_test

using namespace viewport_overlay_test;

TEST_F (ViewportOverlayFixture, DefaultFramesHoldThePadsWithAGridStepOfMarginInWholeStepsAndTheDevicesAspect)
{
    // The screens are reported by a bridge on the room's network, as a real one would.
    const juce::Uuid wide, tall, unsized, thin, unlisted;
    klom_test::BarePeer bridge;
    ASSERT_TRUE (bridge.meet (*instance));
    bridge.sendTcp (vq_touchfield::ExternalDevicesMessage ({{wide, "Wide", "", 300, 200},
                                                            {tall, "Tall", "", 1000, 2000},
                                                            {unsized, "Unsized", "", 0, 0},
                                                            {thin, "Thin", "", 10, 200}}),
                    instance->getUuid());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->connectedDevices().size() == 4; }, 60000));

    struct Case
    {
        const char* label;
        juce::Uuid device;
        juce::Rectangle<float> pads; // empty: no pad at all
        float step, x, y, w, h;
    };

    const juce::Rectangle<float> box{0.2f, 0.3f, 0.4f, 0.2f};
    const Case cases[] = {
        // Padded 0.45 by 0.25, exactly 18 steps wide: not rounded up further.
        {"wide screen", wide, box, 0.025f, 0.175f, 0.25f, 0.45f, 0.3f},
        {"tall screen", tall, box, 0.025f, 0.175f, -0.05f, 0.45f, 0.9f},
        // No screen size, or not listed by the room: square.
        {"no aspect", unsized, box, 0.025f, 0.175f, 0.175f, 0.45f, 0.45f},
        {"not listed", unlisted, box, 0.025f, 0.175f, 0.175f, 0.45f, 0.45f},
        // Aspect 0.05 is held at 0.1.
        {"thin screen", thin, box, 0.025f, 0.175f, -1.85f, 0.45f, 4.5f},
        // The pads are the taller shape: the height is snapped, the width follows.
        {"tall pads", wide, {0.4f, 0.1f, 0.1f, 0.8f}, 0.025f, -0.1875f, 0.075f, 1.275f, 0.85f},
        // Padded 0.51 wide: 10.2 steps of 0.05 round up to 11.
        {"whole steps", unsized, {0.2f, 0.3f, 0.41f, 0.2f}, 0.05f, 0.13f, 0.125f, 0.55f, 0.55f},
        // The grid off: a step of 0.1 for margin and snapping.
        {"grid off", wide, box, 0.0f, 0.1f, 0.2f, 0.6f, 0.4f},
        // No pads: the whole map with the margin.
        {"no pads", unsized, {}, 0.025f, -0.025f, -0.025f, 1.05f, 1.05f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        klom::playfield::gridStep = c.step;

        if (c.pads.isEmpty())
            setPads (*instance, {});
        else
            setPads (*instance, {{c.pads.getX(), c.pads.getY(), 0.05f, 0.05f},
                                 {c.pads.getRight() - 0.05f, c.pads.getBottom() - 0.05f, 0.05f, 0.05f}});

        expectRect (overlay->frameOf ({c.device, "", true}), c.x, c.y, c.w, c.h);
    }

    // A stored frame is shown where it is stored, missing values as 0, 0, 1, 1.
    instance->updateDeviceViewport (deviceInfo (wide), "Wide", true, {0.3f, 0.4f}, {0.2f, 0.1f});
    expectRect (overlay->frameOf (Device{wide, {}, true}), 0.3f, 0.4f, 0.2f, 0.1f);
    auto stored = node (wide);
    stored.removeProperty (TF::x, nullptr);
    stored.removeProperty (TF::width, nullptr);
    expectRect (overlay->frameOf (Device{wide, {}, true}), 0.0f, 0.4f, 1.0f, 0.1f);
    EXPECT_FALSE (overlay->viewportNodeOf (juce::Uuid::null()).isValid());
}

TEST_F (ViewportOverlayFixture, AClickSelectsAFrameAndOnlyThePressOnTheSelectedOneDragsIt)
{
    const juce::Uuid phone, tablet, front;
    overlay->devices = {{phone, "", true}, {tablet, "Tab", false}, {front, "Front", true}};
    // The tablet and the front device overlap at their stored frames; the phone sits at its default.
    instance->updateDeviceViewport (deviceInfo (tablet), "Tab", false, {0.6f, 0.6f}, {0.3f, 0.3f});
    instance->updateDeviceViewport (deviceInfo (front), "Front", false, {0.7f, 0.7f}, {0.2f, 0.2f});

    // Nothing is selected at first.
    ASSERT_TRUE (overlay->selectedDevice.isNull());
    EXPECT_FALSE (overlay->dragging);
    EXPECT_EQ (overlay->dragMode, 0);

    // A frame without a stored place takes clicks only on a band around its outline.
    down (320.0f, 320.0f);
    up (320.0f, 320.0f);
    EXPECT_TRUE (overlay->selectedDevice.isNull());
    down (143.0f, 320.0f);
    EXPECT_EQ (overlay->selectedDevice, phone);
    EXPECT_FALSE (overlay->dragging);
    up (143.0f, 320.0f);
    EXPECT_FALSE (node (phone).isValid());

    // Overlapping frames: the one later in the list wins; a stored frame is hit anywhere inside.
    down (600.0f, 600.0f);
    EXPECT_EQ (overlay->selectedDevice, front);
    EXPECT_FALSE (overlay->dragging);
    up (600.0f, 600.0f);
    down (500.0f, 500.0f);
    EXPECT_EQ (overlay->selectedDevice, tablet);
    up (500.0f, 500.0f);
    EXPECT_EQ (selections, (std::vector<juce::Uuid>{phone, front, tablet}));

    // The selected frame's handles and body start drags, whatever lies above.
    struct Press
    {
        juce::Point<float> at;
        int mode;
    };

    for (const auto& press : {Press{{480.0f, 480.0f}, 2}, Press{{719.0f, 484.0f}, 3}, Press{{476.0f, 723.0f}, 4},
                              Press{{723.0f, 723.0f}, 5}, Press{{600.0f, 600.0f}, 1}})
    {
        instance->updateDeviceViewport (deviceInfo (tablet), "Tab", false, {0.6f, 0.6f}, {0.3f, 0.3f});
        down (press.at.x, press.at.y);
        EXPECT_TRUE (overlay->dragging);
        EXPECT_EQ (overlay->dragMode, press.mode);
        up (press.at.x, press.at.y, juce::ModifierKeys::altModifier);
        EXPECT_FALSE (overlay->dragging);
        EXPECT_EQ (overlay->dragMode, 0);
    }

    EXPECT_EQ (overlay->selectedDevice, tablet);
    EXPECT_EQ (selections.size(), 3u);

    // The hand shows over the selected frame's body, not on its handles nor elsewhere.
    const auto cursorAt = [this] (float x, float y)
    {
        overlay->mouseMove (event ({x, y}, {}));
        return overlay->getMouseCursor();
    };
    const juce::MouseCursor hand (juce::MouseCursor::DraggingHandCursor), normal (juce::MouseCursor::NormalCursor);
    EXPECT_TRUE (cursorAt (600.0f, 600.0f) == hand);
    EXPECT_TRUE (cursorAt (480.0f, 480.0f) == normal);
    EXPECT_TRUE (cursorAt (300.0f, 300.0f) == normal);
    overlay->devicesOpen = false;
    EXPECT_TRUE (cursorAt (600.0f, 600.0f) == normal);
}

TEST_F (ViewportOverlayFixture, DragsWriteTheFrameLiveAndTheReleaseRoundsToThousandths)
{
    const juce::Uuid phone, named, stored;
    overlay->devices = {{phone, "", true}, {named, "Pixel", true}, {stored, "Renamed", true}};

    // A snapped move: the frame keeps its size and centres on the grid span it covers.
    overlay->selectedDevice = phone;
    down (320.0f, 320.0f);
    drag (320.0f + 10.4f, 320.0f + 5.6f);
    auto frame = node (phone);
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame[TF::name].toString(), "Device");
    EXPECT_FALSE (frame.hasProperty ("auto"));
    expectRect (storedFrame (frame), 0.2f, 0.175f, 0.45f, 0.45f);
    up (320.0f + 10.4f, 320.0f + 5.6f);
    expectRect (storedFrame (frame), 0.2f, 0.175f, 0.45f, 0.45f);

    // With Alt no snapping: live values as dragged, thousandths at the release.
    down (320.0f, 320.0f);
    drag (321.0f, 323.0f, juce::ModifierKeys::altModifier);
    expectRect (storedFrame (frame), 0.20125f, 0.17875f, 0.45f, 0.45f);
    up (321.0f, 323.0f, juce::ModifierKeys::altModifier);
    expectRect (storedFrame (frame), 0.201f, 0.179f, 0.45f, 0.45f);

    for (const auto& key : {TF::x, TF::y, TF::width, TF::height})
        EXPECT_TRUE (inThousandths (frame[key])) << key.toString();

    // Resizes hold the aspect the frame had when the drag began.
    struct Resize
    {
        const char* label;
        juce::Rectangle<float> start;
        juce::Point<float> handle, to; // map units
        bool alt;
        juce::Rectangle<float> live, released;
    };

    const Resize resizes[] = {
        // Bottom-right from the top-left anchor; the wider side wins.
        {"bottom right",
         {0.2f, 0.2f, 0.4f, 0.4f},
         {0.6f, 0.6f},
         {0.8f, 0.5f},
         false,
         {0.2f, 0.2f, 0.6f, 0.6f},
         {0.2f, 0.2f, 0.6f, 0.6f}},
        // Top-right of a 3:2 frame, snapped: y = 0.3 - 0.2333; centred on its grid span at the release.
        {"top right",
         {0.1f, 0.1f, 0.3f, 0.2f},
         {0.4f, 0.1f},
         {0.45f, 0.1f},
         false,
         {0.1f, 0.0666667f, 0.35f, 0.233333f},
         {0.1f, 0.071f, 0.35f, 0.233f}},
        // Past the anchor: the frame flips to the other side.
        {"top left past the anchor",
         {0.2f, 0.2f, 0.2f, 0.2f},
         {0.2f, 0.2f},
         {0.6f, 0.5f},
         false,
         {0.4f, 0.4f, 0.2f, 0.2f},
         {0.4f, 0.4f, 0.2f, 0.2f}},
        // Onto the anchor: no side below 0.02.
        {"smallest",
         {0.2f, 0.2f, 0.2f, 0.1f},
         {0.2f, 0.3f},
         {0.41f, 0.21f},
         true,
         {0.4f, 0.2f, 0.04f, 0.02f},
         {0.4f, 0.2f, 0.04f, 0.02f}},
        // Alt: no snapping, yet thousandths at the release.
        {"alt",
         {0.2f, 0.2f, 0.4f, 0.4f},
         {0.6f, 0.6f},
         {0.70125f, 0.5f},
         true,
         {0.2f, 0.2f, 0.50125f, 0.50125f},
         {0.2f, 0.2f, 0.501f, 0.501f}},
    };

    overlay->selectedDevice = stored;

    for (const auto& r : resizes)
    {
        SCOPED_TRACE (r.label);
        instance->updateDeviceViewport (deviceInfo (stored), "Mine", true, {r.start.getX(), r.start.getY()},
                                        {r.start.getWidth(), r.start.getHeight()});
        const auto mods = r.alt ? juce::ModifierKeys::altModifier : juce::ModifierKeys();
        const auto from = px (r.handle.x, r.handle.y), to = px (r.to.x, r.to.y);
        down (from.x, from.y);
        ASSERT_TRUE (overlay->dragging);
        ASSERT_GE (overlay->dragMode, 2);
        drag (to.x, to.y, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
        expectRect (storedFrame (node (stored)), r.live.getX(), r.live.getY(), r.live.getWidth(), r.live.getHeight());
        up (to.x, to.y, mods);
        expectRect (storedFrame (node (stored)), r.released.getX(), r.released.getY(), r.released.getWidth(),
                    r.released.getHeight());
        // A frame set by hand: no longer automatic, and its stored name stays.
        EXPECT_FALSE (node (stored).hasProperty ("auto"));
        EXPECT_EQ (node (stored)[TF::name].toString(), "Mine");
    }

    // A named device without a frame is stored under its name.
    overlay->selectedDevice = named;
    down (143.0f, 320.0f);
    ASSERT_TRUE (overlay->dragging);
    up (150.0f, 320.0f);
    EXPECT_EQ (node (named)[TF::name].toString(), "Pixel");

    // No selection, no drag: nothing is written.
    overlay->selectedDevice = juce::Uuid::null();
    const auto before = instance->getSessionMap().createCopy();
    down (700.0f, 100.0f);
    drag (720.0f, 120.0f);
    up (720.0f, 120.0f);
    EXPECT_FALSE (overlay->dragging);
    EXPECT_TRUE (instance->getSessionMap().isEquivalentTo (before));
}

TEST_F (ViewportOverlayFixture, TakesTheMouseOnlyWithDevicesOpenOnAnUnlockedMapAndNeverWhilePanning)
{
    overlay->isPointCovered = [] (juce::Point<int> p) { return p.x < 50 && p.y < 50; };

    struct Case
    {
        const char* label;
        bool devicesOpen, unlocked, hooked, space, middle;
        juce::Point<int> at;
        bool hit;
    };

    const Case cases[] = {
        {"open and unlocked", true, true, true, false, false, {400, 400}, true},
        {"covered by a control", true, true, true, false, false, {20, 20}, false},
        {"devices closed", false, true, true, false, false, {400, 400}, false},
        {"map locked", true, false, true, false, false, {400, 400}, false},
        {"no unlock hook", true, true, false, false, false, {400, 400}, false},
        {"space held", true, true, true, true, false, {400, 400}, false},
        {"middle button", true, true, true, false, true, {400, 400}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        overlay->devicesOpen = c.devicesOpen;
        unlocked = c.unlocked;

        if (c.hooked)
            overlay->isMapUnlocked = [this] { return unlocked; };
        else
            overlay->isMapUnlocked = nullptr;

        keys.heldKeys.clearQuick();

        if (c.space)
            keys.heldKeys.add (juce::KeyPress::spaceKey);

        keys.mods = c.middle ? juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier) : juce::ModifierKeys();
        EXPECT_EQ (overlay->hitTest (c.at.x, c.at.y), c.hit);
    }

    // Without the covering hook every point of an open, unlocked map is the overlay's.
    overlay->isPointCovered = nullptr;
    overlay->devicesOpen = true;
    overlay->isMapUnlocked = [] { return true; };
    keys.heldKeys.clearQuick();
    keys.mods = {};
    EXPECT_TRUE (overlay->hitTest (20, 20));
}

TEST_F (ViewportOverlayFixture, PaintsFramesOnlyOnAnUnlockedMapDimmedWhileDevicesAreClosed)
{
    const juce::Uuid phone, offline;
    overlay->devices = {{phone, "Phone", true}, {offline, "Old", false}};
    instance->updateDeviceViewport (deviceInfo (phone), "Phone", false, {0.25f, 0.25f}, {0.5f, 0.5f});
    instance->updateDeviceViewport (deviceInfo (offline), "Old", false, {0.0f, 0.75f}, {0.2f, 0.2f});
    const auto fillAlpha = [this] (juce::Point<int> p) { return (int)painted().getPixelAt (p.x, p.y).getAlpha(); };

    unlocked = false;
    overlay->selectedDevice = phone;
    EXPECT_EQ (fillAlpha ({400, 400}), 0);
    EXPECT_EQ (fillAlpha ({200, 200}), 0);

    unlocked = true;
    // Selected with DEVICES open: fill at 0.07, solid corner handles in the lightest tone.
    EXPECT_NEAR (fillAlpha ({400, 400}), 18, 1);
    const auto handle = painted().getPixelAt (201, 201);
    EXPECT_EQ (handle.getARGB(), klomui::tone (6).getARGB());

    // An offline device stays at 0.35: 0.03 of white is 3 in 255.
    EXPECT_NEAR (fillAlpha ({80, 700}), 3, 1);

    // DEVICES closed: everything at 0.35, no handles.
    overlay->devicesOpen = false;
    EXPECT_NEAR (fillAlpha ({400, 400}), 3, 1);
    EXPECT_LT ((int)painted().getPixelAt (203, 203).getAlpha(), 0x40);

    // Nothing under a panel that floats over the map.
    overlay->getCoveredAreas = [] { return juce::RectangleList<int> (juce::Rectangle<int> (380, 380, 40, 40)); };
    EXPECT_EQ (fillAlpha ({400, 400}), 0);
    EXPECT_NEAR (fillAlpha ({300, 300}), 3, 1);
}

//==============================================================================
namespace viewport_overlay_test
{
struct MainLayerViewportFixture : klom_test::InstanceEditorFixture
{
};
} // namespace viewport_overlay_test

TEST_F (MainLayerViewportFixture, TheMainLayerConnectsTheViewportOverlay)
{
    auto& main = editor->mainLayer;
    auto& viewports = main.viewportOverlay;
    ASSERT_TRUE (viewports.isPointCovered && viewports.getCoveredAreas && viewports.onDeviceSelected &&
                 viewports.isMapUnlocked);

    // The floating controls keep their clicks from this overlay too.
    const auto control = main.modeSwitch.getBounds();
    EXPECT_TRUE (viewports.isPointCovered (control.getCentre()));
    EXPECT_FALSE (viewports.isPointCovered (control.getBottomRight()));

    // Locked map: no frames; unlocked: the overlay's edit mode says so.
    main.editOverlay.setEditMode (false);
    EXPECT_FALSE (viewports.isMapUnlocked());
    auto areas = viewports.getCoveredAreas();
    EXPECT_FALSE (areas.containsRectangle (main.editOverlay.gridBox.getBounds()));
    main.editOverlay.setEditMode (true);
    EXPECT_TRUE (viewports.isMapUnlocked());

    // The edit overlay's panels, then the grid box once it shows.
    areas = viewports.getCoveredAreas();
    EXPECT_TRUE (areas.containsRectangle (main.groupBackdrop.getBounds()));
    const auto box = main.editOverlay.gridBox.getBounds();
    ASSERT_TRUE (main.editOverlay.gridBox.isVisible());
    ASSERT_FALSE (box.isEmpty());
    EXPECT_TRUE (areas.containsRectangle (box));

    // A click on a frame selects the device's row.
    EXPECT_TRUE (main.devicesPanel.selected.isNull());
    const juce::Uuid phone;
    viewports.onDeviceSelected (phone);
    EXPECT_EQ (main.devicesPanel.selected, phone);
    EXPECT_EQ (viewports.selectedDevice, phone);
}
