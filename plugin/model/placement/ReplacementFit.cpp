/*
 * Picks a replacement instrument from the library and works out its place and scale.
 * fitReplacement settles the slot first, from the old group's markers or its pad box, then the two
 * scales, and last the position, which depends on both. No tree is changed.
 */
#include "plugin/model/placement/ReplacementFit.h"

#include "plugin/model/SlotIDs.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace klom
{
std::vector<float> parseNumberList (const juce::String& text)
{
    std::vector<float> numbers;

    // Text that is not a number still yields an entry of 0, so later numbers keep their index.
    for (const auto& part : juce::StringArray::fromTokens (text, " ", ""))
        if (part.trim().isNotEmpty())
            numbers.push_back (part.getFloatValue());

    return numbers;
}
} // namespace klom

namespace klom::instrument_file
{
juce::String pickRandom (const std::vector<Entry>& library, juce::Random& random, const juce::String& type,
                         int padFilter)
{
    const auto wanted = sanitizeTsvField (type);
    juce::StringArray candidates;

    for (const auto& entry : library)
    {
        if (sanitizeTsvField (entry.type) != wanted)
            continue;

        if (padFilter == 1 && entry.padCount >= 2)
            continue;

        if (padFilter >= 2 && entry.padCount < 2)
            continue;

        candidates.add (entry.file);
    }

    // nextInt needs a bound above 0, so an empty list is answered first.
    return candidates.isEmpty() ? juce::String() : candidates[random.nextInt (candidates.size())];
}
} // namespace klom::instrument_file

namespace klom::instrument_placement
{
FitResult fitReplacement (const juce::ValueTree& oldGroup, const juce::ValueTree& newGroup)
{
    FitResult fit;
    const auto oldBox = padBox (oldGroup);

    // Without old pads the defaults go back, slotValid still false.
    if (!oldBox)
        return fit;

    // The slot it was placed in counts only while its pads are still where they were put.
    const auto slotBox = parseNumberList (oldGroup[SlotIDs::slotBox].toString());
    const auto placed = parseNumberList (oldGroup[SlotIDs::placed].toString());
    const bool slotCounts = slotBox.size() == 4 && slotBox[2] > 0.0f && slotBox[3] > 0.0f;
    const bool placedCounts = placed.size() == 5 && placed[4] > 0.0f;

    // The 0.003 tolerance absorbs the rounding of the marker text.
    if (slotCounts && placedCounts && std::abs (oldBox->getX() - placed[0]) < 0.003f &&
        std::abs (oldBox->getY() - placed[1]) < 0.003f && std::abs (oldBox->getWidth() - placed[2]) < 0.003f &&
        std::abs (oldBox->getHeight() - placed[3]) < 0.003f)
    {
        fit.slotCentre = {slotBox[0], slotBox[1]};
        fit.slotWidth = slotBox[2];
        fit.slotHeight = slotBox[3];
    }
    else
    {
        fit.slotCentre = {oldBox->getCentreX(), oldBox->getCentreY()};
        fit.slotWidth = oldBox->getWidth();
        fit.slotHeight = oldBox->getHeight();
    }

    fit.slotValid = true;

    const auto cap = std::max (1.6f, std::max (oldBox->getWidth(), oldBox->getHeight()));
    // A new group without pads counts as a 0.15 square centred on the origin.
    const auto newBox = padBox (newGroup).value_or (juce::Rectangle<float> (-0.075f, -0.075f, 0.15f, 0.15f));
    const auto w = newBox.getWidth();
    const auto h = newBox.getHeight();
    float sx = 1.0f, sy = 1.0f;

    if (w > 0.0f && h > 0.0f)
    {
        const auto rx = fit.slotWidth / w;
        const auto ry = fit.slotHeight / h;
        const auto m = std::min (rx, ry);
        // The smaller ratio limits the other axis: a 0.8 by 0.1 slot and a 0.1 by 0.1 box give
        // ratios 8 and 1, so the scales are 2.5 and 1.
        sx = juce::jlimit (0.02f, 50.0f, std::min (rx, 2.5f * m));
        sy = juce::jlimit (0.02f, 50.0f, std::min (ry, 2.5f * m));

        if (w * sx > cap)
            sx = cap / w;

        if (h * sy > cap)
            sy = cap / h;
    }
    else if (const auto larger = std::max (w, h); larger > 0.0f)
    {
        // A side of 0 has no ratio; the huge value lets the other side decide the one scale for
        // both axes.
        const auto ratioX = w > 0.0f ? fit.slotWidth / w : 1000000.0f;
        const auto ratioY = h > 0.0f ? fit.slotHeight / h : 1000000.0f;
        auto s = juce::jlimit (0.02f, 50.0f, std::min (ratioX, ratioY));

        if (larger * s > cap)
            s = cap / larger;

        sx = sy = s;
    }

    fit.scaleX = sx;
    fit.scaleY = sy;
    // Scaling moves the box's centre too: slot centre 0.5, box centre 0.1 and scale 2 give 0.3.
    fit.position = {fit.slotCentre.x - newBox.getCentreX() * sx, fit.slotCentre.y - newBox.getCentreY() * sy};
    return fit;
}
} // namespace klom::instrument_placement
