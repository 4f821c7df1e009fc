/*
 * Feeds saved session text to an instance through `setStateInformation`, as a host would, and
 * checks that an instrument's stored `cuts` list comes out as choke wiring. The restored tree is
 * not there when the call returns, so the test runs the message loop until `pendingState` is
 * filled, then walks down that tree to the instrument. The list contains a repeat, an empty entry
 * and an id without an instrument, and a single send must remain.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "vq_networking/IDs.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

/** The instance as the host restores it, with the session's pending state in reach. */
struct RestoringInstance : PluginProcessor
{
    // Supplies the bus layout that the base class constructor needs.
    RestoringInstance()
        : PluginProcessor (makeBuses())
    {
    }

    using vq_touchfield::SystemicProcessor::pendingState;

    // Runs the message loop in 10 ms slices until the state is there, up to 2000 times, so about
    // 20 seconds at most. On a timeout it returns an invalid tree, which the caller has to check.
    juce::ValueTree awaitPendingState()
    {
        for (int i = 0; i < 2000 && !pendingState.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return pendingState.value_or (juce::ValueTree());
    }
};

// One group as saved text. `QUANTIZER` stands before `SOUND_SOURCE` so that the position of an
// inserted action can be seen. With an empty `cuts` the attribute is left out altogether.
juce::String instrumentXml (const juce::String& id, const juce::String& cuts)
{
    return "<GROUP groupId=\"1\"><PAD widgetId=\"1\"/><PIPELINE pipelineId=\"3\"><QUANTIZER/>"
           "<SOUND_SOURCE id=\"" +
           id + "\"" + (cuts.isNotEmpty() ? " cuts=\"" + cuts + "\"" : juce::String()) + "/></PIPELINE></GROUP>";
}
} // namespace

TEST (InstrumentChokesRestore, AStoredCutsListBecomesWiringWhenTheHostRestoresTheState)
{
    InstanceRoots roots;
    RestoringInstance instance;
    // The same id goes on the processor and on its `PLUGIN` node, so both carry one author.
    const auto author = juce::Uuid().toDashedString();

    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM><SYSTEMIC_PROCESSOR peerUuid=\"" + author +
                      "\"><VT_SYNC_STATE><STATE><MAP><TOUCHFIELD><PLUGIN peerUuid=\"" + author + "\">" +
                      instrumentXml ("inst_1", "inst_2, inst_3,,inst_2") + instrumentXml ("inst_2", "") +
                      "</PLUGIN></TOUCHFIELD></MAP></STATE></VT_SYNC_STATE></SYSTEMIC_PROCESSOR></KLOM>";
    // The length is in UTF-8 bytes and does not count the terminating null.
    instance.setStateInformation (text.toRawUTF8(), (int)text.getNumBytesAsUTF8());

    const auto state = instance.awaitPendingState();
    ASSERT_TRUE (state.isValid());
    // `getChildWithName` gives an invalid tree for a child that is not found, so a break at any
    // level ends in the `kick.isValid()` check instead of a crash.
    const auto plugin = state.getChildWithName (vq_networking::IDs::VT_SYNC_STATE)
                            .getChildWithName (vq_networking::IDs::STATE)
                            .getChildWithName (TF::MAP)
                            .getChildWithName (TF::TOUCHFIELD)
                            .getChildWithName (TF::PLUGIN);
    const auto kick = klom::instrument_chokes::findInstrument (plugin, "inst_1");
    ASSERT_TRUE (kick.isValid());

    // One choke action with a single send to inst_2, before the sound source; no list left.
    const auto holder = kick.getParent();
    // The quantizer, the new action and the sound source, in that order.
    ASSERT_EQ (holder.getNumChildren(), 3);
    const auto action = holder.getChild (1);
    ASSERT_TRUE (action.hasType (TF::ACTION));
    // From "inst_2, inst_3,,inst_2" only one send is left: the second inst_2 adds nothing, the
    // blank is skipped, and inst_3 is not in the map.
    ASSERT_EQ (action.getNumChildren(), 1);
    EXPECT_EQ (action.getChild (0)[TF::destination].toString(), "sound-source:inst_2");
    EXPECT_EQ (action.getChild (0)[TF::on].toString(), "note-on");
    EXPECT_FALSE (kick.hasProperty (klom::IDs::cuts));
    EXPECT_TRUE (instance.instrumentChokesOf (plugin, "inst_1", "inst_2"));
    // The wiring has a direction: inst_1 cuts inst_2, not the other way round.
    EXPECT_FALSE (instance.instrumentChokesOf (plugin, "inst_2", "inst_1"));
}
