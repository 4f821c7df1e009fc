/*
 * Fills a room tile's rounded ground and, in the filled branch only, outlines the user's own room.
 */
#include "vq_touchfield/view/RoomTileBackground.h"

#include "ui_toolkit/look/Tones.h"

namespace vq_touchfield
{
void paintRoomTileBackground (juce::Graphics& g, const RoomTile& tile, juce::Rectangle<float> area, bool hovered)
{
    if (tile.state != RoomTile::empty || hovered)
    {
        g.setColour (klomui::tone (hovered ? 3 : 2));
        g.fillRoundedRectangle (area, 6.0f);

        if (tile.isOwnRoom)
        {
            g.setColour (klomui::tone (6));
            // Inset by half the 1.5 stroke, the outline stays inside the area; its radius shrinks
            // alike, 6 - 0.75 = 5.25.
            g.drawRoundedRectangle (area.reduced (0.75f), 5.25f, 1.5f);
        }
    }
    else
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (area, 6.0f);
    }
}
} // namespace vq_touchfield
