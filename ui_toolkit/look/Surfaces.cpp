#include "ui_toolkit/look/Surfaces.h"

#include "ui_toolkit/look/Tones.h"

namespace klomui
{
void paintSoftShadow (juce::Graphics& g, juce::Rectangle<float> card)
{
    constexpr float cardCorner = 6.0f;
    constexpr float reach = 26.0f;
    constexpr float drop = 6.0f;

    juce::Graphics::ScopedSaveState saved (g);

    juce::Path outsideTheCard;
    outsideTheCard.addRoundedRectangle (card, cardCorner);
    outsideTheCard.addRectangle (card.expanded (reach));
    outsideTheCard.setUsingNonZeroWinding (false);
    g.reduceClipRegion (outsideTheCard);

    // Eighteen faint stacked fills stand in for a blur: cheap enough for every frame.
    g.setColour (juce::Colour (0x07000000));
    const auto dropped = card.translated (0.0f, drop);

    // A negative inset grows the layer; a positive one never shrinks it below nothing.
    for (int inset = -9; inset <= 8; ++inset)
        g.fillRoundedRectangle (dropped.reduced ((float)inset), 15.0f - (float)inset);
}

juce::Colour paintSegment (juce::Graphics& g, bool selected, bool hovered, juce::Rectangle<float> cell)
{
    if (selected)
    {
        juce::Path raised;
        raised.addRoundedRectangle (cell, 4.0f);
        juce::DropShadow (juce::Colour (0x87000000), 2, {0, 1}).drawForPath (g, raised);
        g.setColour (tone (3));
        g.fillPath (raised);
    }

    return (selected || hovered) ? tone (6) : tone (8);
}
} // namespace klomui
