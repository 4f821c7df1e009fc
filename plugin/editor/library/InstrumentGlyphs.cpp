/*
 * Reads pads from value trees into rectangles and marks, and paints them as small pictures.
 * readPreview collects both for an instrument file in two lists that run in step by index, and
 * drawInstrumentGlyph scales them into a thumbnail, passing each pad to drawPadGlyph for its
 * marks. Nothing is kept between calls, so a preview can be read once and painted repeatedly. The
 * audition zone uses the same pad readers and drawPadGlyph with a scale of its own.
 */
#include "plugin/editor/library/InstrumentGlyphs.h"

#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/palette/Palette.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace klom::library
{
namespace
{
    namespace TF = vq_touchfield::IDs;

    // On the Y axis UP and DOWN set the up and down bits 1 and 2; on the X axis UP means right (8)
    // and DOWN means left (4). Bits are only added, so several shake nodes of one pad combine.
    void addShakeBits (PadGlyph& glyph, const juce::ValueTree& node)
    {
        const bool onY = node.hasType (TF::SHAKE_Y);

        if (!onY && !node.hasType (TF::SHAKE_X))
            return;

        if (node.getChildWithName (TF::UP).isValid())
            glyph.shakes |= onY ? 1 : 8;

        if (node.getChildWithName (TF::DOWN).isValid())
            glyph.shakes |= onY ? 2 : 4;
    }

    // The fallback covers a missing property only: one that is present but holds text without a
    // number reads as 0.
    float numberOr (const juce::ValueTree& tree, const juce::Identifier& property, float fallback)
    {
        return tree.hasProperty (property) ? (float)(double)tree[property] : fallback;
    }

    void drawBar (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
    {
        juce::Path bar;
        bar.startNewSubPath (from);
        bar.lineTo (to);
        g.strokePath (bar, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

PadGlyph padGlyphOf (const juce::ValueTree& pad)
{
    PadGlyph glyph;
    glyph.edges = (juce::uint8) (
        (pad.getChildWithName (TF::TOP).isValid() ? 1 : 0) | (pad.getChildWithName (TF::BOTTOM).isValid() ? 2 : 0) |
        (pad.getChildWithName (TF::LEFT).isValid() ? 4 : 0) | (pad.getChildWithName (TF::RIGHT).isValid() ? 8 : 0));

    // Shake nodes are found directly in the pad or one level down, as inside its TOUCH element,
    // but no deeper.
    for (const auto& child : pad)
    {
        addShakeBits (glyph, child);

        for (const auto& grandChild : child)
            addShakeBits (glyph, grandChild);
    }

    glyph.axisX = klom::pad_mapping::axisIsMapped (pad, klom::pad_mapping::Axis::X);
    glyph.axisY = klom::pad_mapping::axisIsMapped (pad, klom::pad_mapping::Axis::Y);
    glyph.border = numberOr (pad, TF::border, 0.005f);
    glyph.corner = numberOr (pad, TF::corner, 0.0f);
    return glyph;
}

juce::Rectangle<float> padRectOf (const juce::ValueTree& pad)
{
    return {numberOr (pad, TF::x, 0.0f), numberOr (pad, TF::y, 0.0f), numberOr (pad, TF::width, 0.1f),
            numberOr (pad, TF::height, 0.1f)};
}

void uniteWithPad (juce::Rectangle<float>& bounds, juce::Rectangle<float> pad)
{
    // Written as a negated test so that a NaN size, which fails every comparison, is turned away
    // too.
    if (!(pad.getWidth() > 0.0f && pad.getHeight() > 0.0f))
        return;

    bounds = (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f) ? bounds.getUnion (pad) : pad;
}

InstrumentPreview readPreview (const juce::File& file)
{
    InstrumentPreview preview;
    const auto contents = klom::instrument_file::read (file);

    if (!contents.ok)
        return preview;

    for (const auto& pad : contents.group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        // A pad without a size still goes into both lists, which keeps pads and glyphs in step;
        // only the bounds leave it out.
        const auto rect = padRectOf (pad);
        preview.pads.push_back (rect);
        preview.glyphs.push_back (padGlyphOf (pad));
        uniteWithPad (preview.bounds, rect);
    }

    return preview;
}

void drawPadGlyph (juce::Graphics& g, juce::Colour colour, const PadGlyph& glyph, juce::Rectangle<float> area,
                   float scale)
{
    if (glyph.edges == 0 && glyph.shakes == 0 && !glyph.axisX && !glyph.axisY)
        return;

    const float w = area.getWidth(), h = area.getHeight();
    const float s = std::min (w, h);
    // The border in pixels, at least 1 but at most 30% of the shorter side, so the inner rectangle
    // keeps some room. A border of 0.005 at 400 px per unit gives 2 px.
    const float l = std::min (0.3f * s, std::max (1.0f, glyph.border * scale));
    const auto inner = juce::Rectangle<float> (area.getX() + l, area.getY() + l, std::max (0.0f, w - 2.0f * l),
                                               std::max (0.0f, h - 2.0f * l));

    // A mapped X axis shows as the vertical centre line and a mapped Y axis as the horizontal one,
    // at 30% of the colour's own alpha. They are painted first, so the bars and arrows lie over
    // them.
    if (glyph.axisX || glyph.axisY)
    {
        g.setColour (colour.withAlpha ((juce::uint8)std::min (255, (int)std::lround (colour.getAlpha() * 0.3))));
        const float dashes[] = {3.0f, 3.0f};

        if (glyph.axisX && inner.getHeight() >= 0.1f)
            g.drawDashedLine ({inner.getCentreX(), inner.getY(), inner.getCentreX(), inner.getBottom()}, dashes, 2,
                              1.0f);

        if (glyph.axisY && inner.getWidth() >= 0.1f)
            g.drawDashedLine ({inner.getX(), inner.getCentreY(), inner.getRight(), inner.getCentreY()}, dashes, 2,
                              1.0f);
    }

    g.setColour (colour);

    if (glyph.edges != 0)
    {
        const float b = std::max (1.0f, l / 2.0f);
        // Distance of a bar's centre line from the pad's edge: the border, a gap and half the
        // bar's thickness, held to a quarter of the shorter side. With l = 2 the bar is 1 px thick
        // and sits 2 + 1.5 + 0.5 = 4 px in.
        const float i = std::min (s / 4.0f, l + std::max (1.5f * b, 1.5f) + b / 2.0f);
        const float q = glyph.corner * scale * 0.8f;
        // Shortens a bar at both ends, by more for rounder corners, so bars on neighbouring sides
        // stay apart. For a length of 40 with no corner and i = 4, the corner part gives 4 and the
        // inset part min (12, 8) = 8, so the bar runs from 8 to 32.
        const auto endGap = [&] (float length) {
            return std::max (std::min (std::max (q, 0.1f * length), 0.2f * length), std::min (0.3f * length, 2.0f * i));
        };

        const float x = area.getX(), y = area.getY(), r = area.getRight(), bottom = area.getBottom();
        const float ew = endGap (w), eh = endGap (h);

        if ((glyph.edges & 1) != 0)
            drawBar (g, {x + ew, y + i}, {r - ew, y + i}, b);
        if ((glyph.edges & 2) != 0)
            drawBar (g, {x + ew, bottom - i}, {r - ew, bottom - i}, b);
        if ((glyph.edges & 4) != 0)
            drawBar (g, {x + i, y + eh}, {x + i, bottom - eh}, b);
        if ((glyph.edges & 8) != 0)
            drawBar (g, {r - i, y + eh}, {r - i, bottom - eh}, b);
    }

    if (glyph.shakes != 0)
    {
        const float u = std::max (0.3f, 0.016f * s);
        float tip = 16.5f * u, base = 8.5f * u, half = 4.6f * u, dot = std::max (1.7f, 2.9f * u);

        // The arrows may take up 40% of the shorter side; beyond that all the parts shrink by one
        // factor. This happens when the 0.3 floor of u is too large for a tiny pad: a side of 10
        // gives 6.75 against 4, a factor of about 0.59.
        if (22.5f * u > 0.4f * s)
        {
            const float shrink = 0.4f * s / (22.5f * u);
            tip *= shrink;
            base *= shrink;
            half *= shrink;
            dot *= shrink;
        }

        const auto centre = area.getCentre();
        // In the order of the shake bits: up, down, left, right, with y growing downwards.
        const juce::Point<float> directions[] = {{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};

        for (int bit = 0; bit < 4; ++bit)
        {
            if ((glyph.shakes & (1 << bit)) == 0)
                continue;

            const auto d = directions[bit];
            const juce::Point<float> across{-d.y, d.x};
            juce::Path arrow;
            arrow.addTriangle (centre + d * tip, centre + d * base + across * half, centre + d * base - across * half);
            g.fillPath (arrow);
        }

        g.fillEllipse (juce::Rectangle<float> (2.0f * dot, 2.0f * dot).withCentre (centre));
    }
}

void drawInstrumentGlyph (juce::Graphics& g, const InstrumentPreview& preview, juce::Colour colour,
                          juce::Point<float> topLeft)
{
    const auto bounds = preview.bounds;

    if (preview.pads.empty() || !(bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    // One scale for both directions keeps the instrument's proportions. Bounds of 0.5 x 0.3 give
    // min (68, 100) = 68, so the picture is 34 x 20.4 px, centred with 4.8 px free above and
    // below.
    const float k = std::min (34.0f / bounds.getWidth(), 30.0f / bounds.getHeight());
    const auto scaled = juce::Rectangle<float> (bounds.getWidth() * k, bounds.getHeight() * k)
                            .withCentre (topLeft + juce::Point<float> (17.0f, 15.0f));

    for (size_t i = 0; i < preview.pads.size(); ++i)
    {
        const auto pad = preview.pads[i];
        // Each pad is drawn 0.75 px smaller on every side, so touching pads show a 1.5 px gap; the
        // size stops at 0 for very small pads.
        const auto r = juce::Rectangle<float> ((pad.getX() - bounds.getX()) * k + scaled.getX() + 0.75f,
                                               (pad.getY() - bounds.getY()) * k + scaled.getY() + 0.75f,
                                               std::max (0.0f, pad.getWidth() * k - 1.5f),
                                               std::max (0.0f, pad.getHeight() * k - 1.5f));
        g.setColour (colour.withAlpha ((juce::uint8)0x38));
        g.fillRoundedRectangle (r, 1.5f);
        g.setColour (colour.withAlpha ((juce::uint8)0xE6));
        g.drawRoundedRectangle (r, 1.5f, 1.0f);

        if (i < preview.glyphs.size())
            drawPadGlyph (g, colour, preview.glyphs[i], r, k);
    }
}

juce::Colour instrumentDisplayColour (const juce::String& colourText)
{
    if (colourText.isEmpty())
        return klomui::tone (8);

    auto colour = juce::Colour::fromString (colourText);

    // The palette lookup sees the colour as parsed, so it has to come before the lift changes it.
    if (const auto upgraded = klom::upgradedPaletteColour (colour))
        colour = *upgraded;

    return liftLightness (colour);
}
} // namespace klom::library
