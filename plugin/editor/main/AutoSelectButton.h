#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;
class EditOverlay;

/** The AUTO toggle of the inspector's header: while it is on, each pad played
    on this instance (from the mouse or any device) is selected on the map, and
    the inspector is asked to show it. It waits while a modal prompt is open
    and while a press that began in the watched area (the inspector) is held,
    so that nothing changes under the user's hand; a play in that time is
    taken once the button is released. It polls the processor's last played
    pad every 16 ms, only while on. Message thread. */
class AutoSelectButton : public juce::TextButton, public juce::Timer
{
public:
    AutoSelectButton (PluginProcessor& processor, EditOverlay& overlay);
    ~AutoSelectButton() override;

    /** Follows the presses of the whole application: registered with the
        desktop as a global mouse listener by the owner. */
    class Presses : public juce::MouseListener
    {
    public:
        explicit Presses (AutoSelectButton& ownerToUse)
            : owner (ownerToUse)
        {
        }

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        AutoSelectButton& owner;
    };

    /** True while on and not held by a press in the watched area. */
    bool isFollowing() const { return getToggleState() && !pressed; }

    /** One poll: what the 16 ms timer runs. */
    void timerCallback() override;

    static constexpr int pollMs = 16;

    /** Called with the widget id of each played pad it moves to. */
    std::function<void (int widgetId)> onAutoSelect;
    PluginProcessor& processor;
    EditOverlay& overlay;
    /** The play count last seen; plays up to it are taken. */
    int seenSerial = 0;
    /** Presses in this component or its children hold the follow. */
    juce::Component* watchedArea = nullptr;
    bool pressed = false;
    Presses presses{*this};

private:
    void startOrStop();
    /** Whether a modal component, or the window's own prompt, is up. */
    bool modalShowing();

    JUCE_DECLARE_NON_COPYABLE (AutoSelectButton)
};
