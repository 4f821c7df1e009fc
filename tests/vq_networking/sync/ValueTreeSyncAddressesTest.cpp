/*
 * Checks which OSC addresses the sync, request and digest patterns accept. Addresses are built
 * from a head and an id, then each one is held against all three patterns, so a message can be
 * told apart by its address alone. The star stands for exactly one part after the head.
 */
#include "vq_networking/sync/ValueTreeSyncAddresses.h"
#include "vq_networking/IDs.h"

#include <gtest/gtest.h>

using vq_networking::ValueTreeSyncAddresses;

TEST (ValueTreeSyncAddresses, PatternsAreAsGiven)
{
    EXPECT_EQ (ValueTreeSyncAddresses::syncPattern().toString(), "/vt-sync/*");
    EXPECT_EQ (ValueTreeSyncAddresses::requestPattern().toString(), "/vt-sync-request/*");
    EXPECT_EQ (ValueTreeSyncAddresses::digestPattern().toString(), "/vt-sync-digest/*");
}

TEST (ValueTreeSyncAddresses, EachPatternMatchesOnlyItsOwnAddresses)
{
    const juce::String sessionId = vq_networking::IDs::sessionState.toString();

    struct Case
    {
        juce::String address;
        // At most one of these is true in a row, since an address matched by two patterns would
        // reach two handlers' worth of decoding.
        bool sync, request, digest;
    };

    const Case cases[] = {
        {ValueTreeSyncAddresses::syncHead + sessionId, true, false, false},
        {ValueTreeSyncAddresses::requestHead + sessionId, false, true, false},
        {ValueTreeSyncAddresses::digestHead + sessionId, false, false, true},
        {juce::String (ValueTreeSyncAddresses::syncHead) + "look-settings", true, false, false},
        {juce::String (ValueTreeSyncAddresses::digestHead) + "x", false, false, true},

        // Nothing after the head, or more than one part after it.
        {"/vt-sync/", false, false, false},
        {"/vt-sync", false, false, false},
        {"/vt-sync-request", false, false, false},
        {"/vt-sync/session-state/extra", false, false, false},
        {"/vt-sync-digest/a/b", false, false, false},

        // Heads that only start like a sync head.
        {"/vt-syncx/session-state", false, false, false},
        {"/vt-sync-requests/session-state", false, false, false},
        {"/vt/sync/session-state", false, false, false},
        {"/other/session-state", false, false, false},
        {"/session-state", false, false, false},
    };

    for (const auto& c : cases)
    {
        // juce::OSCAddress throws on malformed text and on wildcards, so a row can hold only plain
        // addresses that start with a slash. Ids with wildcards are covered by the decoder tests
        // of the messages.
        const juce::OSCAddress address{c.address};
        EXPECT_EQ (ValueTreeSyncAddresses::syncPattern().matches (address), c.sync) << c.address;
        EXPECT_EQ (ValueTreeSyncAddresses::requestPattern().matches (address), c.request) << c.address;
        EXPECT_EQ (ValueTreeSyncAddresses::digestPattern().matches (address), c.digest) << c.address;
    }
}
