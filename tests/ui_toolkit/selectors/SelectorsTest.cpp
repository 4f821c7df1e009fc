/*
 * Tests two bars of pressable parts by checking their geometry, their reaction to the mouse and
 * the pixels they paint. A segment bar shares its width in proportion to its captions and reports
 * a press through onSelect without changing its own selection. A tab strip uses equal shares or
 * fitted widths, can show icons in place of captions, and updates its selection itself when
 * another tab is pressed. Expected widths are computed from the toolkit's own font, so they follow
 * the typeface.
 */
#include "ui_toolkit/selectors/SegmentBar.h"
#include "ui_toolkit/selectors/TabStrip.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;

// Measures with the text size at index 3 and extra kerning of 0.08, rounded up to whole pixels.
// These values must match the ones the widgets use, or the expected widths drift apart.
int captionWidth (const juce::String& text)
{
    return (int)std::ceil (klomui::font (3, false).withExtraKerningFactor (0.08f).getStringWidthFloat (text));
}
} // namespace

TEST (SegmentBar, SharesItsWidthInProportionToTheCaptions)
{
    klom::ux::SegmentBar bar;
    // Monospaced captions: 8 characters of "AAAAAAAA" measure as 2 x 4 minus the kerning gap.
    bar.captions = {"A", "BBBB"};
    const auto first = captionWidth ("A") + 16;
    const auto second = captionWidth ("BBBB") + 16;
    EXPECT_EQ (bar.segmentWidth (0), first);
    EXPECT_EQ (bar.segmentWidth (1), second);
    // The 4 is a margin of 2 px at each end. Without a height in the hint the bar asks for 24; a
    // given height such as 30 is passed through.
    EXPECT_EQ (bar.getNaturalSize ({}), juce::Point<int> (4 + first + second, 24));
    EXPECT_EQ (bar.getNaturalSize ({-1, 30}).y, 30);

    // The inner width of width - 4 is split by natural size, so the ratio stays the same even at
    // width 5, where 1 px is shared.
    for (const auto width : {5, 60, 100, 400})
    {
        bar.setSize (width, 24);
        const auto a = bar.segmentRange (0);
        const auto b = bar.segmentRange (1);
        EXPECT_FLOAT_EQ (a.getX(), 2.0f);
        EXPECT_FLOAT_EQ (a.getY(), 2.0f);
        EXPECT_FLOAT_EQ (a.getHeight(), 20.0f);
        EXPECT_FLOAT_EQ (b.getX(), a.getRight());
        EXPECT_FLOAT_EQ (b.getWidth() / a.getWidth(), (float)second / (float)first) << width;
        EXPECT_FLOAT_EQ (a.getWidth() + b.getWidth(), (float)width - 4.0f);
    }

    bar.setSize (4, 24);
    EXPECT_FLOAT_EQ (bar.segmentRange (0).getWidth(), (float)first) << "no room: natural widths";

    bar.captions.set (1, "B");
    EXPECT_EQ (bar.segmentWidth (1), captionWidth ("B") + 16) << "a changed caption is measured again";
}

TEST (SegmentBar, WithoutCaptionsPaintsOnlyTheBar)
{
    klom::ux::SegmentBar bar;
    EXPECT_EQ (bar.getNaturalSize ({}).x, 4);
    bar.setSize (100, 24);
    vq_test::Canvas canvas (100, 24);
    canvas.paint ([&] (juce::Graphics& g) { bar.paint (g); });
    // Both counts match only if no fully opaque pixel has another colour; blended pixels at the
    // edges are left out.
    EXPECT_EQ (canvas.countPixels ([] (juce::Colour c) { return c == tone (0); }),
               canvas.countPixels ([] (juce::Colour c) { return c.getAlpha() == 255; }));
}

TEST (SegmentBar, PressesAskAndTheOwnerSelects)
{
    klom::ux::SegmentBar bar;
    bar.captions = {"ONE", "TWO", "SIX"};
    bar.isEnabledAt = [] (int index) { return index != 1; };
    bar.setSize (200, 24);
    std::vector<int> asked;
    bar.onSelect = [&] (int index) { asked.push_back (index); };

    // Three captions of equal length give segments of 196 / 3 = 65.3 px from x = 2, so x = 100
    // falls in segment 1 and x = 190 in segment 2.
    bar.mouseDown (vq_test::mouseAt (bar, {100.0f, 12.0f}));
    bar.mouseDown (vq_test::mouseAt (bar, {190.0f, 12.0f}));
    bar.mouseDown (vq_test::mouseAt (bar, {1.0f, 12.0f}));  // margin
    bar.mouseDown (vq_test::mouseAt (bar, {100.0f, 1.0f})); // above the segments
    EXPECT_THAT (asked, testing::ElementsAre (1, 2)) << "a dimmed segment still asks";
    EXPECT_EQ (bar.selected, 0);

    bar.mouseMove (vq_test::mouseAt (bar, {190.0f, 12.0f}));
    EXPECT_EQ (bar.hovered, 2);
    bar.mouseExit (vq_test::mouseAt (bar, {300.0f, 12.0f}));
    EXPECT_EQ (bar.hovered, -1);
}

TEST (SegmentBar, SolidSelectionFillsTheSegment)
{
    klom::ux::SegmentBar bar;
    bar.captions = {"A", "B"};
    bar.solid = true;
    bar.selected = 1;
    bar.outlined = true;
    bar.setSize (100, 24);
    vq_test::Canvas canvas (100, 24);
    canvas.paint ([&] (juce::Graphics& g) { bar.paint (g); });
    // Each segment takes half of 96 px, so the second starts at x = 50 and x = 10 lies in the
    // unselected first one.
    const auto second = bar.segmentRange (1).toNearestInt();
    EXPECT_EQ (canvas.at (second.getX() + 3, 4), tone (6));
    EXPECT_EQ (canvas.at (50, 0), tone (5)) << "the outline";
    EXPECT_EQ (canvas.at (10, 4), tone (0));
}

TEST (TabStrip, LaysOutTextAndIconTabs)
{
    klomui::TabStrip strip;
    strip.labels = {"KIT", "MIXER", "FX"};
    strip.setSize (106, 24);

    // Equal shares of 106 - 4 - 4 = 98.
    EXPECT_EQ (strip.tabBounds (0), juce::Rectangle<int> (2, 2, 32, 20));
    // 98 / 3 isn't whole, so the edges are rounded down: 32, 65 and 98 give widths of 32, 33 and
    // 33. With gaps of 2 the tabs start at 2, 36 and 71.
    EXPECT_EQ (strip.tabBounds (1), juce::Rectangle<int> (36, 2, 33, 20));
    EXPECT_EQ (strip.tabBounds (2), juce::Rectangle<int> (71, 2, 33, 20));

    strip.fitText = true;
    strip.selected = 1;
    strip.setSize (300, 24);
    const auto kit = captionWidth ("KIT") + 24;
    const auto fx = captionWidth ("FX") + 24;
    EXPECT_EQ (strip.tabBounds (0).getWidth(), kit);
    EXPECT_EQ (strip.tabBounds (1).getWidth(), 300 - 4 - 4 - kit - fx) << "the selected tab takes the rest";
    EXPECT_EQ (strip.tabBounds (2).getX(), 2 + kit + 2 + strip.tabBounds (1).getWidth() + 2);

    // One missing icon painter: still text tabs.
    const auto icon = [] (juce::Graphics& g, juce::Rectangle<float> area) { g.fillRect (area); };
    strip.icons = {icon, nullptr, icon};
    EXPECT_FALSE (strip.usesIcons());
    EXPECT_EQ (strip.tabBounds (0).getWidth(), kit);

    strip.icons = {icon, icon, icon};
    EXPECT_TRUE (strip.usesIcons());
    EXPECT_EQ (strip.tabBounds (0), juce::Rectangle<int> (2, 2, 26, 20));
    // Two unselected icon tabs of 26 px leave 292 - 52 = 240, which starts at 2 + 26 + 2 = 30.
    EXPECT_EQ (strip.tabBounds (1), juce::Rectangle<int> (30, 2, 292 - 52, 20));
    EXPECT_EQ (strip.tabBounds (2).getWidth(), 26);
    // An icon alone doesn't name its tab, so its label becomes the tooltip.
    EXPECT_EQ (strip.tooltipAt (10), "KIT");
    EXPECT_EQ (strip.tooltipAt (100), "") << "the selected tab shows its label";

    strip.showAllLabels = true;
    strip.fitText = false;
    EXPECT_EQ (strip.tabBounds (0).getWidth(), 97) << "every tab labelled: equal shares";
    EXPECT_EQ (strip.tooltipAt (10), "");
}

TEST (TabStrip, TheGapBelongsToTheLeftTabAndTheSelectedTabStaysQuiet)
{
    klomui::TabStrip strip;
    strip.labels = {"A", "B"};
    strip.setSize (104, 24); // c = 98: tabs (2, 49) and (53, 49)
    std::vector<int> picked;
    strip.onSelect = [&] (int index) { picked.push_back (index); };

    // The gap is x 51 and 52: both the first tab's.
    EXPECT_EQ (strip.tabAt (51), 0);
    EXPECT_EQ (strip.tabAt (52), 0) << "right edge + 1 of the first tab, also left edge - 1 of the second";
    EXPECT_EQ (strip.tabAt (53), 1);
    // A tab answers from 1 px left of it to 1 px past its right edge, and the lower index wins
    // where two meet: tab 0 takes x 1 to 52.
    EXPECT_EQ (strip.tabAt (0), -1);
    EXPECT_EQ (strip.tabAt (1), 0);

    strip.mouseDown (vq_test::mouseAt (strip, {10.0f, 12.0f}));
    EXPECT_TRUE (picked.empty()) << "pressing the selected tab";
    // y = 40 lies below the 24 px strip and is still accepted, so the empty list comes from tab 0
    // being selected already.
    strip.mouseDown (vq_test::mouseAt (strip, {52.0f, 40.0f}));
    EXPECT_TRUE (picked.empty()) << "the gap is the left tab's; y is not tested";
    strip.mouseDown (vq_test::mouseAt (strip, {53.0f, 12.0f}));
    EXPECT_THAT (picked, testing::ElementsAre (1));
    EXPECT_EQ (strip.selected, 1);
}

TEST (TabStrip, IconTabsShowTheSelectedLabelOnlyWhenItFits)
{
    klomui::TabStrip strip;
    strip.labels = {"KIT", "MIXER"};
    std::vector<juce::Rectangle<float>> iconAreas;
    const auto icon = [&] (juce::Graphics& g, juce::Rectangle<float> area)
    {
        iconAreas.push_back (area);
        g.fillRect (area);
    };
    strip.icons = {icon, icon};

    const auto paintAt = [&] (int width)
    {
        iconAreas.clear();
        strip.setSize (width, 24);
        vq_test::Canvas canvas (width, 24);
        canvas.paint ([&] (juce::Graphics& g) { strip.paint (g); });
        return canvas;
    };

    // Wide: the selected tab (0) shows icon and label, its block centred.
    paintAt (200);
    const auto selectedTab = strip.tabBounds (0);
    // The caption plus a 14 px icon and a 6 px gap. Vertically the icon sits at 2 + (20 - 14) / 2
    // = 5.
    const auto block = captionWidth ("KIT") + 14 + 6;
    ASSERT_EQ (iconAreas.size(), 2u);
    EXPECT_EQ (iconAreas[0], juce::Rectangle<float> ((float)(selectedTab.getX() + (selectedTab.getWidth() - block) / 2),
                                                     5.0f, 14.0f, 14.0f));
    const auto unselected = strip.tabBounds (1);
    EXPECT_EQ (iconAreas[1].getX(), (float)(unselected.getX() + (unselected.getWidth() - 14) / 2)) << "icon only";

    // Narrow: no room for the label, the icon alone is centred.
    paintAt (60);
    const auto narrow = strip.tabBounds (0);
    EXPECT_EQ (iconAreas[0].getX(), (float)(narrow.getX() + (narrow.getWidth() - 14) / 2));
}
