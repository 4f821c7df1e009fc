// The main layer's connections of the edit overlay: what it leaves to the map
// controls above it, the edit toggle drops use, and the instance focus.

#include "plugin/editor/main/MainLayer.h"

void MainLayer::connectEditOverlay()
{
    editOverlay.isPointExcluded = [this] (juce::Point<int> point)
    {
        for (juce::Component* control : {static_cast<juce::Component*> (&modeSwitch)})
            if (control->isVisible() && control->getBounds().contains (point))
                return true;

        return false;
    };

    editOverlay.enterEditMode = [this] { modeSwitch.enterEdit(); };
    editOverlay.isEditToggleOn = [this] { return modeSwitch.isLatched(); };
    editOverlay.leaveEditMode = [this] { modeSwitch.leaveEdit(); };

    editOverlay.onForeignPadPressed = [this] (int, juce::Uuid peer) { focusedInstance = peer; };
    editOverlay.onOwnAreaPressed = [this] { focusedInstance = juce::Uuid::null(); };
}
