/*
 * Asks the X server whether a program owns the tray selection of the default screen,
 * `_NET_SYSTEM_TRAY_S0` for screen 0, over a connection opened for this one question.
 */
#include "bridge/shell/SystemTray.h"

#include <X11/Xlib.h>

#include <string>

namespace SystemTray
{

bool isAvailable (const char* displayName)
{
    Display* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    const Atom atom = XInternAtom (display, selection.c_str(), False);
    const bool owned = atom != None && XGetSelectionOwner (display, atom) != None;

    XCloseDisplay (display);
    return owned;
}

} // namespace SystemTray
