#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vq_touchfield
{
class TouchField;
}

/** The floating bar at the map's bottom right: a knob that pans the map while
    it is dragged, zoom out, the zoom percentage (a click fits the whole map),
    zoom in and a fit button. Zoom steps by 1.25 between 25 % (a view four maps
    wide) and 800 % (an eighth of the map). A knob drag hides the pointer and,
    near a screen edge, puts it back where it was pressed so that the drag goes
    on; a system that refuses to move the pointer ends the warping for that
    drag. Its 66 ms timer follows the view's zoom in the label. Message thread. */
class ZoomWidget : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    explicit ZoomWidget (vq_touchfield::TouchField& touchField);
    ~ZoomWidget() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    juce::String getTooltip() override;
    void timerCallback() override;

    /** The zoom of a view width as a whole percentage (100 for a width that is not positive). */
    static int percentOf (float viewWidth);
    /** The label for a percentage: "FIT" at 100, else the number and "%". */
    static juce::String percentText (int percent);

    static constexpr float zoomInFactor = 1.25f;
    static constexpr float zoomOutFactor = 0.8f;
    static constexpr float smallestSide = 0.125f;
    static constexpr float largestSide = 4.0f;

    vq_touchfield::TouchField& touchField;
    int shownPercent = 100;
    juce::Rectangle<int> knobArea, zoomOutArea, percentArea, zoomInArea, fitArea;
    bool dragging = false;
    /** The field's map view when the knob drag began (map units). */
    juce::Rectangle<float> dragStartView;
    /** Map units across the field's width when the drag began. */
    float mapUnitsAcross = 1.0f;
    juce::Point<float> pressScreenPos, dragOffset, lastScreenPos, warpScreenPos;
    bool justWarped = false;
    bool warpEnabled = true;

    /** Moves the pointer to a screen point: the desktop's, unless replaced. */
    std::function<void (juce::Point<float>)> warpPointer;

    /** The percent label as the last paint wrote it. */
    juce::String paintedPercentText;

private:
    /** Zooms about the view's centre: the side is divided by the factor. */
    void zoomBy (float factor);
    /** Shows the view on the field, its widgets laid out again, and repaints. */
    void showView (juce::Rectangle<float> view);
    /** The point under the pointer, or a point outside the widget. */
    juce::Point<int> pointerPosition() const;
    void paintKnobGlyph (juce::Graphics& g, juce::Point<float> centre) const;

    JUCE_DECLARE_NON_COPYABLE (ZoomWidget)
};
