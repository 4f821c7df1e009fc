/*
 * Tests how a pad's axes are mapped to macros, from the pure checks on pools and range text up to
 * a controller message that turns an engine's macro. A mapping starts in a tab call, a menu pick
 * or a drop, is written to the pad's value tree as one undo step, and reaches the rows afterwards
 * through the message loop. Tests must therefore run that loop before they look at rows or
 * heights. Knob changes take a further delay, since the row's timer gathers them into one write.
 * Expected numbers depend on the sounds, pad and cleared undo history that the fixture sets up.
 */
#include "plugin/editor/pad_inspector/AxisMappingTab.h"
#include "plugin/editor/pad_inspector/PadInspector.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/inspector/PadGesturesPane.h"
#include "plugin/model/kit/AxisGrant.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

/* The pad inspector's axis mapping tab on an instance's own map: rows per
   axis, the "+" and tile menus, delayed range writes, refusals of full
   pools, and the inspector's natural heights. */

namespace
{
namespace TF = vq_touchfield::IDs;
namespace pm = klom::pad_mapping;
using Axis = pm::Axis;

// Gives pending callbacks 30 ms to run. It suits checks that nothing happened, where there is no
// condition to wait for.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

/** Runs the message loop until the condition holds (at most about 5 s). */
template <typename Condition>
bool settleUntil (Condition condition)
{
    // Each pass runs the loop for 10 ms, so an early success costs little. The condition is asked
    // once more at the end, which lets the last pass count and makes a timeout return false.
    for (int i = 0; i < 500 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}

/** A plugin node whose other pads take every gesture note, every controller,
    both or neither, and one pad of the given form: no Touch ("none"), a
    Touch without controllers ("touch") or one whose X has controller 5
    ("touchX"). */
struct PoolMap
{
    PoolMap (const juce::String& form, bool notesFull, bool controllersFull)
    {
        juce::ValueTree group (TF::GROUP, {{TF::groupId, 1}});
        plugin.appendChild (group, nullptr);

        // The flag sits in the loop condition, so a pool that is not full adds no pads. Ids from
        // 1000 here and from 2001 below stay clear of each other and of the tested pad's 1.
        for (int note = 0; notesFull && note < 128; ++note)
        {
            juce::ValueTree other (TF::PAD, {{TF::widgetId, 1000 + note}});
            other.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, note}}), nullptr);
            group.appendChild (other, nullptr);
        }

        // Controllers run from 1 to 119, which is why the refusal speaks of 119 while notes,
        // counted from 0, come to 128.
        for (int cc = 1; controllersFull && cc <= 119; ++cc)
        {
            juce::ValueTree other (TF::PAD, {{TF::widgetId, 2000 + cc}});
            other.appendChild (juce::ValueTree (TF::TOUCH, {{TF::ccx, cc}}), nullptr);
            group.appendChild (other, nullptr);
        }

        if (form == "touch")
            pad.appendChild (juce::ValueTree (TF::TOUCH), nullptr);
        else if (form == "touchX")
            pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::ccx, 5}}), nullptr);

        group.appendChild (pad, nullptr);
    }

    // These initialisers run before the constructor's body, which fills both trees. A ValueTree is
    // a shared handle, so the pad appended to the group is the same node as this member.
    juce::ValueTree plugin{TF::PLUGIN, {{TF::pluginId, 0}}};
    juce::ValueTree pad{TF::PAD, {{TF::widgetId, 1}}};
};

/** A message as one letter: '-' none, 'N' no gesture note left, 'C' no controller left. */
char messageLetter (const juce::String& message)
{
    // Compares whole messages, so any change of wording yields '?' and fails the table that uses
    // it.
    if (message.isEmpty())
        return '-';

    if (message == "No gesture note left: all 128 of this plugin's are taken")
        return 'N';

    if (message == "No controller left: all 119 of this plugin's are taken")
        return 'C';

    return '?';
}

TEST (PoolChecks, GesturesAndAxesAskForWhatTheyWouldTake)
{
    struct Case
    {
        const char* form;
        bool notesFull, controllersFull;
        const char* gestures; // Touch, the four edges, shakes left, right (X), up, down (Y)
        const char* axes;     // X, Y
    };

    // A pad without a Touch needs a note for it first, so full notes block everything, and N wins
    // when both pools are full. With a Touch, only the four edges still need a note, while shakes
    // and axes need a controller. The "touchX" pad reuses controller 5 for X, so full controllers
    // stop just its Y entries: the last two gestures and the second axis.
    const Case cases[] = {
        {"none", false, false, "---------", "--"},   {"none", true, false, "NNNNNNNNN", "NN"},
        {"none", false, true, "-----CCCC", "CC"},    {"none", true, true, "NNNNNNNNN", "NN"},
        {"touch", false, false, "---------", "--"},  {"touch", true, false, "-NNNN----", "--"},
        {"touch", false, true, "-----CCCC", "CC"},   {"touch", true, true, "-NNNNCCCC", "CC"},
        {"touchX", false, false, "---------", "--"}, {"touchX", true, false, "-NNNN----", "--"},
        {"touchX", false, true, "-------CC", "-C"},  {"touchX", true, true, "-NNNN--CC", "-C"},
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so no pad or pool carries over into the next.
        const PoolMap map (c.form, c.notesFull, c.controllersFull);
        juce::String gestures, axes;

        for (int g = 0; g <= 8; ++g)
            gestures << juce::String::charToString (
                messageLetter (klom::gestureCapacityMessage (map.pad, map.plugin, g)));

        for (int axis = 0; axis <= 1; ++axis)
            axes << juce::String::charToString (messageLetter (pm::axisCapacityMessage (map.pad, map.plugin, axis)));

        EXPECT_EQ (gestures, c.gestures) << c.form << " notes full " << c.notesFull << ", controllers full "
                                         << c.controllersFull;
        EXPECT_EQ (axes, c.axes) << c.form << " notes full " << c.notesFull << ", controllers full "
                                 << c.controllersFull;
    }
}

struct AxisTabWorld : public ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        plugin = klom_test::ownPlugin (*instance);
        plugin.appendChild (
            klom_test::GroupBuilder ("inst_1").sound ("a.wav", 40).sound ("b.wav", 41).pad (5, 1, {41}).build(),
            nullptr);
        group = plugin.getChildWithName (TF::GROUP);
        source = klom_test::soundSourceIn (group);
        pad = group.getChildWithName (TF::PAD);
        // Done without an undo manager, so it is no step a test could undo. The tests start from a
        // pad whose first mapping has to create the Touch.
        pad.removeChild (pad.getChildWithName (TF::TOUCH), nullptr); // no Touch yet
        instance->userMessageHook = [this] (const juce::String& text) { messages.add (text); };
        inspector = std::make_unique<PadInspector> (*instance);
        // Records the height at the moment of each call, which lets tests see whether the rows had
        // been rebuilt by then.
        inspector->onLayoutChanged = [this] { heights.push_back (inspector->getNaturalSize ({}).y); };
        inspector->setSize (400, 300);
        // Leaves the undo list empty, so that the names and counts the tests read come from their
        // own edits.
        instance->undoManager.clearUndoHistory();
    }

    // An open menu is closed first, while the rows it belongs to still exist. The inspector was
    // built on the instance and goes before it, and the hook, which captures the fixture, is
    // cleared as well.
    void TearDown() override
    {
        klomui::closeOpenMenu();
        inspector.reset();
        instance->userMessageHook = nullptr;
        instance.reset();
    }

    AxisMappingTab& tab() { return inspector->axisTab; }
    // Looked up on each call, because Touch is created and removed during the tests; while there
    // is none, the result is an invalid tree.
    juce::ValueTree touch() { return pad.getChildWithName (TF::TOUCH); }
    // JUCE lists the newest step first, and an index past the end gives an empty string, so an
    // empty history is harmless here.
    juce::String undoName() { return instance->undoManager.getUndoDescriptions()[0]; }

    void show() { inspector->setPad (pad, source, (int)0xff20a0f0); }

    /** Maps and waits for the tab's rows to follow. */
    void mapNow (Axis axis, int macro)
    {
        // Waits for the row count to grow. A refused mapping would hold this for the full 5
        // seconds, so the refusal tests call addMapping themselves and then settle.
        const auto before = tab().rowCount (axis);
        tab().addMapping (axis, macro);
        settleUntil ([&] { return tab().rowCount (axis) > before; });
    }

    juce::String expression (Axis axis, int index)
    {
        // The send's second child holds the range expression and the first the macro number. The
        // mapping at this index must exist, as the vector is not checked.
        return pm::mappingsOf (pad, axis)[(size_t)index].getChild (1)[TF::value].toString();
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::ValueTree plugin, group, source, pad;
    std::unique_ptr<PadInspector> inspector;
    juce::StringArray messages;
    std::vector<int> heights;
};

TEST (AxisRowRange, ReadsThreeToSixPartsAndOnlyFiniteNumbersInRange)
{
    using R = pm::ScaleRange;
    // The number of comma-separated parts decides the reading: three or four hold the range
    // straight after ccValue, five or six have 0 and 127 in between, and a fourth or sixth part is
    // the slope. Empty, non-numeric or non-finite parts become 0, and the rest is clamped, so 1e9
    // turns into 1 and -7 into -1. Without a parenthesis, or with two or seven parts, the full
    // range applies.
    const std::pair<const char*, R> cases[] = {
        {"@ scale(ccValue, 0.2, 0.8)", {0.2f, 0.8f, 0.0f}},
        {"@ scale(ccValue, 0.2, 0.8, -0.5)", {0.2f, 0.8f, -0.5f}},
        {"@ scale(ccValue, 0, 127, 0.3, 0.6)", {0.3f, 0.6f, 0.0f}},
        {"@ scale(ccValue, 0, 127, 0.25, 0.75, -0.5)", {0.25f, 0.75f, -0.5f}},
        {"@ scale(ccValue, 0, 127, , 0.75, x)", {0.0f, 0.75f, 0.0f}},
        {"@ scale(ccValue, 0, 127, 0.4abc, 1e9, -7)", {0.4f, 1.0f, -1.0f}},
        {"@ scale(ccValue, 0, 127, nan, inf, 0.5)", {0.0f, 0.0f, 0.5f}},
        {"@ scale ccValue, 0, 127, 0.2, 0.8, 0", {0.0f, 1.0f, 0.0f}},
        {"@ scale(ccValue, 0)", {0.0f, 1.0f, 0.0f}},
        {"@ scale(a, b, c, d, e, f, g)", {0.0f, 1.0f, 0.0f}},
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (pm::rowRangeOf (text), expected) << text;

    // Halves go to the even number: 12.5 becomes 12 and 13.5 becomes 14.
    for (const auto& [value, text] :
         {std::pair<float, const char*>{0.5f, "50%"}, {-0.25f, "-25%"}, {0.125f, "12%"}, {0.135f, "14%"}})
        EXPECT_EQ (pm::rowPercentText (value), text) << value;
}

TEST_F (AxisTabWorld, MappingAPadWithoutTouchMakesItAndOneUndoTakesItBack)
{
    show();
    // Setting a new pad reports the layout twice, before and after its rows are rebuilt; both
    // times there are no rows yet.
    EXPECT_EQ (heights, std::vector<int> ({56, 56}));
    EXPECT_EQ (tab().getBounds(), juce::Rectangle<int> (8, 28, 384, 20));
    mapNow (Axis::X, 3);
    ASSERT_EQ (tab().rowCount (Axis::X), 1);
    EXPECT_EQ (undoName(), "Map pad to macro");
    EXPECT_EQ ((int)touch()[TF::ccx], 1);
    EXPECT_EQ (expression (Axis::X, 0), "@ scale(ccValue, 0, 127, 0, 1, 0)");
    EXPECT_EQ (touch().getChildWithName (TF::NOTE)[TF::note].toString(), "40");
    // The frame takes 36 pixels, each row 56 and the "+" under an axis with rows 34, so one row
    // gives 36 + 56 + 34 = 126. A second row on X makes 182, and the first on Y adds 90 for 272.
    EXPECT_EQ (inspector->getNaturalSize ({}).y, 126);

    // A second macro on X reuses the controller; one on Y takes the next.
    mapNow (Axis::X, 5);
    EXPECT_EQ (inspector->getNaturalSize ({}).y, 182);
    EXPECT_EQ (heights.back(), 182);
    mapNow (Axis::Y, 1);
    EXPECT_EQ ((int)touch()[TF::ccy], 2);
    EXPECT_EQ (inspector->getNaturalSize ({}).y, 272);

    // The same macro on either axis is ignored, as are numbers outside 1..8.
    for (const auto& [axis, macro] : {std::pair{Axis::Y, 3}, {Axis::X, 1}, {Axis::X, 0}, {Axis::Y, 9}})
        tab().addMapping (axis, macro);

    settle();
    // The three are X to 3, X to 5 and Y to 1. Of the four calls above, two name a macro the other
    // axis already has and two are out of range.
    EXPECT_EQ (tab().collectMappings().size(), 3u);

    // Layout: X header and rows, "+" under them, then the Y section.
    EXPECT_EQ (tab().xHeader, juce::Rectangle<int> (0, 4, 72, 52));
    EXPECT_EQ (tab().xRows[1]->getBounds(), juce::Rectangle<int> (72, 60, 312, 52));
    EXPECT_EQ (tab().xAddButton.getBounds(), juce::Rectangle<int> (72, 116, 52, 30));
    // Two rows of 52 with gaps of 4 put the "+" at 116; its height of 30 and another gap bring the
    // Y section to 150.
    EXPECT_EQ (tab().yHeader, juce::Rectangle<int> (0, 150, 72, 52));
    EXPECT_EQ (tab().xRows[0]->tile.getBounds(), juce::Rectangle<int> (0, 3, 52, 46));
    EXPECT_EQ (tab().xRows[0]->slopeKnob.getBounds(), juce::Rectangle<int> (160, 1, 48, 50));

    // One undo for each mapping. The Touch was created in the same step as the first one, so the
    // third undo removes it too.
    for (int i = 0; i < 3; ++i)
        instance->undoManager.undo();

    settle();
    EXPECT_FALSE (touch().isValid());
    EXPECT_EQ (tab().rowCount (Axis::X), 0);
    EXPECT_EQ (tab().rowCount (Axis::Y), 0);
}

TEST_F (AxisTabWorld, PlusMenuDisablesMappedMacrosAndTileMenuActs)
{
    show();
    mapNow (Axis::X, 2);
    mapNow (Axis::Y, 4);

    tab().showAddMenu (Axis::X);
    ASSERT_NE (klomui::openMenu(), nullptr);
    const auto lines = klomui::describeMenu (*klomui::openMenu());
    // A line gives the item's id, d or e for disabled or enabled, and t if ticked. Macro 4 is
    // disabled in the X menu although Y holds it, since a pad maps a macro on one axis at most.
    EXPECT_EQ (lines[1], "2 d- Macro 2");
    EXPECT_EQ (lines[3], "4 d- Macro 4");
    EXPECT_EQ (lines[4], "5 e- Macro 5");
    // A disabled item cannot be picked, and the menu stays open for the pick that follows.
    EXPECT_FALSE (klomui::pickMenuItem (4));
    ASSERT_TRUE (klomui::pickMenuItem (7));
    settleUntil ([&] { return tab().rowCount (Axis::X) == 2; });
    EXPECT_EQ (pm::sendMacroNumber (pm::mappingsOf (pad, Axis::X)[1]), 7);

    // Another macro from the tile writes only the first ARG.
    auto* row = tab().xRows[0].get();
    const auto range = expression (Axis::X, 0);
    row->showMenu();
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu())[1], "2 et Macro 2");
    ASSERT_TRUE (klomui::pickMenuItem (6));
    settle();
    EXPECT_EQ (undoName(), "Map pad to macro");
    EXPECT_EQ (pm::sendMacroNumber (pm::mappingsOf (pad, Axis::X)[0]), 6);
    EXPECT_EQ (expression (Axis::X, 0), range);
    // The same row object proves that it was not rebuilt, so the pointer taken above may still be
    // used below.
    EXPECT_EQ (tab().xRows[0].get(), row); // same mappings: refreshed in place

    // The same macro does nothing; 99 asks for the card.
    const auto steps = instance->undoManager.getUndoDescriptions().size();
    row->showMenu();
    ASSERT_TRUE (klomui::pickMenuItem (6));
    EXPECT_EQ (instance->undoManager.getUndoDescriptions().size(), steps);
    std::vector<int> cards;
    inspector->onShowMacroCard = [&] (int n) { cards.push_back (n); };
    row->showMenu();
    ASSERT_TRUE (klomui::pickMenuItem (99));
    EXPECT_EQ (cards, std::vector<int> ({6}));

    // Removing: the controller stays while X still maps macro 7, then goes.
    for (const auto expectedCc : {1, 0})
    {
        // The row is fetched again on each pass, because removing the first mapping moves macro
        // 7's up to index 0.
        tab().xRows[0]->showMenu();
        ASSERT_TRUE (klomui::pickMenuItem (100));
        settle();
        EXPECT_EQ (undoName(), "Remove pad mapping");
        // The default of 0 stands for a missing controller, which is expected once the last X
        // mapping has gone.
        EXPECT_EQ ((int)touch().getProperty (TF::ccx, 0), expectedCc);
    }

    EXPECT_EQ (tab().rowCount (Axis::X), 0);
    // The "+" belongs to an axis that has rows and hides with the last of them.
    EXPECT_FALSE (tab().xAddButton.isVisible());
    EXPECT_TRUE (touch().getChildWithName (TF::ACTION).isValid()); // Y's send is still there
}

TEST_F (AxisTabWorld, KnobChangesWriteOnceAfterTheDelay)
{
    show();
    mapNow (Axis::X, 1);
    auto& row = *tab().xRows[0];
    instance->undoManager.clearUndoHistory();

    row.minKnob.dial.setValue (0.25, juce::sendNotificationSync);
    row.maxKnob.dial.setValue (0.75, juce::sendNotificationSync);
    row.slopeKnob.dial.setValue (-0.5, juce::sendNotificationSync);
    EXPECT_TRUE (row.isTimerRunning());
    // The tree still holds the old text: the three changes have only left the timer running.
    EXPECT_EQ (expression (Axis::X, 0), "@ scale(ccValue, 0, 127, 0, 1, 0)");

    ASSERT_TRUE (settleUntil ([&] { return !row.isTimerRunning(); }));
    EXPECT_EQ (expression (Axis::X, 0), "@ scale(ccValue, 0, 127, 0.25, 0.75, -0.5)");
    // The history was cleared after mapping, so this one entry shows that all three knobs went
    // into a single step.
    EXPECT_EQ (instance->undoManager.getUndoDescriptions(), juce::StringArray ({"Set pad mapping range"}));

    // An expression from elsewhere moves the knobs, except the one held.
    auto arg = pm::mappingsOf (pad, Axis::X)[0].getChild (1);
    // This form has five parts and no slope, so the slope knob must return to 0 from -0.5.
    arg.setProperty (TF::value, "@ scale(ccValue, 0, 127, 0.1, 0.9)", nullptr);
    settle();
    EXPECT_EQ (row.minKnob.valueText(), "10%");
    EXPECT_EQ (row.slopeKnob.valueText(), "0%");

    // A row that goes while its write is pending writes first.
    row.maxKnob.dial.setValue (0.5, juce::sendNotificationSync);
    tab().rebuildRows();
    // The 0.1 comes from the outside edit and the 0.5 from the pending knob, so the row writes its
    // current knobs and not the older values.
    EXPECT_EQ (expression (Axis::X, 0), "@ scale(ccValue, 0, 127, 0.1, 0.5, 0)");

    // A row whose mapping was removed writes nothing.
    auto& fresh = *tab().xRows[0];
    // The old row reference is dead after the rebuild, so a new one is taken. Copying the handle
    // keeps the send's node alive after it is removed from its parent.
    auto send = fresh.mapping;
    fresh.minKnob.dial.setValue (0.3, juce::sendNotificationSync);
    send.getParent().removeChild (send, nullptr);
    const auto steps = instance->undoManager.getUndoDescriptions().size();
    // Called directly instead of waiting for the timer, while the row still exists but its mapping
    // has no parent.
    fresh.write();
    EXPECT_EQ (instance->undoManager.getUndoDescriptions().size(), steps);
    settle();
}

TEST_F (AxisTabWorld, FullPoolsAndBadIdsRefuse)
{
    show();

    // Every controller taken by other pads' Touch gestures.
    auto other = klom_test::GroupBuilder ("inst_2", 2).sound ("b.wav", 41).build();

    for (int cc = 1; cc <= 119; ++cc)
    {
        juce::ValueTree otherPad (TF::PAD, {{TF::widgetId, 100 + cc}});
        otherPad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::ccx, cc}}), nullptr);
        other.appendChild (otherPad, nullptr);
    }

    plugin.appendChild (other, nullptr);
    tab().addMapping (Axis::X, 1);
    settle();
    EXPECT_EQ (messages, juce::StringArray ({"No controller left: all 119 of this plugin's are taken"}));
    // The pool is checked before anything is written, so a refusal leaves no half-made Touch and
    // no step to undo.
    EXPECT_FALSE (touch().isValid());
    EXPECT_EQ (instance->undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_TRUE (instance->undoManager.getUndoDescriptions().isEmpty());

    // An id that is no plain token: nothing written, no step.
    plugin.removeChild (other, nullptr);
    messages.clear();
    source.setProperty (TF::id, "inst:1", nullptr);
    tab().addMapping (Axis::X, 1);
    settle();
    EXPECT_FALSE (touch().isValid());
    EXPECT_TRUE (instance->undoManager.getUndoDescriptions().isEmpty());
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (AxisTabWorld, InspectorHeightsAndLayoutCalls)
{
    show();
    heights.clear();
    show(); // same pad: the tab only repaints
    EXPECT_EQ (heights.size(), 1u);

    mapNow (Axis::Y, 1);
    mapNow (Axis::Y, 2);
    mapNow (Axis::Y, 3);
    EXPECT_EQ (inspector->getNaturalSize ({}).y, 238);

    // A new pad: told before and after the rows were rebuilt.
    juce::ValueTree second (TF::PAD, {{TF::widgetId, 6}});
    group.appendChild (second, nullptr);
    heights.clear();
    inspector->setPad (second, source, 0);
    // The first call still sees the old pad's three Y rows, 36 + 168 + 34 = 238; the second comes
    // once they are gone.
    EXPECT_EQ (heights, std::vector<int> ({238, 56}));

    // One row on each axis.
    mapNow (Axis::X, 4);
    mapNow (Axis::Y, 5);
    // Two rows and two "+" buttons: 36 + 112 + 68 = 216. The tab now maps the second pad, so the
    // macros on the first do not count.
    EXPECT_EQ (inspector->getNaturalSize ({}).y, 216);

    // Narrow and low: never negative.
    inspector->setSize (10, 10);
    // The margins of 8 on each side need more than the 10 pixels there are, so the sizes stop at 0
    // instead of going to -6.
    EXPECT_EQ (inspector->headingArea, juce::Rectangle<int> (8, 8, 0, 0));
    EXPECT_EQ (tab().getHeight(), 0);

    // Painted: the heading in tone 7 over tone 1.
    inspector->setSize (300, 56);
    juce::Image image (juce::Image::ARGB, 300, 56, true);
    juce::Graphics g (image);
    inspector->paintEntireComponent (g, false);
    // The top right corner lies away from the heading's text, so it shows the plain background.
    EXPECT_EQ (image.getPixelAt (299, 0), klomui::tone (1));
}

TEST_F (AxisTabWorld, TheInspectorsPadViewShowsTheMappingsOverItsGestureTab)
{
    PadGesturesPane pane (*instance);
    int layouts = 0;
    pane.onLayoutChanged = [&layouts] { ++layouts; };
    pane.setSize (400, 300);
    pane.setPad (pad, source, juce::Colour (0xff20a0f0));
    EXPECT_GE (layouts, 1);
    EXPECT_EQ (pane.getNaturalSize ({400, -1}).y, 56);
    EXPECT_EQ (pane.mappings.getBounds(), juce::Rectangle<int> (0, 0, 400, 56));
    EXPECT_EQ (pane.gesturesTab.getBounds(), juce::Rectangle<int> (0, 56, 400, 244));

    // A mapping made elsewhere: the pane's mappings grow by its row and say so.
    show();
    const auto before = layouts;
    // The mapping is made in the inspector while the pane is a second view of the same pad, so the
    // pane can learn of it only through the shared tree.
    inspector->axisTab.addMapping (Axis::X, 2);
    settleUntil ([&] { return pane.mappings.axisTab.rowCount (Axis::X) == 1; });
    EXPECT_GT (layouts, before);
    EXPECT_EQ (pane.getNaturalSize ({400, -1}).y, 36 + 56 + 34);
    EXPECT_EQ (pane.mappings.getHeight(), 126);
}

TEST_F (AxisTabWorld, DropsOnlyNearTheOriginAndOnlyOwnMacros)
{
    show();
    // Builds the description a dragged macro carries: a marker, the macro's number and the id of
    // its sound source. The tab compares that id with the shown pad's own source, "inst_1".
    auto drag = [] (const juce::String& id, int macro)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("klomMacro", true);
        object->setProperty ("macroId", macro);
        object->setProperty ("soundSourceId", id);
        return juce::var (object.get());
    };

    juce::Component source1;
    const juce::DragAndDropTarget::SourceDetails own (drag ("inst_1", 2), &source1, {3, 8});
    EXPECT_TRUE (tab().isInterestedInDragSource (own));
    EXPECT_FALSE (tab().isInterestedInDragSource ({drag ("inst_9", 2), &source1, {3, 8}}));
    EXPECT_FALSE (tab().isInterestedInDragSource ({juce::var ("sample-file:x"), &source1, {3, 8}}));

    // A macro that would be accepted, dropped too far from the corner: the position alone makes it
    // do nothing.
    tab().itemDropped ({drag ("inst_1", 2), &source1, {30, 30}});
    settle();
    EXPECT_EQ (tab().collectMappings().size(), 0u);

    tab().itemDragMove (own);
    EXPECT_TRUE (tab().dropHover);
    // At (3, 8) the drop goes to Y; the hover keeps this choice until the drop below clears it.
    EXPECT_EQ (tab().dropAxis, Axis::Y);
    tab().itemDropped (own);
    settleUntil ([&] { return tab().rowCount (Axis::Y) == 1; });
    EXPECT_FALSE (tab().dropHover);
    EXPECT_EQ (tab().rowCount (Axis::Y), 1);
}
} // namespace

namespace
{
TEST_F (AxisTabWorld, ThePadsPipelineTurnsTheEnginesMacroToTheRowsMax)
{
    show();
    mapNow (Axis::X, 3);
    auto& row = *tab().xRows[0];
    row.maxKnob.dial.setValue (0.6, juce::sendNotificationSync);
    ASSERT_TRUE (settleUntil ([&] { return !row.isTimerRunning(); }));
    // The engine appears some time after the instance is set up. The lock is held just while the
    // condition looks and is released before the message loop runs again.
    ASSERT_TRUE (settleUntil (
        [&]
        {
            const std::scoped_lock hold (instance->enginesLock);
            return instance->engines.count ("inst_1") > 0;
        }));

    // Read from the Touch rather than assumed, so the message below uses the controller the
    // mapping really took.
    const auto cc = (int)touch()[TF::ccx];
    vq_touchfield::ActionNode node (*instance, touch().getChildWithName (TF::ACTION), std::nullopt, cc, std::nullopt);
    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (1, cc, 127), 0);
    node.processBlock (in, out, 512, nullptr);

    const std::scoped_lock hold (instance->enginesLock);
    // Macro 3 sits at index 2, as the values count from 0. Controller value 127 is the top of the
    // 0 to 127 input, so the macro lands on the row's maximum of 0.6. The wait above made sure the
    // entry exists, since operator[] would otherwise add an empty one.
    EXPECT_FLOAT_EQ (instance->engines["inst_1"]->liveMacroValues[2].load(), 0.6f);
}
} // namespace
