/*
 * Packs a PeerContext into one blob and unpacks it again: three texts, a colour flag, the colour
 * if there is one, then width and height. The constructor writes through contextBytes and
 * fromMessage reads through ContextReader in the same order, so the two must change together. A
 * blob that ends early is still accepted.
 */
#include "vq_networking/messages/PeerContextMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& peerContextAddress()
    {
        static const FixedAddress address ("/peerContext");
        return address;
    }

    juce::MemoryBlock contextBytes (const PeerContext& context)
    {
        juce::MemoryOutputStream out;

        // The extra byte is the terminating 0 by which readText finds where each text ends.
        for (auto* text : {&context.computerName, &context.hostName, &context.trackName})
            out.write (text->toRawUTF8(), text->getNumBytesAsUTF8() + 1);

        juce::uint8 number[4];
        // Without a colour its four bytes are left out: three empty texts then give 3 + 1 + 8 = 12
        // bytes, or 16 with a colour.
        out.writeByte (context.trackColour.has_value() ? 1 : 0);

        if (context.trackColour.has_value())
        {
            wire::writeInt32LE (number, (juce::int32)*context.trackColour);
            out.write (number, 4);
        }

        wire::writeInt32LE (number, context.width);
        out.write (number, 4);
        wire::writeInt32LE (number, context.height);
        out.write (number, 4);

        return out.getMemoryBlock();
    }

    // Reads the context blob front to back; every field checks what is left.
    class ContextReader
    {
    public:
        explicit ContextReader (const juce::MemoryBlock& blob) noexcept
            : pos (static_cast<const juce::uint8*> (blob.getData()))
            , end (pos + blob.getSize())
        {
        }

        juce::String readText()
        {
            const auto remaining = (size_t)(end - pos);
            auto* zero = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining));
            auto text = wire::textFromBytes (pos, remaining);
            // A text without its 0 takes the rest of the blob, leaving nothing for later fields.
            pos = zero != nullptr ? zero + 1 : end;
            return text;
        }

        std::optional<juce::uint8> readByte() noexcept
        {
            if (pos >= end)
                return std::nullopt;

            return *pos++;
        }

        size_t remaining() const noexcept { return (size_t)(end - pos); }

        juce::int32 readInt32() noexcept
        {
            if (remaining() < 4)
            {
                pos = end;
                return 0;
            }

            const auto value = wire::readInt32LE (pos);
            pos += 4;
            return value;
        }

    private:
        // Both point into the caller's blob, which must outlive the reader; pos is declared first
        // because end is computed from it.
        const juce::uint8* pos;
        const juce::uint8* const end;
    };
} // namespace

PeerContextMessage::PeerContextMessage (const PeerContext& contextToSend)
    : OSCMessage (peerContextAddress().getPattern())
    , context (contextToSend)
{
    addBlob (contextBytes (context));
}

std::optional<PeerContextMessage> PeerContextMessage::fromMessage (const OSCMessage& message)
{
    if (!peerContextAddress().isMatchedBy (message) || message.size() != 1)
        return std::nullopt;

    // An empty block may have no data pointer, which the reader would pass to memchr.
    if (!message[0].isBlob() || message[0].getBlob().isEmpty())
        return std::nullopt;

    ContextReader reader (message[0].getBlob());

    PeerContext context;
    context.computerName = reader.readText();
    context.hostName = reader.readText();
    context.trackName = reader.readText();

    // A set flag with fewer than four bytes after it gives colour 0, not none.
    if (const auto hasColour = reader.readByte(); hasColour.has_value() && *hasColour != 0)
        context.trackColour = (juce::uint32)reader.readInt32();

    // Sizes are read as a pair: with 4 to 7 bytes left both stay 0, and bytes after the eighth are
    // ignored.
    if (reader.remaining() >= 8)
    {
        context.width = reader.readInt32();
        context.height = reader.readInt32();
    }

    return PeerContextMessage (context);
}

} // namespace vq_networking
