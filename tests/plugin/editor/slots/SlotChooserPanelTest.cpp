/*
 * Tests the chooser that asks which gesture and layer of a pad new sounds should go to. Some tests
 * build the panel directly and ask it for its layout and hover sets; others open it in a call-out
 * through openSlotChooser or chooseSlot, find it again on the desktop and press cells. A choice
 * and the closing after it arrive through the message loop, so those tests pump messages before
 * they check. The open chooser is shared by the whole process, so it must be closed before the
 * next opening.
 */
#include "plugin/editor/slots/SlotChooserPanel.h"

#include "plugin/model/SoundIDs.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
namespace gs = klom::gesture_samples;
using klom_test::GroupBuilder;

// Gesture numbers as the pads and cells carry them. The panel's middle row shows them in another
// order: top, bottom, left, right.
constexpr int touch = 0, left = 1, right = 2, top = 3, bottom = 4;

// One instance whose pad 1 plays sound 0 on Touch and sound 1 on Top Edge, both on layer 1. Layer
// 2 can therefore be chosen on these two gestures but not on Left or Right, which gives the tests
// both outcomes.
struct SlotChooser : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        // Touch and Top Edge on with one sound each, the other gestures off.
        group = GroupBuilder ("inst_1", 1)
                    .sound (klom_test::writeToneWav (roots.temp.folder.getChildFile ("a.wav")), 0)
                    .sound (klom_test::writeToneWav (roots.temp.folder.getChildFile ("b.wav")), 1)
                    .pad (1, touch, {0})
                    .pad (1, top, {1})
                    .sourceProperty ("color", "ffd02020")
                    .build();
        plugin.appendChild (group, nullptr);
    }

    // A chooser left open would make the next test's openings be turned away. It was also opened
    // with this fixture's processor and look, which are destroyed after this.
    void TearDown() override
    {
        closeAll();
        ASSERT_FALSE (gs::SlotChooserPanel::isOpen());
    }

    /** The panel of the open call-out, or nullptr. */
    static gs::SlotChooserPanel* openPanel()
    {
        auto& desktop = juce::Desktop::getInstance();

        // A call-out is a top-level desktop component with the panel as a direct child. A panel
        // that a test builds itself sits in no call-out, so it is not found here though isOpen()
        // is true.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                for (auto* child : box->getChildren())
                    if (auto* panel = dynamic_cast<gs::SlotChooserPanel*> (child))
                        return panel;

        return nullptr;
    }

    // Dismisses the chooser's call-out, if there is one, and waits for the panel to go. dismiss()
    // just posts a message, so without pumping the chooser would still count as open.
    static void closeAll()
    {
        if (auto* panel = openPanel())
            if (auto* box = panel->findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();

        vq_test::pumpUntil ([] { return !gs::SlotChooserPanel::isOpen(); });
    }

    // Hands the panel a made-up press at a point in its own coordinates. The choice is taken on
    // mouseDown, so no release has to follow.
    static void click (gs::SlotChooserPanel& panel, juce::Point<int> at)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                      juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1,
                                      false);
        panel.mouseDown (event);
    }

    // Returns the panel's own cell, not a copy, so that its address can be compared with the
    // result of cellAt(). The reference lasts as long as the panel's cell list.
    static const gs::SlotChooserPanel::Cell& cellOf (const gs::SlotChooserPanel& panel, int gesture, int layer)
    {
        for (const auto& cell : panel.cells)
            if (cell.gesture == gesture && cell.layer == layer)
                return cell;

        throw std::runtime_error ("no such cell");
    }

    juce::Array<juce::File> files (int count) const
    {
        juce::Array<juce::File> result;

        for (int i = 0; i < count; ++i)
            result.add (klom_test::writeToneWav (roots.temp.folder.getChildFile ("f" + juce::String (i) + ".wav")));

        return result;
    }

    // Declared before the processor, so that it exists when the instance is created and is
    // destroyed after it.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    klomui::KlomLookAndFeel look;
    juce::ValueTree plugin, group;
};
} // namespace

TEST_F (SlotChooser, LayoutOfTitlesLabelsAndCells)
{
    int closed = 0;
    {
        gs::SlotChooserPanel panel (
            *processor, "inst_1", 1, {}, [&] { ++closed; }, 1);
        // Four cells of 81 with gaps of 2 run from x 30 to 360, and 8 more make 368. The last row
        // of cells starts at 292 and ends at 333, and 8 more make 341.
        EXPECT_EQ (panel.getWidth(), 368);
        EXPECT_EQ (panel.getHeight(), 341);
        EXPECT_TRUE (gs::SlotChooserPanel::isOpen());

        ASSERT_EQ (panel.titles.size(), 3u);
        // The y of the title, then of its layer 1 and layer 2. The blocks repeat every 111 pixels,
        // with the layers 18 and 62 below their title: 119 + 18 = 137, 119 + 62 = 181.
        const std::vector<std::tuple<juce::String, int, int, int>> rows{
            {"TOUCH", 8, 26, 70}, {"SLIDE", 119, 137, 181}, {"SHAKE", 230, 248, 292}};

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& [title, titleY, l1, l2] = rows[i];
            EXPECT_EQ (panel.titles[i].text, title);
            EXPECT_EQ (panel.titles[i].area, juce::Rectangle<int> (30, titleY, 330, 15)) << title;
            EXPECT_EQ (panel.layerLabels[2 * i].area, juce::Rectangle<int> (8, l1, 18, 41)) << title;
            EXPECT_EQ (panel.layerLabels[2 * i].text, "L1");
            EXPECT_EQ (panel.layerLabels[2 * i + 1].area, juce::Rectangle<int> (8, l2, 18, 41)) << title;
            EXPECT_EQ (panel.layerLabels[2 * i + 1].text, "L2");
        }

        ASSERT_EQ (panel.cells.size(), 18u);
        EXPECT_EQ (cellOf (panel, touch, 0).area, juce::Rectangle<int> (30, 26, 81, 41));
        EXPECT_EQ (cellOf (panel, top, 0).area, juce::Rectangle<int> (30, 137, 81, 41));
        EXPECT_EQ (cellOf (panel, right, 1).area, juce::Rectangle<int> (279, 181, 81, 41));
        EXPECT_EQ (cellOf (panel, 8, 1).area, juce::Rectangle<int> (113, 292, 81, 41));

        // L2 only where L1 plays a note.
        EXPECT_TRUE (panel.isChoosable (cellOf (panel, touch, 1)));
        EXPECT_TRUE (panel.isChoosable (cellOf (panel, left, 0)));
        EXPECT_FALSE (panel.isChoosable (cellOf (panel, left, 1)));

        // Right and bottom edges of a cell lie outside it.
        EXPECT_EQ (panel.cellAt ({30, 26}, false), &cellOf (panel, touch, 0));
        EXPECT_EQ (panel.cellAt ({111, 26}, false), nullptr);
        EXPECT_EQ (panel.cellAt ({30, 67}, false), nullptr);
        // With true, a cell is found only if it can be chosen. (280, 182) lies inside layer 2 of
        // Right, which is off, so the result is nullptr.
        EXPECT_EQ (panel.cellAt ({31, 71}, true), &cellOf (panel, touch, 1));
        EXPECT_EQ (panel.cellAt ({280, 182}, true), nullptr);
        EXPECT_EQ (closed, 0);
    }
    // The closing callback runs when the panel is destroyed at the end of the block.
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (gs::SlotChooserPanel::isOpen());
}

// hoverSetAt() gives the cells that the files would go to: the one under the point, then the next
// gestures of its row, one per file. Three files on Top Edge reach Bottom and Left.
TEST_F (SlotChooser, HoverSets)
{
    gs::SlotChooserPanel three (*processor, "inst_1", 1, {}, {}, 3);
    using Set = std::vector<std::pair<int, int>>;
    EXPECT_EQ (three.hoverSetAt (cellOf (three, top, 0).area.getCentre()), (Set{{top, 0}, {bottom, 0}, {left, 0}}));
    // From L2 of Top Edge: layer 1 only where the gesture's first layer plays.
    EXPECT_EQ (three.hoverSetAt (cellOf (three, top, 1).area.getCentre()), (Set{{top, 1}, {bottom, 0}, {left, 0}}));
    EXPECT_EQ (three.hoverSetAt (cellOf (three, left, 1).area.getCentre()), Set{});
    EXPECT_EQ (three.hoverSetAt ({2, 2}), Set{});
    // The count is read at each call. Touch is alone in its row, so five files still give one
    // cell, and a row of four gives no more than four.
    three.fileCount = 5;
    EXPECT_EQ (three.hoverSetAt (cellOf (three, touch, 0).area.getCentre()), (Set{{touch, 0}}));
    EXPECT_EQ (three.hoverSetAt (cellOf (three, 5, 0).area.getCentre()).size(), 4u);
    three.fileCount = 0;
    EXPECT_EQ (three.hoverSetAt (cellOf (three, 5, 0).area.getCentre()), (Set{{5, 0}}));
}

TEST_F (SlotChooser, HoveredCellsAreOutlinedUnderThePointer)
{
    struct Case
    {
        int fileCount;
        int hovered;
        std::vector<int> outlined, plain;
    };

    const std::vector<Case> table{{3, top, {top, bottom, left}, {right, touch}}, {5, touch, {touch}, {top, left}}};
    const auto highlight = klomui::tone (9);

    for (const auto& c : table)
    {
        const juce::Point<int> point (300, 300);
        gs::openSlotChooser (*processor, look, point, "inst_1", 1, {}, {}, c.fileCount);
        auto* panel = openPanel();
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return panel->isShowing(); }));

        const auto target = panel->localPointToGlobal (cellOf (*panel, c.hovered, 0).area.getCentre());
        juce::Desktop::setMousePosition (target);
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return juce::Desktop::getMousePosition() == target; }));

        // The snapshot paints the panel during the call, so no repaint has to be awaited. At scale
        // 1 its pixels match the cells' coordinates.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);

        const auto edgePixel = [&] (int gesture)
        {
            const auto& area = cellOf (*panel, gesture, 0).area;
            return image.getPixelAt (area.getX(), area.getCentreY());
        };

        for (const auto gesture : c.outlined)
        {
            const auto pixel = edgePixel (gesture);
            EXPECT_NEAR (pixel.getRed(), highlight.getRed(), 4) << gesture;
            EXPECT_NEAR (pixel.getBlue(), highlight.getBlue(), 4) << gesture;
            EXPECT_EQ (pixel.getAlpha(), 255) << gesture;
        }

        for (const auto gesture : c.plain)
        {
            const auto pixel = edgePixel (gesture);
            // One difference is enough: a plain edge may share the red or the blue or be opaque,
            // but not all three together.
            EXPECT_FALSE (std::abs (pixel.getRed() - highlight.getRed()) <= 4 &&
                          std::abs (pixel.getBlue() - highlight.getBlue()) <= 4 && pixel.getAlpha() == 255)
                << gesture;
        }

        closeAll();
    }
}

TEST_F (SlotChooser, AChoiceRunsTheCallbackOnceThenCloses)
{
    std::vector<std::pair<int, int>> choices;
    int closed = 0;
    bool closedAfterChoice = false;

    gs::openSlotChooser (
        *processor, look, {200, 200}, "inst_1", 1, [&] (int g, int layer) { choices.emplace_back (g, layer); },
        [&]
        {
            ++closed;
            // Notes at closing time whether the choice had already been delivered, which fixes the
            // order of the two callbacks.
            closedAfterChoice = !choices.empty();
        },
        1);
    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);

    // A click on an L2 cell that is not choosable does nothing.
    click (*panel, cellOf (*panel, left, 1).area.getCentre());
    EXPECT_FALSE (panel->chosen);
    click (*panel, {3, 3});
    EXPECT_FALSE (panel->chosen);

    click (*panel, cellOf (*panel, top, 1).area.getCentre());
    click (*panel, cellOf (*panel, touch, 0).area.getCentre()); // ignored once chosen
    EXPECT_TRUE (choices.empty()) << "delivered later, on the message thread";

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return closed > 0; }));
    EXPECT_EQ (choices, (std::vector<std::pair<int, int>>{{top, 1}}));
    EXPECT_TRUE (closedAfterChoice);
    // The condition never holds, so messages run for the whole time given and a second closing
    // call would show in the count.
    vq_test::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (gs::SlotChooserPanel::isOpen());
}

// An opening that is turned away runs its own closing callback at once and leaves the chooser that
// is already open alone.
TEST_F (SlotChooser, OnlyOneChooserInTheProcess)
{
    int firstClosed = 0, secondClosed = 0, thirdClosed = 0, missingClosed = 0;
    gs::openSlotChooser (
        *processor, look, {200, 200}, "inst_1", 1, {}, [&] { ++firstClosed; }, 1);
    ASSERT_NE (openPanel(), nullptr);

    gs::openSlotChooser (
        *processor, look, {400, 200}, "inst_1", 1, {}, [&] { ++secondClosed; }, 1);
    EXPECT_EQ (secondClosed, 1);

    // Also from another instance of the process.
    auto other = klom_test::createInstance();
    ASSERT_NE (other, nullptr);
    // The other instance gets the same pad, so a missing pad cannot be the reason that its chooser
    // does not open.
    klom_test::ownPlugin (*other).appendChild (GroupBuilder ("inst_1", 1).pad (1, touch, {0}).build(), nullptr);
    gs::openSlotChooser (
        *other, look, {400, 200}, "inst_1", 1, {}, [&] { ++thirdClosed; }, 1);
    EXPECT_EQ (thirdClosed, 1);
    EXPECT_EQ (firstClosed, 0);
    EXPECT_NE (openPanel(), nullptr);

    closeAll();
    EXPECT_EQ (firstClosed, 1);

    // No such pad: nothing opens.
    gs::openSlotChooser (
        *processor, look, {200, 200}, "inst_1", 7, {}, [&] { ++missingClosed; }, 1);
    EXPECT_EQ (missingClosed, 1);
    EXPECT_EQ (openPanel(), nullptr);
}

TEST_F (SlotChooser, ChooseSlotPlacesTheFilesAndReports)
{
    std::vector<std::pair<int, int>> placed;
    int closed = 0;

    // Without files nothing opens.
    gs::chooseSlot (
        *processor, look, {200, 200}, "inst_1", 1, {}, [&] (int r, int g) { placed.emplace_back (r, g); },
        [&] { ++closed; });
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (openPanel(), nullptr);

    gs::chooseSlot (
        *processor, look, {200, 200}, "inst_1", 1, files (2), [&] (int r, int g) { placed.emplace_back (r, g); },
        [&] { ++closed; });
    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    click (*panel, cellOf (*panel, bottom, 0).area.getCentre());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return closed == 2; }));
    EXPECT_EQ (placed, (std::vector<std::pair<int, int>>{{2, bottom}}));
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Drop samples on Bottom Edge");
    // A ValueTree is a handle to shared data, so kit still refers to the same node once the pad is
    // removed below.
    const auto kit = klom_test::kitIn (group);
    EXPECT_EQ (kit.getNumChildren(), 4);
    EXPECT_EQ (kit.getChild (2)[S::name].toString(), "f0");
    EXPECT_EQ (kit.getChild (3)[S::name].toString(), "f1");

    // The pad goes while the chooser is open: no placement, no report.
    gs::chooseSlot (
        *processor, look, {200, 200}, "inst_1", 1, files (1), [&] (int r, int g) { placed.emplace_back (r, g); },
        [&] { ++closed; });
    panel = openPanel();
    ASSERT_NE (panel, nullptr);
    plugin.removeChild (group, nullptr);
    click (*panel, cellOf (*panel, touch, 0).area.getCentre());
    // The closing is reported even though nothing is placed, so the wait ends.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return closed == 3; }));
    EXPECT_EQ (placed.size(), 1u);
    EXPECT_EQ (kit.getNumChildren(), 4);
}

TEST (SlotChooserPlacement, CallOutBoxStaysOnItsDisplay)
{
    const auto display = [] (juce::Rectangle<int> total, juce::Rectangle<int> user)
    {
        juce::Displays::Display d;
        d.totalArea = total;
        d.userArea = user;
        return d;
    };

    const juce::Rectangle<int> box (0, 0, 416, 389);
    const juce::Array<juce::Displays::Display> one{display ({0, 0, 1600, 1000}, {0, 25, 1600, 975})};
    const juce::Array<juce::Displays::Display> two{display ({0, 0, 1600, 1000}, {0, 25, 1600, 975}),
                                                   display ({1600, 0, 1280, 800}, {1600, 0, 1280, 760})};

    struct Case
    {
        const char* what;
        juce::Point<int> point;
        const juce::Array<juce::Displays::Display>* displays;
        juce::Rectangle<int> expected;
    };

    const juce::Array<juce::Displays::Display> none;
    const juce::Array<juce::Displays::Display> small{display ({0, 0, 300, 300}, {0, 0, 300, 300})};
    const juce::Array<juce::Displays::Display> tie{display ({0, 0, 100, 100}, {0, 0, 100, 100}),
                                                   display ({200, 0, 100, 100}, {200, 0, 100, 100})};

    // The box starts 20 left of and above the point and is then moved into the usable area. (2870,
    // 790) gives (2850, 770), but the second display ends at 2880 and 760, so the corner becomes
    // 2880 - 416 = 2464 and 760 - 389 = 371. A box larger than the display shrinks to it. With no
    // display nothing limits the corner: 5 - 20 = -15.
    const std::vector<Case> table{
        {"plain", {500, 400}, &one, {480, 380, 416, 389}},
        {"10 px from the right edge", {1590, 400}, &one, {1184, 380, 416, 389}},
        {"near the top: below the menu bar", {500, 10}, &one, {480, 25, 416, 389}},
        {"near the bottom", {500, 990}, &one, {480, 611, 416, 389}},
        {"second display", {2870, 790}, &two, {2464, 371, 416, 389}},
        {"between displays: the nearest", {1500, 1200}, &two, {1184, 611, 416, 389}},
        {"equal distances: the later one", {150, 500}, &tie, {200, 0, 100, 100}},
        {"larger than the display", {50, 50}, &small, {0, 0, 300, 300}},
        {"no display", {5, 5}, &none, {-15, -15, 416, 389}},
    };

    for (const auto& c : table)
        EXPECT_EQ (gs::chooserBoxBounds (c.point, box, *c.displays), c.expected) << c.what;
}
