// The main layer's connections of the viewport overlay: it leaves the floating
// map controls their clicks and paints nothing under the floating panels, just
// as the edit overlay does; a click on a frame selects that device's row, and
// frames show only while the map is unlocked.

#include "plugin/editor/main/MainLayer.h"

void MainLayer::connectViewportOverlay()
{
    viewportOverlay.isPointCovered = [this] (juce::Point<int> point)
    { return editOverlay.isPointExcluded && editOverlay.isPointExcluded (point); };

    viewportOverlay.getCoveredAreas = [this]
    {
        auto areas = editOverlay.excludedAreas ? editOverlay.excludedAreas() : juce::RectangleList<int>();
        const auto box = editOverlay.gridBox.getBounds();

        if (editOverlay.gridBox.isVisible() && box.getWidth() > 0 && box.getHeight() > 0)
            areas.add (box);

        return areas;
    };

    viewportOverlay.onDeviceSelected = [this] (juce::Uuid uuid) { devicesPanel.select (uuid); };
    viewportOverlay.isMapUnlocked = [this] { return editOverlay.editMode == 1; };
}
