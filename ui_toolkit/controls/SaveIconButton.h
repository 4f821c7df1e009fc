#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The save button: its icon carries a dot while there are unsaved changes, and
    after a save it shows a tick for 1200 ms. */
class SaveIconButton : public juce::TextButton, private juce::Timer
{
public:
    bool dirty = false;
    bool justSaved = false;

    /** Shows the tick; owners call it after a save succeeded. */
    void showSaved();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void timerCallback() override;

    bool isTickTimerRunning() const { return isTimerRunning(); }

    static constexpr double tickMs = 1200.0;

private:
    double savedAtMs = 0.0;
};
