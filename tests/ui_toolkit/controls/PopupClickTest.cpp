/*
 * Runs a table of modifier combinations through the popup click rule and compares each answer with
 * the expected one. The name of a row is printed when it fails.
 */
#include "ui_toolkit/controls/PopupClick.h"

#include <gtest/gtest.h>

/* What counts as a popup click: the right button, or Ctrl with the left. */

TEST (PopupClick, RightButtonOrCtrlWithTheLeft)
{
    using Mods = juce::ModifierKeys;

    struct Case
    {
        const char* name;
        int flags;
        bool popup;
    };

    // Ctrl counts together with a button: alone it gives false, and with the right button it
    // changes nothing.
    const Case cases[] = {
        {"left", Mods::leftButtonModifier, false},
        {"right", Mods::rightButtonModifier, true},
        {"Ctrl with the left", Mods::leftButtonModifier | Mods::ctrlModifier, true},
        {"Ctrl with the right", Mods::rightButtonModifier | Mods::ctrlModifier, true},
        {"Ctrl alone", Mods::ctrlModifier, false},
        {"Shift with the left", Mods::leftButtonModifier | Mods::shiftModifier, false},
        {"middle", Mods::middleButtonModifier, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (klomui::isPopupClick (Mods (c.flags)), c.popup) << c.name;
}
