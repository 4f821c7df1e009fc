#include "vq_networking/RoomPreviewMessage.h"

#include "vq_networking/FixedAddress.h"
#include "vq_networking/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& previewAddress()
    {
        static const FixedAddress address ("/room-preview");
        return address;
    }

    bool isBlobOfSize (const juce::OSCArgument& argument, size_t size) noexcept
    {
        return argument.isBlob() && argument.getBlob().getSize() == size;
    }

    /* juce::ValueTree::readFromStream trusts the counts it reads (it reserves
       room for any number of children and any size of binary property before
       reading them) and recurses as deep as the data says. This walks the same
       binary form first, without building anything, and refuses data whose
       counts do not fit in the bytes at hand, that nests deeper than a preview
       ever does, or that is cut short. Only data that passes is handed to
       readFromStream. */
    class PreviewTreeCheck
    {
    public:
        PreviewTreeCheck (const void* data, size_t size) noexcept
            : pos (static_cast<const juce::uint8*> (data)), end (pos + size) {}

        bool isAcceptable() noexcept { return checkTree (0) && pos == end; }

    private:
        static constexpr int maxDepth = 64;

        enum Marker
        {
            intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5,
            int64Marker = 6, arrayMarker = 7, binaryMarker = 8
        };

        size_t remaining() const noexcept { return (size_t) (end - pos); }

        bool skip (size_t numBytes) noexcept
        {
            if (numBytes > remaining())
                return false;

            pos += numBytes;
            return true;
        }

        // JUCE decodes a string property without a terminator after it, and its
        // UTF-8 decoder looks ahead for continuation bytes: every multi-byte
        // sequence must end inside the string's own bytes.
        bool hasCompleteUtf8 (size_t numBytes) const noexcept
        {
            if (numBytes > remaining())
                return false;

            for (size_t i = 0; i < numBytes;)
            {
                const auto lead = pos[i++];
                const size_t extra = lead < 0xc0 ? 0 : (lead < 0xe0 ? 1 : (lead < 0xf0 ? 2 : 3));

                for (size_t k = 0; k < extra; ++k, ++i)
                    if (i >= numBytes || (pos[i] & 0xc0) != 0x80)
                        return false;
            }

            return true;
        }

        // A non-empty, 0-terminated string.
        bool checkName() noexcept
        {
            auto* zero = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining()));

            if (zero == nullptr || zero == pos)
                return false;

            pos = zero + 1;
            return true;
        }

        // A non-negative compressed int that is no larger than the bytes left.
        std::optional<size_t> readCount() noexcept
        {
            if (remaining() < 1)
                return std::nullopt;

            const auto sizeByte = *pos++;
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if ((sizeByte & 0x80) != 0 || numBytes > 4 || numBytes > remaining())
                return std::nullopt;

            juce::uint32 value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= (juce::uint32) pos[i] << (8 * i);

            pos += numBytes;

            if (value > 0x7fffffffu || value > remaining())
                return std::nullopt;

            return (size_t) value;
        }

        bool checkVar (int depth) noexcept
        {
            const auto numBytes = readCount();

            if (! numBytes.has_value())
                return false;

            if (*numBytes == 0)
                return true;

            if (remaining() < 1)
                return false;

            const auto marker = *pos++;

            switch (marker)
            {
                case intMarker:     return skip (4);
                case trueMarker:
                case falseMarker:   return true;
                case doubleMarker:
                case int64Marker:   return skip (8);
                case stringMarker:  return hasCompleteUtf8 (*numBytes - 1) && skip (*numBytes - 1);
                case binaryMarker:  return skip (*numBytes - 1);

                case arrayMarker:
                {
                    if (depth >= maxDepth)
                        return false;

                    const auto count = readCount();

                    if (! count.has_value())
                        return false;

                    for (size_t i = 0; i < *count; ++i)
                        if (! checkVar (depth + 1))
                            return false;

                    return true;
                }

                default:
                    return false;
            }
        }

        bool checkTree (int depth) noexcept
        {
            if (depth >= maxDepth || ! checkName())
                return false;

            const auto numProperties = readCount();

            if (! numProperties.has_value())
                return false;

            for (size_t i = 0; i < *numProperties; ++i)
                if (! checkName() || ! checkVar (depth + 1))
                    return false;

            const auto numChildren = readCount();

            if (! numChildren.has_value())
                return false;

            for (size_t i = 0; i < *numChildren; ++i)
                if (! checkTree (depth + 1))
                    return false;

            return true;
        }

        const juce::uint8* pos;
        const juce::uint8* const end;
    };

    // TODO when the bounded tree reader lands: this whole function becomes
    // `return readBoundedValueTree (data, size);` (vq_networking/BoundedValueTreeReader.h)
    // and PreviewTreeCheck goes. Until then, nothing reaches readFromStream
    // unless the check above has walked all of it.
    juce::ValueTree decodePreviewTree (const void* data, size_t size)
    {
        if (size == 0 || ! PreviewTreeCheck (data, size).isAcceptable())
            return {};

        juce::MemoryInputStream input (data, size, false);
        return juce::ValueTree::readFromStream (input);
    }
}

RoomPreviewMessage::RoomPreviewMessage (const juce::Uuid& uuidToSend, int roomToSend, juce::uint64 digestToSend, juce::MemoryBlock contentToSend)
    : OSCMessage (previewAddress().getPattern()),
      uuid (uuidToSend),
      room (roomToSend),
      digest (digestToSend),
      content (std::move (contentToSend))
{
    addBlob (wire::uuidBlob (uuid));
    addInt32 (room);
    addBlob (wire::uint64Blob (digest));
    addBlob (content);
}

std::optional<RoomPreviewMessage> RoomPreviewMessage::fromMessage (const OSCMessage& message)
{
    if (! previewAddress().isMatchedBy (message) || message.size() < 4)
        return std::nullopt;

    if (! isBlobOfSize (message[0], 16) || ! message[1].isInt32() || ! isBlobOfSize (message[2], 8) || ! message[3].isBlob())
        return std::nullopt;

    return RoomPreviewMessage (wire::uuidFromBlob (message[0].getBlob()),
                               message[1].getInt32(),
                               wire::readUInt64LE (static_cast<const juce::uint8*> (message[2].getBlob().getData())),
                               message[3].getBlob());
}

juce::ValueTree RoomPreviewMessage::getContentTree() const
{
    return decodePreviewTree (content.getData(), content.getSize());
}

} // namespace vq_networking
