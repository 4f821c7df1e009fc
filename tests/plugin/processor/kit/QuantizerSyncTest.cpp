/*
 * Checks how quantizer settings kept on the plugin's own tree element and on single sound sources
 * end up as a grid value in the QUANTIZER child of the TOUCH gestures. The one test builds three
 * pads in different places, syncs the whole tree, forces quantizing off for one instrument and
 * then undoes both writes. The settings themselves are written without undo, so the undo steps
 * hold only what the sync wrote.
 */
#include "plugin/model/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

// Missing nodes do not fail: an invalid tree yields a void property, which converts to 0, so a 0
// here means either off or never written.
int touchGrid (const juce::ValueTree& group, int pad = 0)
{
    return group.getChild (pad).getChildWithName (TF::TOUCH).getChildWithName (TF::QUANTIZER)[TF::grid];
}
} // namespace

TEST (QuantizerSyncProcessor, SurfaceSettingsReachEveryGestureInOneUndoStep)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    // Without an own element: the readers' defaults, and nothing to sync.
    EXPECT_EQ (processor->surfaceQuantizeGrid(), 16);
    EXPECT_EQ (processor->surfaceQuantizeSpeed(), 0);
    EXPECT_FALSE (processor->quantizeForcedOff());
    processor->applyQuantizeToTree();

    auto plugin = klom_test::ownPlugin (*processor);
    auto first = klom_test::GroupBuilder ("inst_1", 1).pad (1, 0, {60}).build();
    auto second =
        klom_test::GroupBuilder ("inst_3", 2).pad (2, 0, {61}).sourceProperty (klom::IDs::quantizeGrid, 4).build();
    // A pad with no instrument group around it: its grid comes from its own property.
    juce::ValueTree loose (TF::PAD, {{TF::widgetId, 9}, {klom::IDs::quantizeGrid, 12}});
    loose.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, 70}}), nullptr);
    plugin.appendChild (first, nullptr);
    plugin.appendChild (second, nullptr);
    plugin.appendChild (loose, nullptr);
    plugin.setProperty (klom::IDs::quantizeGrid, 8, nullptr);
    plugin.setProperty (klom::IDs::quantizeSpeed, 3, nullptr);

    EXPECT_EQ (processor->surfaceQuantizeGrid(), 8);
    // The stored 3 reads back as 1, the speed that doubles the grids below.
    EXPECT_EQ (processor->surfaceQuantizeSpeed(), 1);
    // inst_1 and inst_3 are taken, so the gap is offered, not a number past the highest.
    EXPECT_EQ (processor->freeSoundSourceId(), "inst_2");
    EXPECT_EQ (processor->findInstrumentGroup (plugin, "inst_3"), klom_test::soundSourceIn (second));
    // An id has to match in full; a shared prefix finds nothing.
    EXPECT_FALSE (processor->findInstrumentGroup (plugin, "inst_").isValid());

    const int loadsBefore = processor->getSessionLoadCount();
    processor->undoManager.beginNewTransaction ("Quantize");
    processor->applyQuantizeToTree();
    EXPECT_EQ (processor->getSessionLoadCount(), loadsBefore + 1);

    EXPECT_EQ (touchGrid (first), 16); // the surface's 8 at double speed
    EXPECT_EQ (touchGrid (second), 8); // the instrument's own 4
    EXPECT_EQ ((int)loose.getChildWithName (TF::TOUCH).getChildWithName (TF::QUANTIZER)[TF::grid], 24);

    // Forced off: one instrument at a time.
    plugin.setProperty (klom::IDs::quantizeForceOff, true, nullptr);
    EXPECT_TRUE (processor->quantizeForcedOff());
    processor->undoManager.beginNewTransaction ("Force off");
    processor->syncInstrumentQuantizer ("inst_3");
    EXPECT_EQ (touchGrid (second), 0);
    EXPECT_EQ (touchGrid (first), 16);
    processor->syncInstrumentQuantizer ("inst_9");
    EXPECT_EQ (touchGrid (first), 16);

    // Closes the open transaction. Each undo then takes back one named step: first the force-off,
    // then the whole sync, which had created the QUANTIZER node of the first pad.
    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (touchGrid (second), 8);
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_FALSE (first.getChild (0).getChildWithName (TF::TOUCH).getChildWithName (TF::QUANTIZER).isValid());
}
