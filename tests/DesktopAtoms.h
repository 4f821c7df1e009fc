#pragma once

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace vq_test
{
/** Makes the window-manager atoms exist on the X server. JUCE only looks them
    up (it never creates them) when it first opens the display, and a bare
    virtual server without a window manager has none: a window put on the
    desktop would then carry a property named by atom 0, which the server
    refuses and Xlib's default handler turns into an exit. Called before JUCE
    opens the display, from a static initialiser of a suite's
    DesktopAtomsFixture.cpp (kept apart: Xlib's macros clash with GoogleTest's
    names). */
inline bool makeWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (const auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"})
        XInternAtom (display, name, False);

    // Left open for the life of the process: a server whose last client leaves
    // resets and forgets every atom it made.
    return true;
}
} // namespace vq_test
