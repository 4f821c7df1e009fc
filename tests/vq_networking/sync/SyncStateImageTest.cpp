#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/IDs.h"

#include <gtest/gtest.h>

using namespace vq_networking;

TEST (SyncStateImage, SurvivesTheTripThroughXml)
{
    const juce::Uuid first ("00112233445566778899aabbccddeeff");
    const juce::Uuid second ("ffeeddccbbaa99887766554433221100");

    VectorClock clock;
    clock.set (second, 12);
    clock.set (first, 3);

    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    map.appendChild (juce::ValueTree ("TOUCHFIELD"), nullptr);

    const auto image = makeSyncStateImage ("session-state", clock, map);
    const auto xml = image.toXmlString();
    const auto back = juce::ValueTree::fromXml (xml);

    EXPECT_TRUE (back.hasType (IDs::VT_SYNC_STATE));
    EXPECT_EQ (back[IDs::identifier].toString(), "session-state");

    const auto clockElement = back.getChild (0);
    ASSERT_TRUE (clockElement.hasType (IDs::VECTOR_CLOCK));
    ASSERT_EQ (clockElement.getNumChildren(), 2);
    EXPECT_EQ (clockElement.getChild (0)[IDs::uuid].toString(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ (clockElement.getChild (0)[IDs::value].toString(), "3");
    EXPECT_EQ (clockElement.getChild (1)[IDs::uuid].toString(), "ffeeddccbbaa99887766554433221100");
    EXPECT_EQ (clockElement.getChild (1)[IDs::value].toString(), "12");
    EXPECT_TRUE (xml.contains ("value=\"12\""));

    EXPECT_TRUE (back.getChild (1).hasType (IDs::STATE));
    EXPECT_TRUE (findSyncedState (back).isEquivalentTo (map));
    EXPECT_TRUE (image.getChild (0).getChild (0)[IDs::value].isInt());
}

TEST (SyncStateImage, NoTreeWhereThereIsNone)
{
    EXPECT_FALSE (findSyncedState (juce::ValueTree ("OTHER")).isValid());
    EXPECT_FALSE (findSyncedState (makeSyncStateImage ("x", {}, {})).isValid());
    EXPECT_FALSE (findSyncedState (juce::ValueTree (IDs::VT_SYNC_STATE)).isValid());
}
