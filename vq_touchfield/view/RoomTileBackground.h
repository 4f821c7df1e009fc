#pragma once

#include "vq_touchfield/rooms/RoomTile.h"

#include <juce_graphics/juce_graphics.h>

namespace vq_touchfield
{
/** A room tile's ground, alike in the plug-in's rooms panel and the bridge's:
    an occupied or hovered tile on tone 2 (3 while hovered), the own room
    outlined in tone 6, an empty one on tone 0. */
void paintRoomTileBackground (juce::Graphics& g, const RoomTile& tile, juce::Rectangle<float> area, bool hovered);
} // namespace vq_touchfield
