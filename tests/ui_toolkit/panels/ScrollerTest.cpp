/*
 * Tests how a scroller sizes its content and how panels are filled. fitContent takes the viewport
 * width, gets the needed height from heightForWidth or from the content's own measurer, and
 * narrows the content by the scrollbar's 8 px when that height overflows. The panel tests paint to
 * a small canvas and read single pixels back.
 */
#include "ui_toolkit/panels/Scroller.h"
#include "ui_toolkit/panels/Panel.h"

#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
/** Content as tall as its text would be when wrapped: 10 000 px² of area. */
struct WrappingContent : klomui::Frame
{
    WrappingContent()
    {
        // A width of zero or less answers height 0, which avoids dividing by zero; the integer
        // division rounds down.
        measurer = [] (klomui::SizeHint hint)
        { return juce::Point<int> (hint.width, hint.width > 0 ? 10000 / hint.width : 0); };
    }
};
} // namespace

TEST (Scroller, GivesTheContentTheWidthAndTheHeightItNeeds)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> viewport;
        // Takes the scrollbar's 8 px off the width even when the content fits: 200 - 8 = 192, and
        // 10000 / 192 = 52.
        bool reserve;
        // Stretches content that is too short to the viewport's height, so 50 becomes 100.
        bool fill;
        juce::Point<int> content;
    };

    // 10 000 / 200 = 50 fits in 100; 10 000 / 50 = 200 overflows 100 (then 10 000 / 42 = 238).
    for (const auto& c : std::vector<Case>{
             {"fits", {0, 0, 200, 100}, false, true, {200, 100}},
             {"fits, own height", {0, 0, 200, 100}, false, false, {200, 50}},
             {"fits, reserved", {0, 0, 200, 100}, true, false, {192, 52}},
             {"overflows", {0, 0, 50, 100}, false, true, {42, 238}},
             {"overflows, reserved", {0, 0, 50, 100}, true, true, {42, 238}},
             {"zero width", {0, 0, 0, 100}, false, true, {0, 100}},
             {"zero width, reserved", {0, 0, 0, 100}, true, false, {0, 0}},
         })
    {
        klomui::Scroller scroller;
        WrappingContent content;
        scroller.setViewedComponent (&content, false);
        scroller.reserveScrollbarWidth = c.reserve;
        scroller.fillViewportHeight = c.fill;
        scroller.setBounds (c.viewport);
        scroller.fitContent();
        EXPECT_EQ (juce::Point<int> (content.getWidth(), content.getHeight()), c.content) << c.name;
        // The scroller doesn't own the content, which is declared later and destroyed first, so it
        // is detached while both still exist.
        scroller.setViewedComponent (nullptr, false);
    }
}

TEST (Scroller, PrefersTheHeightCallbackAndKeepsTheScrollOffset)
{
    klomui::Scroller scroller;
    juce::Component content;
    scroller.setViewedComponent (&content, false);
    std::vector<int> askedFor;
    scroller.heightForWidth = [&] (int width)
    {
        askedFor.push_back (width);
        return 1000;
    };
    scroller.setBounds (0, 0, 300, 200);
    // Drops widths asked for while setting the bounds, so the list covers just the fitContent call
    // below.
    askedFor.clear();
    scroller.setViewPosition (0, 120);
    scroller.fitContent();

    // Asked at the full 300 first; 1000 overflows the height of 200, so it asks again at 300 - 8 =
    // 292.
    EXPECT_THAT (askedFor, testing::ElementsAre (300, 292));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, -120, 292, 1000));
    EXPECT_FALSE (scroller.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (scroller.getScrollBarThickness(), 8);

    klomui::Scroller empty;
    empty.setBounds (0, 0, 10, 10);
    empty.fitContent(); // nothing to size
    scroller.setViewedComponent (nullptr, false);
}

TEST (FillPanel, RoundsOnlyTheCornersAskedFor)
{
    const auto panel = klomui::tone (1);
    struct Case
    {
        bool top, bottom;
    };

    for (const auto& c : std::vector<Case>{{false, false}, {true, false}, {false, true}, {true, true}})
    {
        vq_test::Canvas canvas (100, 60);
        canvas.paint ([&] (juce::Graphics& g) { klomui::fillPanel (g, {0, 0, 100, 60}, c.top, c.bottom); });
        EXPECT_EQ (canvas.at (50, 30), panel);
        // A rounded corner leaves the pixel one step in from it uncovered or blended, so it
        // differs from the panel colour.
        EXPECT_EQ (canvas.at (1, 1) == panel, !c.top) << c.top << c.bottom;
        EXPECT_EQ (canvas.at (98, 1) == panel, !c.top);
        EXPECT_EQ (canvas.at (1, 58) == panel, !c.bottom);
        EXPECT_EQ (canvas.at (98, 58) == panel, !c.bottom);
        EXPECT_EQ (canvas.at (1, 30), panel);
        if (c.top)
        {
            EXPECT_TRUE (canvas.untouched (0, 0));
        }
    }

    vq_test::Canvas canvas (20, 20);
    canvas.paint (
        [] (juce::Graphics& g)
        {
            // Zero width and negative height both count as empty and must leave no pixel painted.
            klomui::fillPanel (g, {0, 0, 0, 20}, true, true);
            klomui::fillPanel (g, {0, 0, 20, -1}, false, false);
        });
    EXPECT_TRUE (canvas.paintedArea().isEmpty());
}
