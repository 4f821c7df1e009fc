/*
 * Checks tray detection against a live X server, with the test itself standing in for the tray.
 */
#include "bridge/shell/SystemTray.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

TEST (SystemTray, IsThereExactlyWhileSomeoneOwnsTheTraySelection)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    EXPECT_FALSE (SystemTray::isAvailable());

    // Play the tray: own the selection for the default screen with a window of our own.
    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    const Atom atom = XInternAtom (display, selection.c_str(), False);
    const Window tray = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (display, atom, tray, CurrentTime);
    // Xlib buffers requests, so the ownership is pushed to the server before the next check asks
    // about it.
    XSync (display, False);
    EXPECT_TRUE (SystemTray::isAvailable());

    // The server clears a selection when its owner window is destroyed.
    XDestroyWindow (display, tray);
    XSync (display, False);
    EXPECT_FALSE (SystemTray::isAvailable());
    XCloseDisplay (display);

    EXPECT_FALSE (SystemTray::isAvailable ("unix:9999"));
}
