/*
 * Converts the three tree-sync messages to OSC messages and back. Each constructor puts the sync
 * id into the address and any payload into arguments by position, keeping the same values in plain
 * fields. Each fromMessage takes the id from the address, checks what it needs of the arguments
 * and builds its result through that same constructor, so a decoded message carries newly encoded
 * arguments too. An address without a usable id gives nullopt.
 */
#include "vq_networking/sync/ValueTreeSyncMessage.h"

#include "vq_networking/sync/SyncAddressText.h"
#include "vq_networking/sync/ValueTreeSyncAddresses.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    juce::OSCAddressPattern addressFor (const char* head, const juce::String& id)
    {
        return juce::OSCAddressPattern (juce::String (head) + id);
    }

    std::optional<juce::String> idOf (const OSCMessage& message, const char* head)
    {
        return syncIdAfterHead (message.getAddressPattern().toString(), head);
    }

    // The type is tested first because getBlob is only defined for a blob argument.
    juce::MemoryBlock blobOrEmpty (const juce::OSCArgument& argument)
    {
        return argument.isBlob() ? argument.getBlob() : juce::MemoryBlock();
    }
} // namespace

//==============================================================================
ValueTreeSyncMessage::ValueTreeSyncMessage (const juce::String& idToUse, const VectorClock& clockToUse,
                                            const void* changeData, size_t changeSize, bool isResponseToUse)
    : OSCMessage (addressFor (ValueTreeSyncAddresses::syncHead, idToUse))
    , id (idToUse)
    , clock (clockToUse)
    , change (changeData, changeSize)
    , isResponse (isResponseToUse)
{
    // The order is the wire format: fromMessage reads clock, change and flag as arguments 0, 1 and
    // 2.
    addBlob (clock.toMemoryBlock());
    addBlob (change);
    addInt32 (isResponse ? 1 : 0);
}

std::optional<ValueTreeSyncMessage> ValueTreeSyncMessage::fromMessage (const OSCMessage& message)
{
    const auto id = idOf (message, ValueTreeSyncAddresses::syncHead);

    // The count is checked before any indexing; with two arguments the flag is missing and reads
    // as false.
    if (!id.has_value() || message.size() < 2 || message.size() > 3)
        return std::nullopt;

    const auto change = blobOrEmpty (message[1]);
    // A third argument that is no int32 also reads as false; any nonzero value, say 2, reads as
    // true and is encoded again as 1.
    const auto isResponse = message.size() == 3 && message[2].isInt32() && message[2].getInt32() != 0;

    // The result owns a copy of the change bytes, and has three arguments even if two came in.
    return ValueTreeSyncMessage (*id, VectorClock::fromMemoryBlock (blobOrEmpty (message[0])), change.getData(),
                                 change.getSize(), isResponse);
}

const juce::OSCAddressPattern& ValueTreeSyncMessage::pattern() { return ValueTreeSyncAddresses::syncPattern(); }

//==============================================================================
ValueTreeSyncRequestMessage::ValueTreeSyncRequestMessage (const juce::String& idToUse)
    : OSCMessage (addressFor (ValueTreeSyncAddresses::requestHead, idToUse))
    , id (idToUse)
{
}

std::optional<ValueTreeSyncRequestMessage> ValueTreeSyncRequestMessage::fromMessage (const OSCMessage& message)
{
    if (const auto id = idOf (message, ValueTreeSyncAddresses::requestHead))
        return ValueTreeSyncRequestMessage (*id);

    return std::nullopt;
}

const juce::OSCAddressPattern& ValueTreeSyncRequestMessage::pattern()
{
    return ValueTreeSyncAddresses::requestPattern();
}

//==============================================================================
ValueTreeSyncDigestMessage::ValueTreeSyncDigestMessage (const juce::String& idToUse, const VectorClock& clockToUse,
                                                        juce::uint64 digestToUse)
    : OSCMessage (addressFor (ValueTreeSyncAddresses::digestHead, idToUse))
    , id (idToUse)
    , clock (clockToUse)
    , digest (digestToUse)
{
    addBlob (clock.toMemoryBlock());
    addBlob (wire::uint64Blob (digest));
}

std::optional<ValueTreeSyncDigestMessage> ValueTreeSyncDigestMessage::fromMessage (const OSCMessage& message)
{
    const auto id = idOf (message, ValueTreeSyncAddresses::digestHead);

    // Stricter than the sync message: the digest read below takes 8 bytes from a raw pointer, so a
    // shorter blob would be read past its end.
    if (!id.has_value() || message.size() != 2 || !message[0].isBlob() || !message[1].isBlob() ||
        message[1].getBlob().getSize() != 8)
        return std::nullopt;

    const auto digest = wire::readUInt64LE (static_cast<const juce::uint8*> (message[1].getBlob().getData()));
    return ValueTreeSyncDigestMessage (*id, VectorClock::fromMemoryBlock (message[0].getBlob()), digest);
}

// Built on the first call and shared by all callers.
const juce::OSCAddressPattern& ValueTreeSyncDigestMessage::pattern() { return ValueTreeSyncAddresses::digestPattern(); }

} // namespace vq_networking
