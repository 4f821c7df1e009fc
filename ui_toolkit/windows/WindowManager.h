#pragma once

#include "ui_toolkit/windows/Window.h"

#include <functional>
#include <memory>

/** The editor's one manager of in-editor windows: at most one window open over
    the host, a dimming blocker behind it, and Escape taken at the top of the
    editor's component tree to close it. */
class WindowManager : public juce::KeyListener, public juce::ComponentListener
{
public:
    /** The veil behind an open window; a click on it changes nothing. */
    class ModalBlocker : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    explicit WindowManager (juce::Component& host);
    ~WindowManager() override;

    /** Must always hold a callable; the manager calls them unconditionally. */
    std::function<void()> onOpen = [] {};
    std::function<void()> onClose = [] {};
    std::unique_ptr<Window> current;
    juce::Component& host;
    ModalBlocker blocker;
    bool isOpen = false;

    /** Shows the window over the host; an open one is replaced silently. */
    void open (std::unique_ptr<Window> window);
    /** Removes the blocker, destroys the open window and calls onClose, also
        when no window is open. */
    void close();

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    void stopListeningForKeys();

    JUCE_DECLARE_NON_COPYABLE (WindowManager)
};
