#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class EditOverlay;

/** The lock switch at the map's top-right corner: locked, the map is played;
    unlocked, the edit overlay edits it. A click toggles it; turning Caps Lock
    on locks it and off unlocks it; Shift held locks it for as long as it is
    held. Drags and drops unlock it through enterEdit and lock it again through
    leaveEdit. Its 50 ms timer reads Caps Lock and Shift through the playfield's
    input state. Message thread. */
class ModeSwitch : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit ModeSwitch (EditOverlay& overlay);
    ~ModeSwitch() override;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    void timerCallback() override;

    /** Unlocks as if clicked (the effective state follows Shift) and flashes for a second. */
    void enterEdit();
    /** True while unlocked. */
    bool isLatched() const noexcept { return latched; }
    /** Locks again. */
    void leaveEdit();

    std::function<void()> onBoundsChanged;
    juce::Component* companion = nullptr;
    EditOverlay& overlay;
    /** The toggled state: true means unlocked. */
    bool latched = false;
    /** The effective state: latched and Shift not held. */
    bool editing = false;
    bool capsLockSeen = false;
    bool shiftSeen = false;
    /** Milliseconds (klomui::nowMs) until which the switch flashes; 0 for none. */
    double flashUntil = 0.0;

private:
    void applyEditing (bool wanted);

    JUCE_DECLARE_NON_COPYABLE (ModeSwitch)
};
