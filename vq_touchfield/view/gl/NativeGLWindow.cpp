#include "vq_touchfield/view/gl/NativeGLWindow.h"

#if !VQ_BRIDGE_BUILD && defined(__linux__)

// Xlib's macros (None, Bool, Status …) stay in this file.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace vq_touchfield::gl
{
NativeGLWindow currentNativeGLWindow()
{
    return {glXGetCurrentDisplay(), (std::uintptr_t)glXGetCurrentDrawable()};
}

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

    XFlush (display);
    XUnlockDisplay (display);
}
} // namespace vq_touchfield::gl

#else

namespace vq_touchfield::gl
{
NativeGLWindow currentNativeGLWindow() { return {}; }

void showNativeGLWindow (const NativeGLWindow&, bool) {}
} // namespace vq_touchfield::gl

#endif
