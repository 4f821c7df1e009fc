/*
 * Checks that the sync, request and digest messages survive being turned into bytes and back, and
 * that each decoder turns down what it cannot use. Messages are either built by their own classes
 * or put together by withArguments(), and then pass through received() before fromMessage() sees
 * them. A decoder reports refusal with an empty optional, so the tests look at that before they
 * read fields.
 */
#include "vq_networking/sync/ValueTreeSyncMessage.h"
#include "vq_networking/IDs.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
const juce::String sessionId = IDs::sessionState.toString();
const juce::Uuid u ("0123456789abcdef0123456789abcdef");

VectorClock clockOfU (int counter)
{
    VectorClock clock;
    clock.set (u, counter);
    return clock;
}

// Through the peer message bytes, as a receiver gets it.
OSCMessage received (const OSCMessage& message) { return OSCMessage::fromMemoryBlock (message.toMemoryBlock()); }

// Puts arguments together without the message classes, so that a decoder can be given counts and
// kinds of its own choosing. The address is made a pattern because some rows need wildcards in it.
OSCMessage withArguments (const juce::String& address, std::initializer_list<juce::OSCArgument> arguments)
{
    OSCMessage message{juce::OSCAddressPattern (address)};

    for (const auto& argument : arguments)
        message.addArgument (argument);

    return message;
}

// The second argument of MemoryBlock fills it with zeros, so the content is the same on every run
// and only the size varies.
juce::OSCArgument blob (size_t size) { return juce::OSCArgument (juce::MemoryBlock (size, true)); }
} // namespace

TEST (ValueTreeSyncMessage, RoundTripsThroughThePeerEncoding)
{
    // The zero bytes count: sizeof gives 5, while code that took the change for C text would stop
    // after two.
    const char change[] = {2, 'X', 0, 0, 0};
    const ValueTreeSyncMessage sync (sessionId, clockOfU (4), change, sizeof (change), true);
    EXPECT_EQ (sync.getAddressPattern().toString(), "/vt-sync/session-state");

    const auto decoded = ValueTreeSyncMessage::fromMessage (received (sync));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->id, sessionId);
    EXPECT_EQ (decoded->clock.getEntries(), clockOfU (4).getEntries());
    EXPECT_EQ (decoded->change, juce::MemoryBlock (change, sizeof (change)));
    EXPECT_TRUE (decoded->isResponse);

    // All eight bytes of this value differ, so a swapped byte order or a lost half would change
    // the decoded digest.
    const ValueTreeSyncDigestMessage digest (sessionId, clockOfU (2), 0x0123456789abcdefull);
    const auto decodedDigest = ValueTreeSyncDigestMessage::fromMessage (received (digest));
    ASSERT_TRUE (decodedDigest.has_value());
    EXPECT_EQ (decodedDigest->digest, 0x0123456789abcdefull);
    EXPECT_EQ (decodedDigest->clock.getEntries(), clockOfU (2).getEntries());

    const auto request = ValueTreeSyncRequestMessage::fromMessage (received (ValueTreeSyncRequestMessage (sessionId)));
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->id, sessionId);
}

TEST (ValueTreeSyncMessage, DecodersCheckCountsKindsSizesAndIds)
{
    struct Case
    {
        const char* what;
        OSCMessage message;
        bool sync, request, digest;
    };

    // For a sync message the number of arguments decides, two or three, and their kinds do not:
    // text and an int in place of the blobs still decode. A digest needs two blobs, the second of
    // exactly 8 bytes, the size of its 64-bit value. A request ignores its arguments. The id must
    // be a single plain part, so wildcards, sets and ranges are refused even though the arguments
    // fit.
    const Case cases[] = {
        {"sync with one argument", withArguments ("/vt-sync/session-state", {blob (4)}), false, false, false},
        {"sync with four arguments", withArguments ("/vt-sync/session-state", {blob (4), blob (1), 1, 1}), false, false,
         false},
        {"sync with two blobs", withArguments ("/vt-sync/session-state", {blob (4), blob (1)}), true, false, false},
        {"sync whose third is a float", withArguments ("/vt-sync/session-state", {blob (4), blob (1), 1.0f}), true,
         false, false},
        {"sync whose blobs are strings", withArguments ("/vt-sync/session-state", {juce::String ("a"), 3}), true, false,
         false},
        {"digest of 7 bytes", withArguments ("/vt-sync-digest/session-state", {blob (4), blob (7)}), false, false,
         false},
        {"digest of 9 bytes", withArguments ("/vt-sync-digest/session-state", {blob (4), blob (9)}), false, false,
         false},
        {"digest of 8 bytes", withArguments ("/vt-sync-digest/session-state", {blob (4), blob (8)}), false, false,
         true},
        {"digest whose clock is an int", withArguments ("/vt-sync-digest/session-state", {4, blob (8)}), false, false,
         false},
        {"request with arguments", withArguments ("/vt-sync-request/session-state", {1, blob (3)}), false, true, false},
        {"wildcard id", withArguments ("/vt-sync/*", {blob (4), blob (1)}), false, false, false},
        {"wildcard request", withArguments ("/vt-sync-request/sess?on-state", {}), false, false, false},
        {"set of ids", withArguments ("/vt-sync-digest/{a,b}", {blob (4), blob (8)}), false, false, false},
        {"range in the id", withArguments ("/vt-sync-request/[a-z]", {}), false, false, false},
        {"two parts after the head", withArguments ("/vt-sync/a/b", {blob (4), blob (1)}), false, false, false},
        {"nothing after the head", withArguments ("/vt-sync-request/", {}), false, false, false},
        {"another head", withArguments ("/vt-syncx/session-state", {blob (4), blob (1)}), false, false, false},
    };

    for (const auto& c : cases)
    {
        // The same message goes to all three decoders, so each row also shows that no decoder
        // takes a message with another's head.
        const auto message = received (c.message);
        EXPECT_EQ (ValueTreeSyncMessage::fromMessage (message).has_value(), c.sync) << c.what;
        EXPECT_EQ (ValueTreeSyncRequestMessage::fromMessage (message).has_value(), c.request) << c.what;
        EXPECT_EQ (ValueTreeSyncDigestMessage::fromMessage (message).has_value(), c.digest) << c.what;
    }
}

TEST (ValueTreeSyncMessage, IsResponseOnlyForANonZeroInt)
{
    // Reads the result without checking it first. That holds because a sync message with three
    // arguments decodes whatever kind the third is, as the table above shows for a float.
    const auto third = [] (juce::OSCArgument argument)
    {
        return ValueTreeSyncMessage::fromMessage (
                   received (withArguments ("/vt-sync/session-state", {blob (4), blob (1), argument})))
            ->isResponse;
    };

    EXPECT_TRUE (third (1));
    EXPECT_TRUE (third (-3));
    EXPECT_FALSE (third (0));
    // A float or a text is not converted to an int, so 1.0f and "1" both leave the flag false.
    EXPECT_FALSE (third (1.0f));
    EXPECT_FALSE (third (juce::String ("1")));
}
