/*
 * Paints the room tiles onto an off-screen canvas and compares pixels with the tone table. The
 * tiles get the own room's map from a peer that never has a network behind it; the test changes
 * that peer's content and the hovered room, then paints to see the effect. Sample points come from
 * getTileArea, so they follow the layout.
 */
#include "bridge/rooms/RoomTiles.h"

#include "ui_toolkit/Pixels.h"
#include "ui_toolkit/look/Tokens.h"
#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace
{
class OfflinePeer final : public vq_networking::Peer
{
public:
    // Disconnects while the overrides below can still be reached; once the base destructor runs,
    // virtual calls no longer land in this class.
    ~OfflinePeer() override { disconnect(); }
    vq_networking::PeerDefinition getPeerDefinition() const override { return {"VANTORQUELL", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
    juce::ValueTree makeRoomPreviewContent() const override { return content; }

    juce::ValueTree content;
};

juce::Colour tone (int i) { return juce::Colour (klomui::tokens::tones[(size_t)i]); }
} // namespace

TEST (RoomTiles, DrawsTheRoomsInTheBridgesConstantTones)
{
    namespace IDs = vq_touchfield::IDs;
    OfflinePeer peer;

    // The own room's map: one red pad over the whole map.
    juce::ValueTree pad (IDs::PAD);
    // Both colours are the same opaque red, so the pixel checked doesn't depend on which of them
    // is drawn there.
    pad.setProperty (IDs::colour, "ffff0000", nullptr);
    pad.setProperty (IDs::bgColour, "ffff0000", nullptr);
    peer.content = juce::ValueTree (IDs::PADS);
    peer.content.appendChild (pad, nullptr);

    RoomTiles tiles (peer);
    EXPECT_EQ (tiles.columns, 8);
    EXPECT_FLOAT_EQ (tiles.tileAspect, 0.7f);
    tiles.setSize (800, 300);
    tiles.hoveredRoom = 2;

    vq_test::Canvas canvas (800, 300);
    canvas.paint ([&] (juce::Graphics& g) { tiles.paint (g); });

    const auto own = tiles.getTileArea (1);
    const auto rightMiddle = [&] (int room)
    {
        // Three pixels in from the right edge at mid-height lies inside the outline and beside the
        // preview. In room 1 this must give the fill, tone 2, and neither tone 6 nor red.
        const auto tile = tiles.getTileArea (room);
        return canvas.at ((int)tile.getRight() - 3, (int)tile.getCentreY());
    };

    // Own room: tone 2 with a tone 6 outline, its preview in the middle.
    EXPECT_EQ (rightMiddle (1), tone (2));
    EXPECT_EQ (canvas.at ((int)own.getX(), (int)own.getCentreY()), tone (6));
    EXPECT_EQ (canvas.at ((int)own.getCentreX(), (int)own.getCentreY()), juce::Colour (0xffff0000));

    // Room 2 empty but hovered: tone 3; the other empty rooms tone 0.
    EXPECT_EQ (rightMiddle (2), tone (3));
    EXPECT_EQ (rightMiddle (3), tone (0));
    EXPECT_EQ (rightMiddle (16), tone (0));
    EXPECT_TRUE (canvas.untouched (1, 1));

    // Without pads the own room says so in tone 8 instead of drawing a preview.
    peer.content = juce::ValueTree (IDs::PADS);
    // A fresh canvas, since red left from the first painting would be counted below.
    vq_test::Canvas noMap (800, 300);
    noMap.paint ([&] (juce::Graphics& g) { tiles.paint (g); });
    // Trims the tile to its middle, so that tone 8 elsewhere in the tile can't satisfy the count.
    const auto middle = own.reduced (6.0f).withTrimmedTop (13.2f).withTrimmedBottom (13.2f).toNearestInt();
    int toneEight = 0, red = 0;

    for (int y = middle.getY(); y < middle.getBottom(); ++y)
        for (int x = middle.getX(); x < middle.getRight(); ++x)
        {
            // Smoothed text has few pixels of the exact tone, and their places depend on the font.
            // Counting them avoids relying on one point.
            toneEight += noMap.at (x, y) == tone (8) ? 1 : 0;
            red += noMap.at (x, y) == juce::Colour (0xffff0000) ? 1 : 0;
        }

    EXPECT_GT (toneEight, 0);
    EXPECT_EQ (red, 0);
}
