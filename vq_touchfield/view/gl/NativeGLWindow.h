#pragma once

#include <cstdint>
#include <functional>

namespace juce
{
class Component;
}

namespace vq_touchfield::gl
{
/** The window system's own window a GL context draws into (on X11 the child
    window the framework makes over the view), so that it can be taken off the
    screen at once while its context waits to be taken off the render thread. */
struct NativeGLWindow
{
    void* display = nullptr;
    std::uintptr_t window = 0;

    bool isKnown() const noexcept { return display != nullptr && window != 0; }
};

/** Render thread: the window of the context current on this thread (none
    where the platform has no such window). */
NativeGLWindow currentNativeGLWindow();

/** Message thread: shows or hides the window at once; nothing for an unknown one. */
void showNativeGLWindow (const NativeGLWindow& window, bool shown);

/** Whether the window is on the screen (mapped); false for an unknown one. */
bool isNativeGLWindowShown (const NativeGLWindow& window);

/** Message thread: runs `attach` and returns the window it made in the
    component's top-level window (none when it made none). */
NativeGLWindow windowMadeBy (juce::Component& component, const std::function<void()>& attach);
} // namespace vq_touchfield::gl
