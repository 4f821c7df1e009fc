#pragma once

#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/sync/VectorClock.h"

#include <optional>

namespace vq_networking
{

/** "/vt-sync/<id>": one encoded change of a replicated tree, or the whole tree,
    stamped with the sender's clock. isResponse marks the whole tree that
    answers a request. */
class ValueTreeSyncMessage : public OSCMessage
{
public:
    ValueTreeSyncMessage (const juce::String& id, const VectorClock& clock, const void* change, size_t changeSize,
                          bool isResponse);
    ValueTreeSyncMessage (const ValueTreeSyncMessage&) = default;
    ValueTreeSyncMessage (ValueTreeSyncMessage&&) = default;
    ValueTreeSyncMessage& operator= (const ValueTreeSyncMessage&) = default;
    ValueTreeSyncMessage& operator= (ValueTreeSyncMessage&&) = default;
    ~ValueTreeSyncMessage() override = default;

    /** Two or three arguments; an argument that is no blob reads as an empty one. */
    static std::optional<ValueTreeSyncMessage> fromMessage (const OSCMessage& message);

    static const juce::OSCAddressPattern& pattern();

    juce::String id;
    VectorClock clock;
    juce::MemoryBlock change;
    bool isResponse = false;
};

/** "/vt-sync-request/<id>": asks one peer for its whole tree. */
class ValueTreeSyncRequestMessage : public OSCMessage
{
public:
    explicit ValueTreeSyncRequestMessage (const juce::String& id);
    ValueTreeSyncRequestMessage (const ValueTreeSyncRequestMessage&) = default;
    ValueTreeSyncRequestMessage (ValueTreeSyncRequestMessage&&) = default;
    ValueTreeSyncRequestMessage& operator= (const ValueTreeSyncRequestMessage&) = default;
    ValueTreeSyncRequestMessage& operator= (ValueTreeSyncRequestMessage&&) = default;
    ~ValueTreeSyncRequestMessage() override = default;

    /** Arguments are not looked at. */
    static std::optional<ValueTreeSyncRequestMessage> fromMessage (const OSCMessage& message);

    static const juce::OSCAddressPattern& pattern();

    juce::String id;
};

/** "/vt-sync-digest/<id>": the sender's clock and the digest of its whole tree,
    so that copies that drifted apart are noticed. */
class ValueTreeSyncDigestMessage : public OSCMessage
{
public:
    ValueTreeSyncDigestMessage (const juce::String& id, const VectorClock& clock, juce::uint64 digest);
    ValueTreeSyncDigestMessage (const ValueTreeSyncDigestMessage&) = default;
    ValueTreeSyncDigestMessage (ValueTreeSyncDigestMessage&&) = default;
    ValueTreeSyncDigestMessage& operator= (const ValueTreeSyncDigestMessage&) = default;
    ValueTreeSyncDigestMessage& operator= (ValueTreeSyncDigestMessage&&) = default;
    ~ValueTreeSyncDigestMessage() override = default;

    /** Exactly two blobs, the second of 8 bytes. */
    static std::optional<ValueTreeSyncDigestMessage> fromMessage (const OSCMessage& message);

    static const juce::OSCAddressPattern& pattern();

    juce::String id;
    VectorClock clock;
    juce::uint64 digest = 0;
};

} // namespace vq_networking
