/*
 * Draws pad outlines as a thumbnail in two passes over the same content. The first pass unites the
 * rectangles of the pads that have a size, which gives one scale and one offset for the whole
 * picture; the second maps each pad through them and draws it in child order, so later pads cover
 * earlier ones.
 */
#include "vq_touchfield/preview/RoomPreviewPainting.h"

#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield::room_preview
{
namespace
{
    double numberOf (const juce::ValueTree& pad, const juce::Identifier& property, double fallback)
    {
        return pad.hasProperty (property) ? (double)pad.getProperty (property) : fallback;
    }

    juce::Colour colourOf (const juce::ValueTree& pad, const juce::Identifier& property, juce::Colour fallback)
    {
        return pad.hasProperty (property) ? juce::Colour::fromString (pad.getProperty (property).toString()) : fallback;
    }
} // namespace

juce::Rectangle<float> padRectangle (const juce::ValueTree& pad)
{
    return juce::Rectangle<double> (numberOf (pad, IDs::x, 0.0), numberOf (pad, IDs::y, 0.0),
                                    numberOf (pad, IDs::width, 1.0), numberOf (pad, IDs::height, 1.0))
        .toFloat();
}

void paint (juce::Graphics& g, const juce::ValueTree& content, juce::Rectangle<float> area)
{
    juce::Rectangle<float> bounds;
    bool any = false;

    for (const auto& pad : content)
    {
        if (!pad.hasType (IDs::PAD))
            continue;

        const auto r = padRectangle (pad);

        if (r.isEmpty())
            continue;

        bounds = any ? bounds.getUnion (r) : r;
        any = true;
    }

    // Bounds are still empty here when no pad had a size. Leaving now also keeps the divisions
    // below from dividing by zero.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // The smaller ratio fits both sides without distortion. Bounds of 2 x 1 in an area of 100 x 80
    // give min (50, 80) = 50, so the picture is 100 x 50 and the offset leaves 15 free above and
    // below.
    const auto scale = std::min (area.getWidth() / bounds.getWidth(), area.getHeight() / bounds.getHeight());
    const auto offset = area.getCentre() - bounds.getCentre() * scale;

    for (const auto& pad : content)
    {
        if (!pad.hasType (IDs::PAD))
            continue;

        const auto source = padRectangle (pad);
        const juce::Rectangle<float> r (source.getX() * scale + offset.x, source.getY() * scale + offset.y,
                                        source.getWidth() * scale, source.getHeight() * scale);
        const auto minSide = std::min (r.getWidth(), r.getHeight());

        const auto outline = colourOf (pad, IDs::colour, juce::Colours::white);
        // A missing fill starts fully transparent and so takes the wash below; an opaque outline
        // (alpha 255) gives a wash of alpha 64.
        auto fill = colourOf (pad, IDs::bgColour, juce::Colour (0x00000000));

        // A pad without a fill still reads as a shape in a thumbnail: a faint wash of its outline.
        if (fill.getAlpha() == 0)
            fill = outline.withAlpha ((juce::uint8)std::min (255, (int)std::lround (outline.getAlpha() * 0.25)));

        const auto border = (float)numberOf (pad, IDs::border, 0.005) * scale;
        // Thin borders are raised to one pixel so they stay visible; thick ones are held to 30% of
        // the shorter side. At scale 50 a border of 0.005 gives 0.25 and is drawn as 1, while 0.1
        // gives 5 but is cut to 3 on a pad 10 pixels wide.
        const auto thickness = border < 1.0f ? 1.0f : std::min (std::max (minSide * 0.3f, 1.0f), border);
        const auto radius = std::min (minSide / 2.0f, (float)numberOf (pad, IDs::corner, 0.0) * scale);
        // A stroke is centred on its path, so half its thickness is taken off each side to keep it
        // within the pad's rectangle.
        const auto drawn = r.reduced (thickness / 2.0f);

        g.setColour (fill);
        g.fillRoundedRectangle (drawn, radius);
        g.setColour (outline);
        g.drawRoundedRectangle (drawn, radius, thickness);
    }
}
} // namespace vq_touchfield::room_preview
