#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <functional>

namespace klomui
{
/** The toolkit's basic container: lays out its placed children whenever its
    size changes, paints through an optional painter and measures through an
    optional measurer. It becomes a layout frame only through `column` or its
    "klomui.frame" property. */
class Frame : public juce::Component, public Measurable
{
public:
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter;
    std::function<juce::Point<int> (SizeHint)> measurer;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Point<int> getNaturalSize (SizeHint hint) override;
};

/** A frame that forwards clicks: Ctrl- or right-clicks to `onPopupClick` when it
    is set, every other press (or those, without it) to `onClick`. The first
    press of a double click is a click as well. */
class Clickable : public Frame
{
public:
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    std::function<void()> onPopupClick;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
};
} // namespace klomui
