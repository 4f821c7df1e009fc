#pragma once

#include "vq_touchfield/rooms/RoomPicker.h"

/** The bridge's room picker: the rooms drawn in the toolkit's tones, eight
    to a row. */
class RoomTiles : public vq_touchfield::RoomPicker
{
public:
    explicit RoomTiles (vq_networking::Peer& peer);

    /** The bridge's sizes: 13.2 px texts, corner 6, gap 4, eight columns, tiles 0.7 as high as wide. */
    static Style bridgeStyle();

    void paintTile (juce::Graphics& g, const vq_touchfield::RoomTile& tile, juce::Rectangle<float> area,
                    bool hovered) override;
};
