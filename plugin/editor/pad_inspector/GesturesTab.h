#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The gestures of one pad: a picture of the pad whose parts light up when a
    gesture is played. For now it holds the pad, the flash times and the
    picture; the tab's editing controls come with the pad tabs. Message thread. */
class GesturesTab : public juce::Component, private juce::Timer
{
public:
    GesturesTab();
    ~GesturesTab() override;

    /** Shows the pad (an invalid tree for none). */
    void setPad (const juce::ValueTree& padToShow);

    /** Lights a gesture of the pad with that widget id when the tab shows it:
        gestures 1 to 8 have their own slot, 0 and any other number use slot 0. */
    void flashGesture (int widgetId, int gesture);

    void resized() override;

    /** How long a flash stays lit. */
    static constexpr double flashMs = 400.0;

    juce::ValueTree pad;
    /** Start of each gesture's last flash, in high-resolution milliseconds (0: never). */
    std::array<double, 9> flashTimes{};
    /** The pad drawn with its lit gestures. */
    juce::Component padPicture;

    using juce::Timer::isTimerRunning;

private:
    void timerCallback() override;
};
