#pragma once

namespace platform
{
/** Whether the keyboard's Caps Lock indicator is lit: XKB's indicator named
    "Caps Lock", or the locked Lock modifier where the keymap names no such
    indicator. Off without a display. The state lives in the X server, not in
    key events, so it is right even when the keys went to another window.
    The connection is opened on the first call and kept. Message thread. */
bool capsLockOn();

/** The same, read through a connection of its own to the named display (a
    null name is the DISPLAY variable's); off when it cannot be opened. */
bool capsLockOnDisplay (const char* displayName);
} // namespace platform
