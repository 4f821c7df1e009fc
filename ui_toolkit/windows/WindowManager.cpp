/*
 * Shows one window at a time over the host and tears it down again. Opening takes ownership,
 * stacks blocker and window, then listens for keys at the top-level component; closing undoes this
 * in reverse before destroying the window.
 */
#include "ui_toolkit/windows/WindowManager.h"

void WindowManager::ModalBlocker::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF141414).withAlpha ((juce::uint8)0xD1));
}

WindowManager::WindowManager (juce::Component& hostToUse)
    : host (hostToUse)
{
    blocker.setVisible (false);
}

WindowManager::~WindowManager()
{
    // The editor's top-level component may outlive the manager: it must not
    // keep calling a listener that is gone.
    stopListeningForKeys();

    if (blocker.getParentComponent() != nullptr)
        blocker.getParentComponent()->removeChildComponent (&blocker);
}

void WindowManager::stopListeningForKeys()
{
    if (auto* top = host.getTopLevelComponent())
        top->removeKeyListener (this);
}

void WindowManager::open (std::unique_ptr<Window> window)
{
    // Destroys any previous window first, without calling onClose.
    current = std::move (window);

    if (current == nullptr)
        return;

    current->manager = this;

    if (current->wantsBlocker())
    {
        // Added before the window, so that it lies beneath it.
        blocker.setVisible (true);
        host.addChildComponent (blocker);
        blocker.setBounds (0, 0, host.getWidth(), host.getHeight());
    }

    host.addAndMakeVisible (*current);

    // JUCE ignores a listener that is already registered, so replacing a window does not deliver
    // keys twice.
    if (auto* top = host.getTopLevelComponent())
        top->addKeyListener (this);

    if (host.isShowing())
        host.grabKeyboardFocus();

    isOpen = true;
    onOpen();
}

void WindowManager::close()
{
    stopListeningForKeys();

    if (blocker.getParentComponent() != nullptr)
        host.removeChildComponent (&blocker);

    // onClose runs once the window is gone but while isOpen is still true.
    current.reset();
    onClose();
    isOpen = false;
}

bool WindowManager::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // The window gets first refusal, so it can keep Escape for itself.
    if (current != nullptr && current->onKeyPressed && current->onKeyPressed (key, originatingComponent))
        return true;

    const auto mods = key.getModifiers();
    const auto anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();

    // Shift+Escape, for example, is passed on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !anyModifier)
    {
        close();
        return true;
    }

    return false;
}
