#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace klomui
{
/** The vertical scroll area of side panels, lists and pages: its content always
    takes the viewport's width (less the scrollbar when one is needed) and the
    height it needs at that width, so it wraps for the width and scrolls only
    vertically. */
class Scroller : public juce::Viewport
{
public:
    Scroller();
    ~Scroller() override;

    /** When set, the content's height for a content width, instead of measuring it. */
    std::function<int (int)> heightForWidth;
    /** The content is never shorter than the viewport. */
    bool fillViewportHeight = true;
    /** Always leave the scrollbar's width free, whether or not the content scrolls. */
    bool reserveScrollbarWidth = false;

    /** Sizes and lays out the viewed component; nothing without one. Screens
        call it after their content changed. */
    void fitContent();

    void resized() override;

    static constexpr int scrollbarThickness = 8;

private:
    int contentHeightFor (juce::Component& content, int width);
};
} // namespace klomui
