/*
 * Draws one tile in layers: background, room number at the top, text at the bottom, and the room's
 * preview in what is left between. The picker itself is the base class, which gets its sizes from
 * bridgeStyle().
 */
#include "bridge/rooms/RoomTiles.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/preview/RoomPreviewPainting.h"
#include "vq_touchfield/view/RoomTileBackground.h"

#include <algorithm>

RoomTiles::RoomTiles (vq_networking::Peer& peerToShow)
    : RoomPicker (peerToShow, bridgeStyle())
{
}

vq_touchfield::RoomPicker::Style RoomTiles::bridgeStyle()
{
    Style style;
    style.numberHeight = 13.2f;
    style.textHeight = 13.2f;
    style.cornerRadius = 6.0f;
    // Gap, columns and aspect equal the defaults of MainLayout::Input, from which the panel's
    // height is worked out, so the two have to change together.
    style.gap = 4.0f;
    style.columns = 8;
    style.tileAspect = 0.7f;
    return style;
}

void RoomTiles::paintTile (juce::Graphics& g, const vq_touchfield::RoomTile& tile, juce::Rectangle<float> area,
                           bool hovered)
{
    const auto occupied = tile.state != vq_touchfield::RoomTile::empty;

    vq_touchfield::paintRoomTileBackground (g, tile, area, hovered);

    // With a gap of 4, 6 px come off each side: a 92 by 64.4 tile leaves 80 by 52.4, and 26 px of
    // that height after both 13.2 px strips.
    auto inner = area.reduced (gap + 2.0f);

    g.setFont (klomui::font (klomui::Text::caption, true));
    g.setColour (klomui::tone (occupied ? 6 : 7));
    g.drawText (juce::String (tile.room), inner.removeFromTop (std::min (inner.getHeight(), numberHeight)),
                juce::Justification::topLeft, false);

    const auto label = inner.removeFromBottom (std::min (inner.getHeight(), textHeight));
    g.setFont (klomui::font (klomui::Text::caption, false));

    if (!occupied)
    {
        g.setColour (klomui::tone (8));
        g.drawText ("EMPTY", label, juce::Justification::bottomLeft, false);
        return;
    }

    g.setColour (klomui::tone (hovered ? 6 : 7));
    // Unlike the number and the fixed words, a text too long for the tile ends in an ellipsis.
    g.drawText (tile.text, label, juce::Justification::bottomLeft, true);

    // An occupied tile in neither of these two states keeps only its number and text.
    if (tile.state == vq_touchfield::RoomTile::withoutPads)
    {
        g.setColour (klomui::tone (8));
        g.drawText ("NO MAP", inner, juce::Justification::centred, false);
    }
    else if (tile.state == vq_touchfield::RoomTile::withPads)
    {
        vq_touchfield::room_preview::paint (g, tile.content, inner.reduced (2.0f));
    }
}
