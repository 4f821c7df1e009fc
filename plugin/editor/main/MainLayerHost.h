#pragma once

#include "ui_toolkit/windows/Theme.h"
#include "ui_toolkit/windows/TooltipDisplay.h"
#include "ui_toolkit/windows/WindowManager.h"

/** What the main layer asks of the editor that holds it: the tooltip strip and
    theme they share, the fill-screen state, and the rooms the editor lays over
    the main layer. The editor implements it, so that the main layer, which
    sits below the editor, never names the editor's class. Message thread. */
class MainLayerHost
{
public:
    virtual ~MainLayerHost() = default;

    virtual TooltipDisplay& getTooltipDisplay() = 0;
    virtual look::Theme getTheme() = 0;
    /** The floating windows the editor shows, one at a time. */
    virtual WindowManager& getWindowManager() = 0;

    /** Whether the editor's window covers the user area of its display. */
    virtual bool windowFillsScreen() const = 0;
    /** The fill-screen button's action. */
    virtual void toggleFillScreen() = 0;

    /** Opens the preset room over the editor on the preset in use. */
    virtual void openPresetRoom() = 0;
    /** Shows the settings room's page: 0 keeps the unfolded section, 2 unfolds UPDATES. */
    virtual void showSettings (int section) = 0;
    /** Shows the settings room's help page on the first chapter whose tour is not done. */
    virtual void showHelp() = 0;
    /** Brings the settings room's session-rooms text up to date while the room shows. */
    virtual void refreshSettingsSessionText() = 0;
};
