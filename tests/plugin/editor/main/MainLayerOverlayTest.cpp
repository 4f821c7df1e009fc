/*
 * The tests open a real editor and check how the main layer and its edit overlay share the map
 * area. The layer gives the overlay two callbacks, one that says whether a point belongs to a
 * floating control and one that lists the areas to keep clear. Both answer from the controls'
 * present visibility and bounds, so the tests change those and ask again. The mode switch then
 * turns edit mode on and off, which shows and hides the grid box with its shadow.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"

/* What the main layer leaves to the floating map controls, and the grid box
   the overlay shows in edit mode. */

namespace
{
// Adds nothing to the base; it gives these tests a suite name of their own.
struct MainLayerOverlayFixture : klom_test::InstanceEditorFixture
{
};
} // namespace

TEST_F (MainLayerOverlayFixture, FloatingControlsKeepTheirClicksAndPanelsAreNotPaintedOver)
{
    auto& main = editor->mainLayer;
    auto& overlay = main.editOverlay;
    // Calling an empty std::function throws, so the test stops here if a callback is unset.
    ASSERT_TRUE (overlay.isPointExcluded != nullptr);
    ASSERT_TRUE (overlay.excludedAreas != nullptr);

    // A known place that holds the point (30, 30) used below. Hidden at first, to show that
    // visibility decides.
    main.instanceTabs.setBounds (20, 20, 120, 24);
    main.instanceTabs.setVisible (false);

    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &main.modeSwitch, &main.mapSizeButton, &main.zoomWidget, &main.gesturePictoButton, &main.timeOfDayDial})
    {
        ASSERT_TRUE (control->isVisible());
        // The bounds go to the overlay unconverted, which holds only while the controls' parent
        // and the overlay share an origin.
        const auto r = control->getBounds();
        EXPECT_TRUE (overlay.isPointExcluded (r.getTopLeft()));
        EXPECT_TRUE (overlay.isPointExcluded (r.getCentre()));
        // The right and bottom edges are outside.
        EXPECT_FALSE (overlay.isPointExcluded (r.getBottomRight()));
        // A false hitTest makes JUCE look further for a component at this point, so the control
        // gets the click.
        EXPECT_FALSE (overlay.hitTest (r.getCentreX(), r.getCentreY()));
    }

    // Hidden controls leave the point to the overlay.
    EXPECT_FALSE (overlay.isPointExcluded ({30, 30}));
    main.instanceTabs.setVisible (true);
    EXPECT_TRUE (overlay.isPointExcluded ({30, 30}));

    const auto areas = overlay.excludedAreas();
    // RectangleList splits rectangles that overlap, so the count is compared with a list built
    // from the same bounds and not with 3.
    juce::RectangleList<int> expected;
    expected.add (main.groupBackdrop.getBounds());
    expected.add (main.zoomWidget.getBounds());
    expected.add (main.instanceTabs.getBounds());
    ASSERT_TRUE (main.groupBackdrop.isVisible());
    ASSERT_TRUE (main.zoomWidget.isVisible());
    EXPECT_EQ (areas.getNumRectangles(), expected.getNumRectangles());
    EXPECT_TRUE (areas.containsRectangle (main.groupBackdrop.getBounds()));
    EXPECT_TRUE (areas.containsRectangle (main.zoomWidget.getBounds()));
    EXPECT_TRUE (areas.containsRectangle (main.instanceTabs.getBounds()));

    main.instanceTabs.setVisible (false);
    EXPECT_FALSE (overlay.excludedAreas().containsPoint ({30, 30}));
}

TEST_F (MainLayerOverlayFixture, TheGridBoxAndItsShadowShowInEditModeOnly)
{
    auto& overlay = editor->mainLayer.editOverlay;
    ASSERT_GT (overlay.getHeight(), 44);
    // The box sits at the bottom left with a margin of 12 on both sides: 44 is its height of 32
    // plus 12.
    EXPECT_EQ (overlay.gridBox.getBounds(), juce::Rectangle<int> (12, overlay.getHeight() - 44, 134, 32));
    ASSERT_NE (overlay.gridBoxShadow, nullptr);
    EXPECT_EQ (overlay.gridBoxShadow->getParentComponent(), &overlay);

    EXPECT_FALSE (overlay.gridBox.isVisible());
    EXPECT_FALSE (overlay.gridBoxShadow->isVisible());

    editor->mainLayer.modeSwitch.enterEdit();
    EXPECT_EQ (overlay.editMode, 1);
    EXPECT_TRUE (overlay.gridBox.isVisible());
    EXPECT_TRUE (overlay.gridBoxShadow->isVisible());
    // The shadow surrounds the box by 24 on each side, so it has to be laid out again whenever the
    // box moves.
    EXPECT_EQ (overlay.gridBoxShadow->getBounds(), overlay.gridBox.getBounds().expanded (24));

    // The box takes its own clicks in edit mode.
    const auto inBox = overlay.gridBox.getBounds().getCentre();
    // getComponentAt goes through hitTest, so this also shows that the overlay claims the point
    // for its child.
    EXPECT_EQ (overlay.getComponentAt (inBox), &overlay.gridBox);

    editor->mainLayer.modeSwitch.leaveEdit();
    EXPECT_EQ (overlay.editMode, 0);
    EXPECT_FALSE (overlay.gridBox.isVisible());
    EXPECT_FALSE (overlay.gridBoxShadow->isVisible());
}
