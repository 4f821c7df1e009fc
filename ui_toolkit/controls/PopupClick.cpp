/*
 * Tests the modifiers of a press; the event overload just forwards its own modifiers.
 */
#include "ui_toolkit/controls/PopupClick.h"

namespace klomui
{
bool isPopupClick (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || (mods.isCtrlDown() && mods.isLeftButtonDown());
}

bool isPopupClick (const juce::MouseEvent& event) { return isPopupClick (event.mods); }
} // namespace klomui
