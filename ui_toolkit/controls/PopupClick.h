#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klomui
{
/** Whether a press asks for a popup menu: the right button, or Ctrl with the
    left button. The framework counts only the right button on this platform,
    while our menus also open for Ctrl-clicks as they do elsewhere. */
bool isPopupClick (const juce::ModifierKeys& mods);
bool isPopupClick (const juce::MouseEvent& event);
} // namespace klomui
