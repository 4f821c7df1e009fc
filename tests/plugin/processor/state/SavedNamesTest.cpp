// A session map can come to hold a name its saved state's reader refuses (a
// peer of another build put it there); the state saved from it must still
// read back whole, or the user's next load loses the session.

#include "plugin/model/files/GuardedXml.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

// Named, not anonymous: the tests are compiled in batches with other files
// that have helpers of the same names.
namespace saved_names
{
namespace TF = vq_touchfield::IDs;

struct NamedInstance : PluginProcessor
{
    NamedInstance()
        : PluginProcessor (makeBuses())
    {
    }

    using vq_touchfield::SystemicProcessor::pendingState;

    juce::ValueTree awaitRestoredMap()
    {
        for (int i = 0; i < 2000 && !pendingState.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return vq_networking::findSyncedState (
            pendingState.value_or (juce::ValueTree()).getChildWithName ("VT_SYNC_STATE"));
    }
};

TEST (SavedNames, AStateWhoseMapHeldNamesItsReaderRefusesReadsBackWithoutThem)
{
    klom_test::InstanceRoots roots;
    NamedInstance first;
    auto touchfield = first.getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr);
    touchfield.appendChild (juce::ValueTree (TF::PLUGIN, {{TF::peerUuid, first.getUuid().toString()}}), nullptr);
    auto plugin = touchfield.getChild (0);
    plugin.setProperty ("a b", 1, nullptr);
    plugin.setProperty (juce::Identifier (juce::String::fromUTF8 ("\xc3\xa9")), 2, nullptr);
    plugin.appendChild (juce::ValueTree ("N 1"), nullptr);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    ASSERT_TRUE (klom::readGuardedXmlTree (saved).isValid()) << saved.toString();

    NamedInstance second;
    second.setStateInformation (saved.getData(), (int)saved.getSize());
    const auto map = second.awaitRestoredMap();
    ASSERT_TRUE (map.isValid());

    const auto restored = map.getChildWithName (TF::TOUCHFIELD).getChild (0);
    EXPECT_EQ (restored[TF::peerUuid].toString(), first.getUuid().toString());
    EXPECT_EQ (restored.getNumProperties(), 1);
    EXPECT_EQ (restored.getNumChildren(), 0);
    EXPECT_TRUE (plugin.hasProperty ("a b")); // the live map is untouched
}
} // namespace saved_names
