/*
 * Turns an instrument's pads into a centre point, a small drawn map and a sort index. The centre
 * comes from the surface's pad entries, while the map reads the pad trees in the sound source's
 * group. Drawing takes two passes: the first collects the pads that have a size and their common
 * box, the second draws them with one scale and origin derived from that box. Nothing is kept
 * between calls.
 */
#include "plugin/editor/inspector/PadMap.h"

#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "vq_touchfield/IDs.h"

#include "plugin/editor/inspector/InspectorPanel.h"

namespace
{
namespace TF = vq_touchfield::IDs;

struct MapPad
{
    juce::Rectangle<float> bounds;
    // A pad without an id keeps -1, which no highlight can match, because highlighting starts at
    // 0.
    int widgetId = -1;
};
} // namespace

std::optional<juce::Point<float>> klom::instrumentCentre (const std::vector<EditOverlay::PadEntry>& pads,
                                                          const juce::String& instrumentId)
{
    std::optional<juce::Rectangle<float>> box;

    for (const auto& pad : pads)
    {
        if (pad.soundSourceId != instrumentId)
            continue;

        const auto& r = pad.bounds;

        // Two pads 0.2 square at (0, 0) and (0.4, 0) make a box of 0.6 x 0.2, whose centre is
        // (0.3, 0.1). A first pad without a size still yields a centre, but gives way to a later
        // one that has a size.
        if (!box.has_value())
            box = r;
        else if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            box = (box->getWidth() > 0.0f && box->getHeight() > 0.0f) ? box->getUnion (r) : r;
    }

    if (!box.has_value())
        return std::nullopt;

    return juce::Point<float> (box->getX() + box->getWidth() / 2.0f, box->getY() + box->getHeight() / 2.0f);
}

void klom::paintPadMap (juce::Graphics& g, juce::Rectangle<int> area, const juce::ValueTree& soundSource,
                        int highlightPadId)
{
    if (!soundSource.isValid())
        return;

    const auto colour = liftLightness (juce::Colour (klom::instrumentColour (soundSource)));
    std::vector<MapPad> pads;
    juce::Rectangle<float> box;

    for (const auto& pad : klom::enclosingGroup (soundSource))
    {
        if (!pad.hasType (TF::PAD))
            continue;

        const juce::Rectangle<float> r ((float)pad.getProperty (TF::x, 0.0), (float)pad.getProperty (TF::y, 0.0),
                                        (float)pad.getProperty (TF::width, 0.1),
                                        (float)pad.getProperty (TF::height, 0.1));

        // The negated form also skips sizes that are not a number, which would spoil the box for
        // the other pads.
        if (!(r.getWidth() > 0.0f && r.getHeight() > 0.0f))
            continue;

        box = pads.empty() ? r : box.getUnion (r);
        pads.push_back ({r, (int)pad.getProperty (TF::widgetId, -1)});
    }

    // Past this point the box has a width and a height above 0, which the division for the scale
    // relies on.
    if (pads.empty())
        return;

    // The box's longer side takes 1 / 1.12, about 89%, of the area's shorter side. An area of 56 x
    // 28 and a box of 0.5 x 0.25 give 28 / 0.56 = 50, so the pads cover 25 x 12.5 px.
    const auto scale =
        (float)juce::jmin (area.getWidth(), area.getHeight()) / (juce::jmax (box.getWidth(), box.getHeight()) * 1.12f);
    // One radius serves the whole map: 12% of the shortest pad side as drawn, so a small pad is
    // not rounded out of shape. With a shortest side of 0.25 at scale 50 it is 1.5 px.
    float corner = std::numeric_limits<float>::max();

    for (const auto& pad : pads)
        corner = juce::jmin (corner, juce::jmin (pad.bounds.getWidth(), pad.bounds.getHeight()) * scale * 0.12f);

    const juce::Point<float> origin ((float)area.getX() + (float)area.getWidth() / 2.0f - box.getCentreX() * scale,
                                     (float)area.getBottom() - box.getBottom() * scale);
    const bool highlighting = highlightPadId >= 0;

    for (const auto& pad : pads)
    {
        const juce::Rectangle<float> r (origin.x + pad.bounds.getX() * scale, origin.y + pad.bounds.getY() * scale,
                                        pad.bounds.getWidth() * scale, pad.bounds.getHeight() * scale);
        const bool lit = highlighting && pad.widgetId == highlightPadId;

        if (!highlighting || lit)
        {
            g.setColour (lit ? colour : colour.withAlpha ((juce::uint8)0x24));
            g.fillRoundedRectangle (r, corner);
        }

        // Half a pixel in on each side keeps a 1-px stroke within the pad's area; the clamps cover
        // pads drawn less than a pixel wide or high.
        const juce::Rectangle<float> outline (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                              juce::jmax (0.0f, r.getHeight() - 1.0f));
        g.setColour (highlighting && !lit ? colour.withAlpha ((juce::uint8)0x73) : colour);
        g.drawRoundedRectangle (outline, corner, highlighting ? 1.0f : 1.2f);
    }
}

int klom::instrumentOrderIndex (const juce::StringArray& order, const juce::ValueTree& group)
{
    const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
    return source.isValid() ? order.indexOf (source.getProperty (TF::id).toString()) : -1;
}
