#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A drag handle that resizes what its owner names: dragging up raises the
    owner's position. The owner gives it the resize cursor and a tooltip. */
class SplitGrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<int()> getStart;
    std::function<void (int)> onDrag;
    std::function<void()> onDoubleClick;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool dragging = false;
    int startPosition = 0;
};
