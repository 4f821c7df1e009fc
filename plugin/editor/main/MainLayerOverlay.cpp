// The main layer's connections of the edit overlay: what it leaves to the map
// controls above it, the edit toggle drops use, and the instance focus.

#include "plugin/editor/main/MainLayer.h"

void MainLayer::connectEditOverlay()
{
    // The floating map controls keep their own clicks, and the overlay paints
    // nothing under the panels that float over the map.
    editOverlay.isPointExcluded = [this] (juce::Point<int> point)
    {
        for (juce::Component* control : std::initializer_list<juce::Component*>{
                 &modeSwitch, &mapSizeButton, &zoomWidget, &instanceTabs, &gesturePictoButton, &timeOfDayDial})
            if (control->isVisible() && control->getBounds().contains (point))
                return true;

        return false;
    };

    editOverlay.excludedAreas = [this]
    {
        juce::RectangleList<int> areas;

        for (juce::Component* panel :
             std::initializer_list<juce::Component*>{&groupBackdrop, &zoomWidget, &instanceTabs})
            if (panel->isVisible())
                areas.add (panel->getBounds());

        return areas;
    };

    editOverlay.enterEditMode = [this] { modeSwitch.enterEdit(); };
    editOverlay.isEditToggleOn = [this] { return modeSwitch.isLatched(); };
    editOverlay.leaveEditMode = [this] { modeSwitch.leaveEdit(); };

    editOverlay.onForeignPadPressed = [this] (int pluginId, juce::Uuid peer) { focusInstance (pluginId, peer); };
    editOverlay.onOwnAreaPressed = [this] { clearInstanceFocus(); };
}
