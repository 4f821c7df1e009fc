#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klomui
{
/** A button that draws a named icon (or the die face) over the look-and-feel's
    button background, in the colour of its "klomui.role"; it can spin once
    after a click. */
class IconButton : public juce::Button, private juce::Timer
{
public:
    IconButton();

    juce::String iconName;
    float iconSize = 16.0f;
    bool drawsDie = false;

    /** Time source milliseconds at the start of a spin; 0 while idle. */
    double spinStartMs = 0.0;

    /** Turns the icon once, easing out over 520 ms; a spin during a spin starts over. */
    void spin();

    /** The rotation of the icon now, in radians: 0 while idle or once a spin is over. */
    float spinAngle() const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void timerCallback() override;

    bool isSpinTimerRunning() const { return isTimerRunning(); }

    static constexpr double spinMs = 520.0;

protected:
    /** The colour the icon is drawn in, from the role, pointer, toggle and enablement. */
    juce::Colour iconColour (bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) const;
    juce::Rectangle<float> iconArea() const;
};
} // namespace klomui

/** The icon button that can ask for attention with a lit card and a dot. */
class HelpButton : public klomui::IconButton
{
public:
    bool attention = false;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
