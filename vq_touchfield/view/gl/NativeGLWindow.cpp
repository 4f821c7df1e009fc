/*
 * Finds the X11 window that a GL context draws into, and maps, unmaps or queries it. On Linux
 * outside the bridge build, a window comes either from the context current on the calling thread
 * or from comparing a top-level window's children before and after an attach. The resulting
 * display and id pair is then handed to the show and query functions, which do nothing without
 * both halves. In other builds the functions report no window, but the attach callback still runs.
 */
#include "vq_touchfield/view/gl/NativeGLWindow.h"

#if !VQ_BRIDGE_BUILD && defined(__linux__)

#include <juce_gui_basics/juce_gui_basics.h>

// Xlib's macros (None, Bool, Status …) stay in this file.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace vq_touchfield::gl
{
NativeGLWindow currentNativeGLWindow() { return {glXGetCurrentDisplay(), (std::uintptr_t)glXGetCurrentDrawable()}; }

void showNativeGLWindow (const NativeGLWindow& window, bool shown)
{
    if (!window.isKnown())
        return;

    // The framework's display connection, locked as the framework locks it.
    auto* display = static_cast<Display*> (window.display);
    XLockDisplay (display);

    if (shown)
        XMapWindow (display, (Window)window.window);
    else
        XUnmapWindow (display, (Window)window.window);

    // Xlib only queues the request; without the flush the change could wait in the buffer until
    // some later call sends it.
    XFlush (display);
    XUnlockDisplay (display);
}

bool isNativeGLWindowShown (const NativeGLWindow& window)
{
    if (!window.isKnown())
        return false;

    auto* display = static_cast<Display*> (window.display);
    XWindowAttributes attributes{};
    XLockDisplay (display);
    const auto known = XGetWindowAttributes (display, (Window)window.window, &attributes) != 0;
    XUnlockDisplay (display);
    // IsViewable also needs every ancestor to be mapped, so a mapped window under an unmapped
    // parent gives false.
    return known && attributes.map_state == IsViewable;
}

namespace
{
    std::vector<Window> childrenOf (Display* display, Window parent)
    {
        Window root = 0, parentOfParent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> list;

        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0 && children != nullptr)
        {
            // The array belongs to Xlib, so the ids are copied out before XFree.
            list.assign (children, children + count);
            XFree (children);
        }

        return list;
    }

    /** A connection of our own for finding the framework's windows: their ids
        are the server's, whichever connection asks. Opened once, kept. */
    Display* queryDisplay()
    {
        static Display* const display = XOpenDisplay (nullptr);
        return display;
    }
} // namespace

NativeGLWindow windowMadeBy (juce::Component& component, const std::function<void()>& attach)
{
    auto* display = queryDisplay();
    auto* peer = component.getPeer();

    if (display == nullptr || peer == nullptr)
    {
        // The attach has to happen even when its window cannot be looked for; only the result is
        // empty.
        attach();
        return {};
    }

    const auto parent = (Window)(std::uintptr_t)peer->getNativeHandle();
    XLockDisplay (display);
    const auto before = childrenOf (display, parent);
    XUnlockDisplay (display);

    // Runs between the two child lists and with the display unlocked, so the callback never
    // executes under this lock.
    attach();

    XLockDisplay (display);
    const auto after = childrenOf (display, parent);
    XUnlockDisplay (display);

    // The first id missing from the earlier list is the new window: {5, 7} before and {5, 7, 9}
    // after gives 9. It is returned with the query connection, which the show and query functions
    // will then use.
    for (const auto window : after)
        if (std::find (before.begin(), before.end(), window) == before.end())
            return {display, (std::uintptr_t)window};

    return {};
}
} // namespace vq_touchfield::gl

#else

namespace vq_touchfield::gl
{
NativeGLWindow currentNativeGLWindow() { return {}; }

void showNativeGLWindow (const NativeGLWindow&, bool) {}

bool isNativeGLWindowShown (const NativeGLWindow&) { return false; }

NativeGLWindow windowMadeBy (juce::Component&, const std::function<void()>& attach)
{
    attach();
    return {};
}
} // namespace vq_touchfield::gl

#endif
