// The main layer's zoom bar on the map and the AUTO button in the inspector's header.

#include "plugin/editor/main/MainLayer.h"

#include "ui_toolkit/layout/Layout.h"

// Places the zoom bar 12 pixels from the bottom-right corner: in an 800 by 600 field it starts at
// 624, 556 and ends at 788, 588.
void MainLayer::buildZoomAndAutoSelect()
{
    touchField.addAndMakeVisible (zoomWidget);
    zoomWidget.setBounds (touchField.getWidth() - 176, touchField.getHeight() - 44, 164, 32);
    zoomWidget.setAlwaysOnTop (true);
    zoomWidgetShadow = std::make_unique<klom::playfield_tools::ShadowUnder> (zoomWidget);
    zoomWidgetShadow->update();

    klomui::place (inspector.headerRow, autoSelectButton)
        .width (klomui::Size::natural())
        .height (klomui::Size::fixed (22));
    autoSelectButton.watchedArea = &inspector;
    // The desktop keeps a bare pointer, so the listener must be removed before the button is
    // destroyed.
    juce::Desktop::getInstance().addGlobalMouseListener (&autoSelectButton.presses);

    autoSelectButton.onAutoSelect = [this] (int widgetId) { autoSelectPad (widgetId); };
    inspector.revealPlayed = [this] { return autoSelectButton.isFollowing(); };
}
