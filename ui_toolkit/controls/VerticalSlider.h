#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace klom::ux
{
/** A compact vertical fader. Dragging keeps the value's offset from whole
    numbers (a fader at 3.25 moves 4.25, 5.25 ...); Shift drags finely at 0.01
    per pixel; a double-click resets to the default; the wheel steps. */
class VerticalSlider : public juce::Component
{
public:
    std::function<void (float)> onChange;
    std::function<void()> onChangeEnd;
    std::function<juce::Colour()> fillColour;

    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float step = 1.0f;
    float value = 0.0f;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    float valueAt (float y) const;
    float onGrid (float v, float gridStep) const;
    float clamped (float v) const;
    float yOf (float v) const;
    void setValue (float newValue);

    bool fineDrag = false;
    float offGrid = 0.0f;
    int fineStartY = 0;
    float fineStartValue = 0.0f;
    bool dragging = false;
};
} // namespace klom::ux
