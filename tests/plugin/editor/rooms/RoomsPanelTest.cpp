/*
 * Checks the room grid from its height formula up to a pick made in a whole editor. The first test
 * is plain arithmetic; the Panel fixture builds one RoomsPanel on a real instance and reads its
 * layout, pixels and callbacks directly; the RoomsScreen test goes through the editor's main
 * layer, which holds the panel and drops it after a pick or a close. Button clicks and that
 * removal arrive as messages, so the tests run the message loop before they look at the result.
 */
#include "plugin/editor/rooms/RoomsPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/WrappedText.h"
#include "vq_networking/peer/SessionRooms.h"

#include "plugin/processor/InstanceRoots.h"

#include <gtest/gtest.h>

using klom::ui::RoomsPanel;
using vq_touchfield::RoomTile;

TEST (RoomsPanel, TheGridHeightFollowsThePanelWidth)
{
    // Tile width (max(W - 32, 1) - 40) / 4; four rows of 0.8 of it and five gaps of 8.
    EXPECT_EQ (RoomsPanel::gridHeightFor (1216), 955);
    EXPECT_EQ (RoomsPanel::gridHeightFor (432), 328);
    EXPECT_EQ (RoomsPanel::gridHeightFor (72), 40) << "tile width 0";
    // Width 50 leaves 18, so a tile is -5.5 wide and four rows take 17.6 off the 40 px of gaps:
    // 22.4, rounded to 22. The negative width is not raised to 0.
    EXPECT_EQ (RoomsPanel::gridHeightFor (50), 22) << "a negative tile width";
    // Here the clamp to 1 applies: (1 - 40) / 4 = -9.75, and 40 - 31.2 = 8.8 rounds up to 9.
    EXPECT_EQ (RoomsPanel::gridHeightFor (10), 9);
}

namespace
{
// One panel on one instance. Members are destroyed in reverse order, so roots, declared first,
// outlives the other two.
struct Panel : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        panel = std::make_unique<RoomsPanel> (*instance);
    }

    void TearDown() override
    {
        // The panel was built on a reference to the instance, so it goes first. GoogleTest also
        // calls TearDown when SetUp stopped at its assertion; resetting an empty pointer does
        // nothing.
        panel.reset();
        instance.reset();
    }

    // Paints one tile without any layout. Its 100 x 80 px sit in a 120 x 100 image, which leaves a
    // 10 px magenta margin on all sides where stray painting would show.
    juce::Image paintTile (const RoomTile& tile, bool hovered)
    {
        juce::Image image (juce::Image::ARGB, 120, 100, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::magenta);
        panel->picker.paintTile (g, tile, {10.0f, 10.0f, 100.0f, 80.0f}, hovered);
        return image;
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<RoomsPanel> panel;
};
} // namespace

TEST_F (Panel, ThePickerIsExactlyAsHighAsTheGridAndNeverBelowOnePixelInTheLayout)
{
    EXPECT_EQ (panel->picker.columns, 4);
    EXPECT_FLOAT_EQ (panel->picker.gap, 8.0f);
    EXPECT_EQ (panel->closeButton.getButtonText(), "CLOSE");
    EXPECT_EQ ((int)panel->closeButton.getProperties()["klomui.role"], 1);
    EXPECT_EQ (panel->closeButton.getTooltip(), "Back to EDIT (Esc)");

    panel->setSize (800, 900);
    const auto grid = RoomsPanel::gridHeightFor (800);
    EXPECT_EQ (panel->picker.getHeight(), grid);
    EXPECT_EQ (panel->picker.getWidth(), 800 - 32) << "panel 8 and body 16 on each side, grown back by 8";
    EXPECT_EQ (panel->tab.getHeight(), 16);
    EXPECT_EQ (panel->picker.getY(), panel->tab.getBottom() + 8 - 8) << "below the tab, grown up by 8";
    EXPECT_EQ (panel->closeButton.getHeight(), 28);
    EXPECT_TRUE (panel->closeButton.isVisible());

    // The tiles fill the grid: 8 px around each.
    const auto first = panel->picker.getTileArea (1);
    EXPECT_FLOAT_EQ (first.getX(), 8.0f);
    EXPECT_NEAR (first.getWidth(), (768.0f - 40.0f) / 4.0f, 1e-3f);

    panel->setSize (60, 400);
    // Width 60 leaves 28 for the picker and (28 - 40) / 4 = -3 for a tile; the height still
    // follows the formula, 40 - 9.6 = 30.4, so 30.
    EXPECT_EQ (panel->picker.getHeight(), RoomsPanel::gridHeightFor (60));
    EXPECT_LE (panel->picker.getTileArea (1).getWidth(), 0.0f) << "under 72 px: no tile width";

    panel->setSize (10, 400);
    // The formula gives 9 here. Less the 8 px grown at top and bottom that would be -7, so the
    // layout keeps 1 and the picker ends up 17 high, not 9.
    EXPECT_EQ (panel->picker.getHeight(), 1 + 16) << "one pixel in the layout, grown by 8 each way";
}

TEST_F (Panel, TheRoomsTitleHeadsTheGrid)
{
    panel->setSize (800, 900);
    // At scale 1 the snapshot's pixels are the panel's own coordinates, so the areas converted
    // below can index it directly.
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto title = panel->getLocalArea (&panel->tab, panel->tab.getLocalBounds());
    const auto grid = panel->getLocalArea (&panel->picker, panel->picker.getLocalBounds());
    ASSERT_LT (title.getBottom(), grid.getY() + 8) << "the title strip comes before the tiles";

    // The title's letters are the only bright pixels of the card outside the tiles.
    const auto lettersIn = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > klomui::tone (1).getBrightness() + 0.15f)
                    ++count;
        return count;
    };
    EXPECT_GT (lettersIn (title), 20) << "\"ROOMS\" is written in the strip above the grid";
    const auto card = panel->getLocalArea (&panel->body, panel->body.getLocalBounds());
    // The picker reaches 8 px past its slot in the layout, so the card's free part begins 8 px
    // above the picker's lower edge.
    const auto belowGrid = card.withTop (grid.getBottom() - 8);
    EXPECT_EQ (lettersIn (belowGrid), 0) << "nothing written under the grid";
}

TEST_F (Panel, PicksAndClosesThroughItsCallbacks)
{
    std::vector<int> picked;
    int closes = 0;
    panel->onRoomPicked = [&] (int room) { picked.push_back (room); };
    panel->onClose = [&] { ++closes; };

    ASSERT_TRUE (panel->picker.onRoomChosen);
    // Called directly in place of a click on a tile; the panel has set this hook itself and passes
    // the number on unchanged.
    panel->picker.onRoomChosen (7);
    EXPECT_EQ (picked, std::vector<int> ({7}));

    panel->closeButton.triggerClick();
    // triggerClick only posts the click, so onClose runs once the message loop gets its turn.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (closes, 1);
}

TEST_F (Panel, TheCurrentRoomIsOutlinedOnlyWhenOccupiedOrHovered)
{
    RoomTile tile;
    tile.room = 3;
    tile.isOwnRoom = true;
    tile.state = RoomTile::occupied;
    tile.text = "KLOM on studio";

    // The outline runs 0.75 px inside the tile's edge, 1.5 px wide.
    const juce::Point<int> edge (60, 10), inside (60, 14);
    auto image = paintTile (tile, false);
    EXPECT_EQ (image.getPixelAt (edge.x, edge.y), klomui::tone (6)) << "occupied: outlined";
    EXPECT_EQ (image.getPixelAt (inside.x, inside.y + 8), klomui::tone (2)) << "occupied fill";

    tile.state = RoomTile::empty;
    image = paintTile (tile, false);
    EXPECT_EQ (image.getPixelAt (edge.x, edge.y), klomui::tone (0)) << "empty, not hovered: no outline";
    EXPECT_EQ (image.getPixelAt (inside.x, inside.y + 8), klomui::tone (0));

    image = paintTile (tile, true);
    EXPECT_EQ (image.getPixelAt (edge.x, edge.y), klomui::tone (6)) << "hovered: outlined";
    EXPECT_EQ (image.getPixelAt (inside.x, inside.y + 8), klomui::tone (3)) << "hovered fill";

    // The hover stays on, so the missing outline is down to isOwnRoom alone.
    tile.isOwnRoom = false;
    tile.state = RoomTile::occupied;
    image = paintTile (tile, true);
    EXPECT_EQ (image.getPixelAt (edge.x, edge.y), klomui::tone (3)) << "another room: no outline";
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::magenta) << "nothing outside the tile";
}

TEST (RoomsScreen, OpeningMakesThePanelAndAPickedRoomMovesTheInstance)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    auto& layer = editor->mainLayer;
    editor->setSize (1216, 704);
    // The ROOM screen exists only with session rooms.
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    instance->sessionRoomsWatcher.poll();

    EXPECT_EQ (layer.roomsPanel, nullptr);
    layer.setRoomsOpen (true);
    ASSERT_NE (layer.roomsPanel, nullptr);
    auto* panel = layer.roomsPanel.get();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (layer.roomsHost.isVisible());
    EXPECT_FALSE (layer.inspector.isVisible());
    EXPECT_EQ (panel->getParentComponent(), &layer.roomsHost);
    EXPECT_FALSE (layer.roomsHost.getLocalBounds().isEmpty());
    EXPECT_EQ (panel->getBounds(), layer.roomsHost.getLocalBounds());
    EXPECT_EQ (layer.tabStrip.selected, 2);
    layer.setRoomsOpen (true);
    EXPECT_EQ (layer.roomsPanel.get(), panel) << "unchanged: nothing happens";

    // The pick has to differ from the current room, or the move would prove nothing: from 5 it
    // goes to 6, from any other room to 5.
    const auto room = instance->getRoom() == 5 ? 6 : 5;
    panel->onRoomPicked (room);
    EXPECT_EQ (instance->getRoom(), room);
    // onRoomPicked belongs to the panel, so deleting the panel inside the call would destroy the
    // function while it runs. The panel outlives the call and goes with a later message.
    EXPECT_NE (layer.roomsPanel, nullptr) << "closed asynchronously";
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return layer.roomsPanel == nullptr; }));
    EXPECT_FALSE (layer.roomsOpen);
    EXPECT_EQ (roots.userRoot().getChildFile ("lastRoom.txt").loadFileAsString().trim(), juce::String (room));
    EXPECT_EQ (layer.tabStrip.labels[2], "ROOM " + juce::String (room));
    EXPECT_TRUE (layer.inspector.isVisible());

    layer.setRoomsOpen (true);
    ASSERT_NE (layer.roomsPanel, nullptr);
    layer.roomsPanel->closeButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return layer.roomsPanel == nullptr; }));

    // A close that arrives after the editor went does nothing.
    layer.setRoomsOpen (true);
    // The order is the point: onClose leaves its work to a later message, the editor is destroyed
    // before that message is delivered, and only then does the loop run. After the reset, layer
    // refers to a destroyed object and must not be used.
    layer.roomsPanel->onClose();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST_F (Panel, WhoIsInARoomShowsWholeOnItsTileAtTheDefaultSize)
{
    // The ROOM screen of a default-sized editor: four columns over 1216 px.
    panel->setBounds (0, 0, 1216, RoomsPanel::gridHeightFor (1216) + 120);
    const auto tile = panel->picker.getTileArea (1);
    // A tile is (1184 - 40) / 4 = 286 px wide, which leaves 270 px for the text after 8 px on
    // either side.
    const auto inner = tile.reduced (8.0f).withTrimmedTop (15.8f);

    for (const juce::String text :
         {"KLOM on vq-build-machine-of-the-studio", "KLOM on studio-pc, KLOM on laptop, VANTORQUELL x2"})
    {
        const auto [layout, box] = klom::ui::RoomPickerTiles::textLayout (text, inner, juce::Colours::white);
        EXPECT_TRUE (klomui::layoutFits (layout, box)) << text;
        EXPECT_TRUE (inner.contains (box)) << text;
        EXPECT_GT (inner.getHeight() - box.getHeight(), 0.3f * inner.getHeight())
            << "the picture keeps most of the tile";
    }

    // A small tile still gives one line, the rest to its picture.
    const juce::Rectangle<float> small (0.0f, 0.0f, 80.0f, 60.0f);
    EXPECT_FLOAT_EQ (klom::ui::RoomPickerTiles::textLayout ("KLOM", small, juce::Colours::white).second.getHeight(),
                     13.2f);
}
