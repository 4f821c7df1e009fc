#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace platform
{
/** The work area the window manager publishes for the current desktop (the
    root window's _NET_WORKAREA), in the framework's logical pixels; nothing
    when none is published or there is no display. Read from the X server on
    every call. Message thread. */
std::optional<juce::Rectangle<int>> publishedWorkArea();

/** The part of a display that windows may cover. The framework reports a
    display's whole area as its user area here, so the published work area
    limits it; without one (or when they do not meet) it is the framework's
    user area. */
juce::Rectangle<int> userAreaOf (const juce::Displays::Display& display);
} // namespace platform
