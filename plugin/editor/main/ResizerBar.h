#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The splitter between two panels of the main layer: a resize cursor and a
    thin line while a mouse or pen is over it (a finger only while pressing),
    and its drags reported to the owner, who decides their limits. */
class ResizerBar : public juce::Component
{
public:
    explicit ResizerBar (bool isHorizontal = false);

    /** Called on mouse down. */
    std::function<void()> onDragStart;
    /** Called on every drag with the distance from the press along the drag
        axis, rounded to the nearest pixel. */
    std::function<void (int)> onDrag;
    /** False: a vertical bar dragged left and right; true: a horizontal one
        dragged up and down. */
    bool horizontal = false;

    /** Whether some pointer is over the bar the way that shows its line. */
    bool showsLine() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ResizerBar)
};
