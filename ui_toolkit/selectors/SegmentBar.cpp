/*
 * Draws a row of captioned segments and turns mouse positions into segment indices.
 * naturalWidths() measures the captions and caches the result, and segmentRange() scales those
 * widths to the bar; painting and hit testing both use it, so a press lands on the segment that is
 * drawn there. The mouse handlers change only `hovered`; a press goes to onSelect, and `selected`
 * is left to the owner.
 */
#include "ui_toolkit/selectors/SegmentBar.h"

#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>
#include <numeric>

namespace klom::ux
{
namespace
{
    juce::Font captionFont() { return klomui::font (klomui::Text::caption, false).withExtraKerningFactor (0.08f); }
} // namespace

SegmentBar::SegmentBar()
{
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintBar (g, area); };
    measurer = [this] (klomui::SizeHint hint)
    {
        const auto& widths = naturalWidths();
        // The 4 px are the 2 px margins that segmentRange() leaves at both ends: captions of 50
        // and 70 px ask for 124.
        return juce::Point<int> (4 + std::accumulate (widths.begin(), widths.end(), 0),
                                 hint.height > 0 ? hint.height : 24);
    };
}

// Measures again only when `captions` differs from the copy taken last time, so owners can change
// the public list without telling the bar. The returned reference points into the cache, which a
// later call after such a change rewrites.
const std::vector<int>& SegmentBar::naturalWidths()
{
    if (measuredCaptions != captions || measuredWidths.size() != (size_t)captions.size())
    {
        const auto font = captionFont();
        measuredWidths.clear();
        for (const auto& caption : captions)
            measuredWidths.push_back ((int)std::ceil (font.getStringWidthFloat (caption)) + 16);
        measuredCaptions = captions;
    }

    return measuredWidths;
}

int SegmentBar::segmentWidth (int index)
{
    const auto& widths = naturalWidths();
    return juce::isPositiveAndBelow (index, (int)widths.size()) ? widths[(size_t)index] : 0;
}

// Shares the width inside the margins in proportion to the natural widths. With widths 50 and 70
// in a bar 244 px wide, 240 are available: segment 0 takes 100 from x = 2, segment 1 takes 140
// from x = 102. An unknown index gives an empty rectangle.
juce::Rectangle<float> SegmentBar::segmentRange (int index)
{
    const auto& widths = naturalWidths();
    const auto sum = (float)std::accumulate (widths.begin(), widths.end(), 0);
    const auto available = (float)getWidth() - 4.0f;
    const auto widthOf = [&] (int i)
    {
        const auto natural = (float)widths[(size_t)i];
        // A bar with no room inside its margins falls back to natural widths, which also avoids
        // dividing by a zero sum.
        return sum > 0.0f && available > 0.0f ? available * natural / sum : natural;
    };

    if (!juce::isPositiveAndBelow (index, (int)widths.size()))
        return {};

    auto x = 2.0f;
    for (int i = 0; i < index; ++i)
        x += widthOf (i);

    return {x, 2.0f, widthOf (index), (float)getHeight() - 4.0f};
}

// A rectangle excludes its right edge, so a position on a shared border belongs to the right-hand
// segment. The outer margin gives -1.
int SegmentBar::segmentAt (juce::Point<float> position)
{
    for (int i = 0; i < captions.size(); ++i)
        if (segmentRange (i).contains (position))
            return i;

    return -1;
}

void SegmentBar::paintBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    using klomui::tone;
    const auto bar = area.toFloat();
    g.setColour (tone (0));
    g.fillRoundedRectangle (bar, 6.0f);

    if (outlined)
    {
        g.setColour (tone (5));
        // Inset by half a pixel so the 1 px stroke covers whole pixels inside the bar.
        g.drawRoundedRectangle (bar.getX() + 0.5f, bar.getY() + 0.5f, std::max (0.0f, bar.getWidth() - 1.0f),
                                std::max (0.0f, bar.getHeight() - 1.0f), 5.5f, 1.0f);
    }

    g.setFont (captionFont());

    for (int i = 0; i < captions.size(); ++i)
    {
        const auto cell = segmentRange (i);
        juce::Colour text;

        if (solid)
        {
            if (i == selected)
            {
                g.setColour (tone (6));
                g.fillRoundedRectangle (cell, 4.0f);
            }
            text = i == selected ? tone (0) : i == hovered ? tone (6) : tone (8);
        }
        else
        {
            // paintSegment both draws the cell and returns the colour for its caption.
            text = klomui::paintSegment (g, i == selected, i == hovered, cell);
        }

        if (isEnabledAt && !isEnabledAt (i))
            text = text.withMultipliedAlpha (0.35f);

        g.setColour (text);
        g.drawFittedText (captions[i], cell.toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }
}

void SegmentBar::mouseMove (const juce::MouseEvent& event)
{
    const auto index = segmentAt (event.position);

    if (index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void SegmentBar::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void SegmentBar::mouseDown (const juce::MouseEvent& event)
{
    const auto index = segmentAt (event.position);

    // A press on the segment already selected is reported as well.
    if (index >= 0 && onSelect)
        onSelect (index);
}
} // namespace klom::ux
