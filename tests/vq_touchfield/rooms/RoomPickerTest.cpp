#include "vq_touchfield/rooms/RoomsPeer.h"

#include "vq_touchfield/rooms/RoomPicker.h"

#include "ui_toolkit/Pixels.h"

#include <gtest/gtest.h>

#include <optional>

using vq_touchfield::RoomPicker;
using vq_touchfield::RoomTile;

TEST (RoomPicker, LaysTheSixteenRoomsOutInRowsOfItsColumns)
{
    vq_test::RoomsPeer peer;
    RoomPicker picker (peer, {});
    picker.gap = 4.0f;

    const struct
    {
        int columns;
        int rows;
        int room;
        juce::Rectangle<float> tile;
    } cases[] = {
        // 800 x 200: tiles (800 - 4 x 9) / 8 = 95.5 wide, (200 - 4 x 3) / 2 = 94 high.
        {8, 2, 1, {4.0f, 4.0f, 95.5f, 94.0f}},
        {8, 2, 10, {4.0f + 99.5f, 102.0f, 95.5f, 94.0f}},
        // Three columns: six rows, room 16 alone in the last.
        {3, 6, 16, {4.0f, 4.0f + 5 * (172.0f / 6.0f + 4.0f), (800.0f - 16.0f) / 3.0f, 172.0f / 6.0f}},
        // No columns counts as one: one room per row.
        {0, 16, 2, {4.0f, 4.0f + (132.0f / 16.0f + 4.0f), 792.0f, 132.0f / 16.0f}},
    };

    for (const auto& c : cases)
    {
        picker.columns = c.columns;
        picker.setSize (800, 200);
        EXPECT_EQ (picker.getRows(), c.rows) << c.columns;

        const auto tile = picker.getTileArea (c.room);
        EXPECT_NEAR (tile.getX(), c.tile.getX(), 1e-3) << c.columns;
        EXPECT_NEAR (tile.getY(), c.tile.getY(), 1e-3) << c.columns;
        EXPECT_NEAR (tile.getWidth(), c.tile.getWidth(), 1e-3) << c.columns;
        EXPECT_NEAR (tile.getHeight(), c.tile.getHeight(), 1e-3) << c.columns;

        // Left and top edges belong to the tile, right and bottom ones do not; gaps hit nothing.
        EXPECT_EQ (picker.getRoomAt (tile.getPosition()), c.room);
        EXPECT_EQ (picker.getRoomAt (tile.getBottomRight() - juce::Point<float> (0.01f, 0.01f)), c.room);
        EXPECT_NE (picker.getRoomAt (tile.getBottomRight()), c.room);
        EXPECT_EQ (picker.getRoomAt ({1.0f, 1.0f}), 0);
    }
}

namespace
{
/** A picker on the desktop, fed real mouse events through its window. */
struct PickerOnScreen
{
    explicit PickerOnScreen (vq_networking::Peer& peer)
        : picker (peer, {})
    {
        picker.setBounds (100, 100, 800, 200);
        picker.addToDesktop (0);
        picker.setVisible (true);
        picker.onRoomChosen = [this] (int room) { chosen.push_back (room); };
    }

    void send (int room, bool pressed)
    {
        auto* window = picker.getPeer();
        ASSERT_NE (window, nullptr);
        time += 50;
        window->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, picker.getTileArea (room).getCentre(),
                                  pressed ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  time, {}, 0);
    }

    RoomPicker picker;
    std::vector<int> chosen;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST (RoomPicker, ChoosesTheRoomWherePressAndReleaseMeet)
{
    const struct
    {
        bool byTouch;
        std::vector<int> path; // pressed on the first room, moved through the rest, released on the last
        std::optional<int> chosen;
        std::optional<int> hoveredAfter;
    } cases[] = {
        {false, {3, 3}, 3, 3},
        {true, {3, 3}, 3, 0}, // a lifted finger hovers over nothing
        {false, {3, 5}, std::nullopt, std::nullopt},
        {true, {3, 5}, std::nullopt, std::nullopt},
        {false, {3, 5, 3}, 3, 3}, // moving in between does not matter
        {true, {3, 5, 3}, 3, 0},
    };

    vq_test::RoomsPeer peer;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << (c.byTouch ? "touch " : "mouse ") << c.path.front() << "->"
                                           << c.path.back() << " in " << c.path.size());
        PickerOnScreen screen (peer);
        ASSERT_TRUE (screen.picker.isShowing());

        // The mouse comes through the window. JUCE makes no touch sources on
        // Linux, so a finger's release is handed to the picker directly.
        screen.send (c.path.front(), false);

        for (size_t i = 0; i < c.path.size(); ++i)
        {
            screen.send (c.path[i], true);

            if (i == 0)
            {
                EXPECT_EQ (screen.picker.pressedRoom, c.path.front());
                EXPECT_EQ (screen.picker.hoveredRoom, c.path.front());
            }
        }

        if (c.byTouch)
            screen.picker.release (screen.picker.getTileArea (c.path.back()).getCentre(), c.path.size() > 2, true);
        else
            screen.send (c.path.back(), false);

        EXPECT_EQ (screen.picker.pressedRoom, 0);
        EXPECT_EQ (screen.chosen, c.chosen.has_value() ? std::vector<int>{*c.chosen} : std::vector<int>{});

        if (c.hoveredAfter.has_value())
        {
            EXPECT_EQ (screen.picker.hoveredRoom, *c.hoveredAfter);
        }
    }
}

TEST (RoomPicker, HoverFollowsTheMouseAndLeavesWithIt)
{
    vq_test::RoomsPeer peer;
    PickerOnScreen screen (peer);

    screen.send (7, false);
    EXPECT_EQ (screen.picker.hoveredRoom, 7);
    screen.send (12, false);
    EXPECT_EQ (screen.picker.hoveredRoom, 12);

    auto* window = screen.picker.getPeer();
    window->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, {-50.0f, -50.0f}, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              screen.time + 50, {}, 0);
    EXPECT_EQ (screen.picker.hoveredRoom, 0);
    EXPECT_TRUE (screen.chosen.empty());
}

TEST (RoomPicker, WatchesTheOtherRoomsWhileItIsShowing)
{
    vq_test::RoomsPeer watcher ("KLOM", true);
    vq_test::RoomsPeer other ("VANTORQUELL", false);
    other.content = vq_test::padsContent ({{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}});
    other.setRoom (4);
    watcher.connect();
    other.connect();

    // Heard but not asked yet: the room shows only its occupant count.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return watcher.getRoomOccupants (4).size() == 1; }));
    EXPECT_EQ (RoomTile::describe (watcher, 4).state, RoomTile::occupied);
    EXPECT_EQ (RoomTile::describe (watcher, 4).text, "1 peer");

    juce::Component window;
    window.setBounds (100, 100, 800, 200);
    auto picker = std::make_unique<RoomPicker> (watcher, RoomPicker::Style{});
    picker->setBounds (window.getLocalBounds());
    window.addAndMakeVisible (*picker);
    EXPECT_FALSE (picker->watchingRooms); // not on screen yet

    // On screen once the display has mapped the window, which a busy X server
    // may take a moment to say.
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return picker->watchingRooms; }));

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return RoomTile::describe (watcher, 4).state == RoomTile::withPads; }));
    const auto tile = RoomTile::describe (watcher, 4);
    EXPECT_EQ (tile.text, "VANTORQUELL");
    EXPECT_TRUE (tile.content.isEquivalentTo (other.content));

    // Hidden by itself: at once; hidden with its window: by its timer.
    picker->setVisible (false);
    EXPECT_FALSE (picker->watchingRooms);
    picker->setVisible (true);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return picker->watchingRooms; }));
    window.setVisible (false);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !picker->watchingRooms; }));

    window.setVisible (true);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return picker->watchingRooms; }));
    picker.reset(); // stops watching as it goes
}

TEST (RoomPicker, DrawsItsOwnEmptyAndHoveredTilesInItsColours)
{
    vq_test::RoomsPeer peer;
    RoomPicker picker (peer, {});
    picker.setSize (800, 200);
    picker.hoveredRoom = 3;

    vq_test::Canvas canvas (800, 200);
    canvas.paint ([&] (juce::Graphics& g) { picker.paint (g); });

    const auto rightMiddle = [&] (int room)
    {
        const auto tile = picker.getTileArea (room);
        return juce::Point<int> ((int)tile.getRight() - 8, (int)tile.getCentreY());
    };
    const auto at = [&] (juce::Point<int> p) { return canvas.at (p.x, p.y); };

    // Room 1, the own room: occupied fill, outlined in the own-room colour.
    EXPECT_EQ (at (rightMiddle (1)), juce::Colour (picker.tileColour));
    EXPECT_EQ (canvas.at (5, (int)picker.getTileArea (1).getCentreY()), juce::Colour (picker.ownRoomColour));

    // Room 2 empty; room 3 empty and hovered: the empty fill with a hover outline.
    EXPECT_EQ (at (rightMiddle (2)), juce::Colour (picker.emptyTileColour));
    EXPECT_EQ (at (rightMiddle (3)), juce::Colour (picker.emptyTileColour));
    const auto hoveredLeft = (int)picker.getTileArea (3).getX();
    EXPECT_NE (canvas.at (hoveredLeft, (int)picker.getTileArea (3).getCentreY()),
               canvas.at ((int)picker.getTileArea (2).getX(), (int)picker.getTileArea (2).getCentreY()));
    EXPECT_TRUE (canvas.untouched (1, 1)); // the background is the owner's
}
