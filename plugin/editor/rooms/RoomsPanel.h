#pragma once

#include "ui_toolkit/layout/Frame.h"
#include "vq_touchfield/rooms/RoomPicker.h"

#include <functional>
#include <utility>

namespace klom::ui
{
/** The room picker's tiles in the editor's style: who is in each room, a
    small picture of its playfield, the current room outlined. */
class RoomPickerTiles : public vq_touchfield::RoomPicker
{
public:
    explicit RoomPickerTiles (vq_networking::Peer& peer);

    /** Padding 8, number line 15.8, text line 13.2, 4 columns, tiles 0.8 as
        high as wide. */
    static Style editorStyle();

    void paintTile (juce::Graphics& g, const vq_touchfield::RoomTile& tile, juce::Rectangle<float> area,
                    bool hovered) override;

    /** Who is in the room, wrapped at the width of the tile's inner area
        (below its number), and the band at the area's bottom that shows it
        whole: one text line at least, more as the words need, the picture
        keeping the rest. */
    static std::pair<juce::TextLayout, juce::Rectangle<float>>
    textLayout (const juce::String& text, juce::Rectangle<float> inner, juce::Colour colour);
};

/** The ROOM screen: the sixteen rooms as tiles under a "ROOMS" title, and
    CLOSE. A click on a tile reports its room, CLOSE reports closing; the owner
    moves the instance and closes the screen. Message thread only. */
class RoomsPanel : public klomui::Frame
{
public:
    explicit RoomsPanel (vq_networking::Peer& peer);

    /** The room (1 to 16) released on the tile it was pressed on. */
    std::function<void (int room)> onRoomPicked;
    std::function<void()> onClose;

    /** The grid's height for a panel width: four columns of 0.8-high tiles
        with 8 px around each. */
    static int gridHeightFor (int panelWidth);

    void resized() override;
    void paint (juce::Graphics& g) override;

    klomui::Frame body; // the card: a panel with square top corners
    klomui::Frame content;
    klomui::Frame tab; // the "ROOMS" title above the tiles
    juce::TextButton closeButton{"CLOSE"};
    RoomPickerTiles picker;
};
} // namespace klom::ui
