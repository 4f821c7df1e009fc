/*
 * Exercises switching a pad's gestures on and off and editing their notes, all on a `ValueTree`.
 * The tree tests start from a `PadMap`, call the `pge` functions through `ensure` or directly with
 * the map's undo manager, and read the resulting nodes back. Refused or pointless calls are
 * checked by comparing the pad's XML before and after. Hand-made setup nodes go in with a null
 * undo manager, so an `undo()` reverts the tested edit and not the setup.
 */
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/IDs.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include "plugin/model/kit/PadMapFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace pge = klom::pad_gesture_edit;

/** A `PLUGIN` element with one instrument `GROUP` holding pads without gestures. */
struct PadMap : klom_test::PadMap
{
    // Opens a new transaction per call, so that one `undo()` reverts exactly one `ensure`. `pad`
    // is passed by value, but a `ValueTree` is a handle: the edit reaches the caller's node.
    bool ensure (juce::ValueTree pad, int gesture, bool on, std::vector<int> notes = {40})
    {
        undo.beginNewTransaction();
        return pge::ensureGesture (pad, plugin, gesture, on, notes, &undo);
    }
};

juce::String xml (const juce::ValueTree& tree) { return tree.toXmlString(); }

// Lists layers in child order, not sorted, so the position of a NOTE is tested too. -1 stands for
// a NOTE without the property, which keeps it apart from an explicit layer 0.
std::vector<int> layersOf (const juce::ValueTree& gestureNode)
{
    std::vector<int> layers;

    for (const auto& child : gestureNode)
        if (child.hasType (TF::NOTE))
            layers.push_back (child.hasProperty (klom::IDs::layer) ? (int)child[klom::IDs::layer] : -1);

    return layers;
}

// Index for index this matches `layersOf`, so together they show which note sits on which layer.
std::vector<int> notesInChildOrder (const juce::ValueTree& gestureNode)
{
    std::vector<int> notes;

    for (const auto& child : gestureNode)
        if (child.hasType (TF::NOTE))
            notes.push_back ((int)child[TF::note]);

    return notes;
}
} // namespace

TEST (PadGestureNodes, TouchTwiceAddsOneNodeAndTwoPadsGetDistinctNumbers)
{
    PadMap map;
    auto a = map.addPad (1);
    auto b = map.addPad (2);

    ASSERT_TRUE (map.ensure (a, pge::gestures::touch, true, {40, 41}));
    // A string is needed here: a copied `ValueTree` would share the node and change along with it.
    const auto afterFirst = xml (a);
    // The default notes {40} differ from the stored {40, 41}. Switching on a gesture that is
    // already on succeeds and leaves its notes alone.
    EXPECT_TRUE (map.ensure (a, pge::gestures::touch, true));
    EXPECT_EQ (xml (a), afterFirst);
    EXPECT_EQ (a.getNumChildren(), 1);

    ASSERT_TRUE (map.ensure (b, pge::gestures::touch, true));

    const auto touchA = a.getChildWithName (TF::TOUCH);
    const auto touchB = b.getChildWithName (TF::TOUCH);
    EXPECT_NE ((int)touchA[TF::note], (int)touchB[TF::note]);
    EXPECT_NE ((int)touchA[TF::pipelineId], (int)touchB[TF::pipelineId]);
    // The instrument's own pipeline holds id 0.
    EXPECT_NE ((int)touchA[TF::pipelineId], 0);
    EXPECT_EQ (pge::gestureNotes (a, pge::gestures::touch), (std::vector<int>{40, 41}));
    EXPECT_EQ ((int)touchA.getChild (0)[TF::velocity], 100);
    EXPECT_FALSE (touchA.getChild (0).hasProperty (klom::IDs::layer));

    // One undo takes the node away again.
    map.undo.undo();
    // The last transaction that changed something was the one for `b`, so that is the pad to look
    // at.
    EXPECT_FALSE (b.getChildWithName (TF::TOUCH).isValid());
}

TEST (PadGestureNodes, ShakesShareTheirAxisNodeAndController)
{
    PadMap map;
    auto pad = map.addPad (1);
    ASSERT_TRUE (map.ensure (pad, pge::gestures::touch, true, {40}));
    auto touch = pad.getChildWithName (TF::TOUCH);
    // Placed last by hand, so that the axis node added below has to be inserted ahead of it rather
    // than appended.
    touch.appendChild (juce::ValueTree (TF::QUANTIZER), nullptr);

    ASSERT_TRUE (map.ensure (pad, pge::gestures::shakeLeft, true, {41}));
    ASSERT_TRUE (map.ensure (pad, pge::gestures::shakeRight, true, {42}));

    int axisNodes = 0;

    // Counted by hand because `getChildWithName` returns the first match and would hide a second
    // SHAKE_X.
    for (const auto& child : touch)
        axisNodes += child.hasType (TF::SHAKE_X) ? 1 : 0;

    EXPECT_EQ (axisNodes, 1);
    const auto axis = touch.getChildWithName (TF::SHAKE_X);
    EXPECT_EQ ((int)axis[TF::threshold], 4);
    // `indexOf` gives -1 for a node that is not a child, which would pass this comparison; the
    // count above rules that out.
    EXPECT_LT (touch.indexOf (axis), pge::quantizerIndex (touch));
    // On the X axis DOWN belongs to Shake Left and UP to Shake Right, as switching them off one by
    // one below confirms.
    EXPECT_TRUE (axis.getChildWithName (TF::DOWN).isValid());
    EXPECT_TRUE (axis.getChildWithName (TF::UP).isValid());
    // No controller is taken in this map yet, so the X axis gets number 1. The Y axis has no shake
    // and gets none.
    EXPECT_EQ ((int)touch[TF::ccx], 1);
    EXPECT_FALSE (touch.hasProperty (TF::ccy));
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::shakeLeft), std::vector<int>{41});
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::shakeRight), std::vector<int>{42});
    // The gesture note number sits on the TOUCH node; a direction node has its own pipeline but no
    // such property.
    EXPECT_FALSE (axis.getChildWithName (TF::UP).hasProperty (TF::note));

    // Touch, both directions and the instrument's pipeline 0 must all differ, or the set shrinks
    // below four. A missing id reads as 0 and would collide with the listed 0.
    std::set<int> pipelineIds{(int)touch[TF::pipelineId], (int)axis.getChildWithName (TF::DOWN)[TF::pipelineId],
                              (int)axis.getChildWithName (TF::UP)[TF::pipelineId], 0};
    EXPECT_EQ (pipelineIds.size(), 4u);

    // Off one by one: the axis node and its controller stay while one direction remains.
    EXPECT_TRUE (map.ensure (pad, pge::gestures::shakeLeft, false));
    EXPECT_FALSE (axis.getChildWithName (TF::DOWN).isValid());
    EXPECT_TRUE (touch.getChildWithName (TF::SHAKE_X).isValid());
    EXPECT_TRUE (touch.hasProperty (TF::ccx));

    // With the last direction gone, nothing uses X any more, so SHAKE_X and `ccx` both go. TOUCH
    // stays, as it is a gesture of its own.
    EXPECT_TRUE (map.ensure (pad, pge::gestures::shakeRight, false));
    EXPECT_FALSE (touch.getChildWithName (TF::SHAKE_X).isValid());
    EXPECT_FALSE (touch.hasProperty (TF::ccx));
    EXPECT_TRUE (touch.isValid());
}

TEST (PadGestureNodes, ShakeOffKeepsAControllerThatAnAxisMappingUses)
{
    PadMap map;
    auto pad = map.addPad (1);
    ASSERT_TRUE (map.ensure (pad, pge::gestures::shakeRight, true));
    auto touch = pad.getChildWithName (TF::TOUCH);
    // Makes the X axis used by something besides the shake. Removing the last direction must then
    // drop SHAKE_X but keep the controller number.
    touch.setProperty (juce::Identifier ("axisX"), true, nullptr);

    EXPECT_TRUE (map.ensure (pad, pge::gestures::shakeRight, false));
    EXPECT_FALSE (touch.getChildWithName (TF::SHAKE_X).isValid());
    EXPECT_EQ ((int)touch[TF::ccx], 1);
}

TEST (PadGestureNodes, ShakeUpWithoutTouchSwitchesTouchOnWithTheSameNotes)
{
    PadMap map;
    auto other = map.addPad (1);
    ASSERT_TRUE (map.ensure (other, pge::gestures::touch, true));
    // Occupies controller 1 by hand, so the shake on the second pad has to move on to 2.
    other.getChildWithName (TF::TOUCH).setProperty (TF::ccy, 1, nullptr);

    auto pad = map.addPad (2);
    ASSERT_TRUE (map.ensure (pad, pge::gestures::shakeUp, true, {50, 51}));

    const auto touch = pad.getChildWithName (TF::TOUCH);
    ASSERT_TRUE (touch.isValid());
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::touch), (std::vector<int>{50, 51}));
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::shakeUp), (std::vector<int>{50, 51}));
    EXPECT_NE ((int)touch[TF::note], (int)other.getChildWithName (TF::TOUCH)[TF::note]);
    EXPECT_EQ ((int)touch[TF::ccy], 2);
    const auto up = touch.getChildWithName (TF::SHAKE_Y).getChildWithName (TF::UP);
    ASSERT_TRUE (up.isValid());
    EXPECT_NE ((int)up[TF::pipelineId], (int)touch[TF::pipelineId]);

    // One undo step took all of it: Touch, controller, axis and direction.
    map.undo.undo();
    // The TOUCH node was created by the same `ensure` call. Had the edit been split over several
    // transactions, one undo would leave part of it behind.
    EXPECT_EQ (pad.getNumChildren(), 0);
}

TEST (PadGestureNodes, ExhaustedNumbersRefuseWithoutChanges)
{
    PadMap map;
    auto full = map.addPad (1);

    // 128 gesture notes are taken by edges of other pads.
    for (int note = 0; note < 128; ++note)
    {
        auto holder = map.addPad (100 + note);
        // Uses up notes 0 to 127, the whole range, while `full` itself stays empty. The pipeline
        // ids start at 1000 to stay clear of the instrument's 0.
        holder.appendChild (juce::ValueTree (TF::LEFT, {{TF::pipelineId, 1000 + note}, {TF::note, note}}), nullptr);
    }

    const auto before = xml (full);
    EXPECT_FALSE (map.ensure (full, pge::gestures::rightEdge, true));
    EXPECT_EQ (xml (full), before);

    // With all 119 controllers taken, a shake on a pad that has Touch fails.
    PadMap controllers;
    // A second map is needed because the first has no gesture note left with which to switch Touch
    // on.
    auto pad = controllers.addPad (1);
    ASSERT_TRUE (controllers.ensure (pad, pge::gestures::touch, true));

    for (int cc = 1; cc <= 119; ++cc)
    {
        auto holder = controllers.addPad (100 + cc);
        // The numbers are taken as `ccx`, yet the shake below needs a `ccy`: both axes draw from
        // the same 1 to 119.
        holder.appendChild (juce::ValueTree (TF::TOUCH, {{TF::pipelineId, 1000 + cc}, {TF::ccx, cc}}), nullptr);
    }

    const auto withTouch = xml (pad);
    // The refusal must leave no half-made SHAKE_Y or direction node behind, which the XML
    // comparison would reveal.
    EXPECT_FALSE (controllers.ensure (pad, pge::gestures::shakeDown, true));
    EXPECT_EQ (xml (pad), withTouch);
}

TEST (PadGestureNodes, LayersAreAddedNumberedSetAndRemoved)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> existing; // (layer or -1 for none, note)
        std::vector<int> expectedLayers;           // in child order after adding note 99
        std::vector<int> expectedNotes;
    };

    // A new note takes the lowest free layer. A lone NOTE without a layer counts as 0 and gets
    // that written, so 99 lands on layer 1. A lone NOTE on layer 1 leaves 0 free, so 99 goes in
    // before it, giving {99, 40}. Two NOTEs are the limit, even when one has no layer.
    const Case cases[] = {
        {"only NOTE without layer", {{-1, 40}}, {0, 1}, {40, 99}},
        {"only NOTE on layer 1", {{1, 40}}, {0, 1}, {99, 40}},
        {"only NOTE on layer 0", {{0, 40}}, {0, 1}, {40, 99}},
        {"full gesture stays as it is", {{0, 40}, {-1, 41}}, {0, -1}, {40, 41}},
        {"empty gesture", {}, {0}, {99}},
    };

    for (const auto& c : cases)
    {
        PadMap map;
        auto pad = map.addPad (1);
        // Empty notes give an edge node without NOTE children, to be filled by hand with the
        // layers of the case.
        ASSERT_TRUE (map.ensure (pad, pge::gestures::topEdge, true, {}));
        auto node = pad.getChildWithName (TF::TOP);

        for (const auto& [layer, note] : c.existing)
        {
            auto n = pge::makeNoteNode (note);

            if (layer >= 0)
                n.setProperty (klom::IDs::layer, layer, nullptr);

            node.appendChild (n, nullptr);
        }

        pge::addLayerNote (pad, pge::gestures::topEdge, 99, &map.undo);
        EXPECT_EQ (layersOf (node), c.expectedLayers) << c.name;
        EXPECT_EQ (notesInChildOrder (node), c.expectedNotes) << c.name;
    }

    // Set and remove; out-of-range layers and gestures that are off change nothing.
    PadMap map;
    auto pad = map.addPad (1);
    ASSERT_TRUE (map.ensure (pad, pge::gestures::touch, true, {40, 41}));
    const auto touch = pad.getChildWithName (TF::TOUCH);

    pge::setNoteOfLayer (pad, pge::gestures::touch, 1, 60, &map.undo);
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::touch), (std::vector<int>{40, 60}));

    // One snapshot covers the six calls below. With two notes, layer 2 is out of range, and the
    // left edge, Shake Up and bottom edge are off.
    const auto before = xml (pad);
    pge::setNoteOfLayer (pad, pge::gestures::touch, 2, 70, &map.undo);
    pge::setNoteOfLayer (pad, pge::gestures::leftEdge, 0, 70, &map.undo);
    pge::removeLayerNote (pad, pge::gestures::touch, 2, &map.undo);
    pge::removeLayerNote (pad, pge::gestures::shakeUp, 0, &map.undo);
    pge::addLayerNote (pad, pge::gestures::touch, 70, &map.undo); // two already
    pge::addLayerNote (pad, pge::gestures::bottomEdge, 70, &map.undo);
    EXPECT_EQ (xml (pad), before);

    pge::removeLayerNote (pad, pge::gestures::touch, 0, &map.undo);
    // The remaining NOTE must carry layer 1 explicitly. Without it, a lone NOTE would count as
    // layer 0 and 60 would change layers.
    EXPECT_EQ (layersOf (touch), std::vector<int>{1});
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::touch), std::vector<int>{60});

    // The freed layer 0 is taken again, before the remaining NOTE.
    pge::addLayerNote (pad, pge::gestures::touch, 45, &map.undo);
    EXPECT_EQ (layersOf (touch), (std::vector<int>{0, 1}));
    EXPECT_EQ (pge::gestureNotes (pad, pge::gestures::touch), (std::vector<int>{45, 60}));
}

TEST (PadGestureNodes, GestureNames)
{
    // Gestures are plain ints, so the table pins number and name together. 9 and -1 lie just
    // outside the range and give an empty name.
    const std::pair<int, const char*> table[] = {
        {0, "Touch"},       {1, "Left Edge"}, {2, "Right Edge"}, {3, "Top Edge"}, {4, "Bottom Edge"}, {5, "Shake Left"},
        {6, "Shake Right"}, {7, "Shake Up"},  {8, "Shake Down"}, {9, ""},         {-1, ""},
    };

    for (const auto& [gesture, name] : table)
        EXPECT_EQ (pge::gestureName (gesture), juce::String (name)) << gesture;
}
