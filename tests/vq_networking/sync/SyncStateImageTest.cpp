/*
 * Checks how a tree and the vector clock it was saved with are packed into one image and read
 * back. Images are built by makeSyncStateImage, mostly sent through XML text as a saved file would
 * be, then taken apart with findSyncedState and findSyncedClock. Input that holds no tree or no
 * readable clock entry must give an invalid tree or an empty clock.
 */
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/IDs.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace sync_state_image_test
{
const juce::Uuid first ("00112233445566778899aabbccddeeff");
const juce::Uuid second ("ffeeddccbbaa99887766554433221100");

/** A clock of two authors, the second ahead. */
VectorClock twoAuthorClock()
{
    VectorClock clock;
    // Set in descending UUID order, so the ascending order expected in the image cannot come from
    // insertion order.
    clock.set (second, 12);
    clock.set (first, 3);
    return clock;
}
} // namespace sync_state_image_test

TEST (SyncStateImage, SurvivesTheTripThroughXml)
{
    const auto clock = sync_state_image_test::twoAuthorClock();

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
    // Entries are found by position, so this also pins their order: the lower UUID with 3, then
    // the higher with 12.
    EXPECT_EQ (clockElement.getChild (0)[IDs::uuid].toString(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ (clockElement.getChild (0)[IDs::value].toString(), "3");
    EXPECT_EQ (clockElement.getChild (1)[IDs::uuid].toString(), "ffeeddccbbaa99887766554433221100");
    EXPECT_EQ (clockElement.getChild (1)[IDs::value].toString(), "12");
    EXPECT_TRUE (xml.contains ("value=\"12\""));

    EXPECT_TRUE (back.getChild (1).hasType (IDs::STATE));
    EXPECT_TRUE (findSyncedState (back).isEquivalentTo (map));
    // The count is an int in memory but text after the XML trip, so reading a clock back has to
    // parse strings.
    EXPECT_TRUE (image.getChild (0).getChild (0)[IDs::value].isInt());
}

TEST (SyncStateImage, NoTreeWhereThereIsNone)
{
    EXPECT_FALSE (findSyncedState (juce::ValueTree ("OTHER")).isValid());
    // A default ValueTree is invalid, so this image has a clock part but no tree to find.
    EXPECT_FALSE (findSyncedState (makeSyncStateImage ("x", {}, {})).isValid());
    EXPECT_FALSE (findSyncedState (juce::ValueTree (IDs::VT_SYNC_STATE)).isValid());
}

TEST (SyncStateImage, TheSavedClockIsReadBackAndEntriesThatDoNotReadAreLeftOut)
{
    const auto clock = sync_state_image_test::twoAuthorClock();

    const auto back =
        juce::ValueTree::fromXml (makeSyncStateImage ("session-state", clock, juce::ValueTree ("MAP")).toXmlString());
    EXPECT_TRUE (findSyncedClock (back) == clock);

    struct Entry
    {
        const char* uuid;
        juce::var value;
    };

    // Each entry has a single defect: the bad UUIDs carry a usable count of 4, and the bad counts
    // a well-formed UUID.
    const Entry unreadable[] = {
        {"00112233445566778899aabbccddee", 4},         // too short
        {"00112233445566778899aabbccddeefg", 4},       // not hexadecimal
        {"0011223344556677-8899aabbccddeef", 4},       // a dash in place of a digit
        {"ffeeddccbbaa99887766554433221100", 0},       // no count
        {"ffeeddccbbaa99887766554433221100", -2},      // below zero
        {"ffeeddccbbaa99887766554433221100", "seven"}, // not a number
    };

    for (const auto& entry : unreadable)
    {
        SCOPED_TRACE (juce::String (entry.uuid) + " = " + entry.value.toString());
        auto image = makeSyncStateImage ("session-state", {}, juce::ValueTree ("MAP"));
        juce::ValueTree peer (IDs::PEER);
        peer.setProperty (IDs::uuid, entry.uuid, nullptr);
        peer.setProperty (IDs::value, entry.value, nullptr);
        // ValueTree handles share their node, so appending here changes the image itself; this
        // relies on an empty clock still producing its element.
        image.getChildWithName (IDs::VECTOR_CLOCK).appendChild (peer, nullptr);
        EXPECT_TRUE (findSyncedClock (image).isEmpty());
    }

    EXPECT_TRUE (findSyncedClock (juce::ValueTree ("OTHER")).isEmpty());
    EXPECT_TRUE (findSyncedClock (juce::ValueTree (IDs::VT_SYNC_STATE)).isEmpty());
}
