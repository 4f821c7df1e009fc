#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <functional>
#include <vector>

namespace klom::ux
{
/** A row of captions in a dark rounded bar, one of them selected. Segments are
    as wide as their captions, in proportion when the bar is wider or narrower.
    The selection belongs to the owner: a press only asks through onSelect. */
class SegmentBar : public klomui::Frame, public juce::SettableTooltipClient
{
public:
    SegmentBar();

    juce::StringArray captions;
    int selected = 0;
    std::function<void (int)> onSelect;
    /** Optional: a segment for which it answers false is drawn dimmed. */
    std::function<bool (int)> isEnabledAt;
    /** Fill the selected segment solid instead of raising it. */
    bool solid = false;
    bool outlined = false;
    int hovered = -1;

    /** The natural width of segment i: its caption plus 16 px. */
    int segmentWidth (int index);
    /** Where segment i lies in the bar. */
    juce::Rectangle<float> segmentRange (int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    const std::vector<int>& naturalWidths();
    int segmentAt (juce::Point<float> position);
    void paintBar (juce::Graphics& g, juce::Rectangle<int> area);

    juce::StringArray measuredCaptions;
    std::vector<int> measuredWidths;
};
} // namespace klom::ux
