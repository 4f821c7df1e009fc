/*
 * Keeps the viewed component as wide as the viewport allows and as tall as it needs at that width.
 * Every resize, and every direct call of fitContent, measures the content, sets its size and lays
 * it out again.
 */
#include "ui_toolkit/panels/Scroller.h"

#include "ui_toolkit/layout/Layout.h"

namespace klomui
{
Scroller::Scroller()
    : juce::Viewport (juce::String())
{
    setScrollBarsShown (true, false);
    setScrollBarThickness (scrollbarThickness);
}

Scroller::~Scroller() { heightForWidth = nullptr; }

int Scroller::contentHeightFor (juce::Component& content, int width)
{
    if (heightForWidth)
        return heightForWidth (width);

    return naturalSize (content, {width, -1}).y;
}

void Scroller::fitContent()
{
    auto* content = getViewedComponent();

    if (content == nullptr)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    auto allowance = 0;

    if (isVerticalScrollBarShown())
    {
        // Without a reserved strip the content is first measured at full width and gives up the
        // bar's 8 px only when it overflows: 200 wide becomes 192.
        if (reserveScrollbarWidth)
            allowance = getScrollBarThickness();
        else if (contentHeightFor (*content, w) > h)
            allowance = getScrollBarThickness();
    }

    const auto width = std::max (w - allowance, 0);
    auto height = contentHeightFor (*content, width);

    if (fillViewportHeight)
        height = std::max (height, h);

    content->setSize (width, height);
    // Called explicitly because setSize does nothing when the size is unchanged, though the
    // children may have changed.
    layout (*content);
}

void Scroller::resized()
{
    juce::Viewport::resized();
    fitContent();
}
} // namespace klomui
