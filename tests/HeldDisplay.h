#pragma once

namespace vq_test
{
/** One connection to the X server, opened as the test program starts and held
    until it ends.

    Held, because a bare virtual server resets whenever its last client leaves
    and forgets every atom it made; a program connecting at that moment gets no
    display or dies of SIGPIPE, as Xlib writes its greeting without
    MSG_NOSIGNAL. Opened before JUCE opens the display (from a static
    initialiser in HeldDisplay.cpp), so that it also makes the window-manager
    atoms first: JUCE only looks them up, and a bare server without a window
    manager has none, so a window put on the desktop would carry a property
    named by atom 0, which the server refuses and Xlib's default handler turns
    into an exit ("BadAtom").

    Without DISPLAY it does nothing. Kept free of Xlib's headers: their macros
    clash with GoogleTest's names. */
class HeldDisplay
{
public:
    /** Opens the connection if that has not been done yet; true while one is held. */
    static bool ensureOpen();
};
} // namespace vq_test
