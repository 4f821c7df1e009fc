#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The square tile that stands for one sound, pad, sample or device: a label,
    an optional picture, a fill, a selection outline, a glow while hovered or
    flashed by its sound, clicks and drags. The owner sets the fields and the
    callbacks and puts the chip in a ChipGrid. Message thread only.

    The toolkit's own `klomui::Clickable::onClick` is the press callback (it
    runs on every press that is not a popup click, as in any clickable); the
    chip's `onClick` runs on a release without a drag. */
class Chip : public klomui::Clickable, public juce::SettableTooltipClient
{
public:
    Chip();

    std::function<bool()> isSelected;
    std::function<bool()> isPlaceholder;
    /** The background; tone 4 when empty. */
    std::function<juce::Colour()> fillColour;
    /** When set, the only part that takes the mouse and glows. */
    std::function<juce::Rectangle<int>()> hitArea;
    /** A picture inside the chip; the label then moves to the top left. */
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintContent;
    /** A press that is not a popup click. */
    std::function<void()> onPress;
    /** The end of that press: the release without a drag, or the start of a drag. */
    std::function<void()> onPressEnd;
    /** A release without a drag. */
    std::function<void()> onClick;
    /** When set the chip can be dragged; the drag's description. */
    std::function<juce::var()> dragDescription;
    std::function<void()> onDragStart;

    juce::String label;
    /** The glow's and the selection outline's colour. */
    juce::Colour accent{juce::Colours::transparentBlack};
    /** The last play flash on the high-resolution millisecond counter; 0: none. */
    double flashStart = 0.0;
    /** A drag of this chip started during the current press. */
    bool dragging = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    /** The glow's alpha byte at a time: the larger of the fading flash and the hover, at half strength. */
    juce::uint8 glowAlpha (double now, bool hovered) const;

    static constexpr double flashMs = 300.0;
    static constexpr int dragThreshold = 7;

private:
    void paintChip (juce::Graphics& g, juce::Rectangle<int> b);
};
