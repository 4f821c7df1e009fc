/*
 * Writes element clocks as a block of bytes behind a change, and reads them back. The block holds
 * a table of peers, then entries that name peers by their number in that table, then a footer with
 * the payload's size and a fixed mark. Reading starts from the end: the mark shows that clocks are
 * there, the size leads back to where the payload starts, and a bounded reader walks it forwards.
 * Writer and reader must keep the same field order, as nothing in the payload labels its fields.
 */
#include "vq_networking/sync/ElementClocks.h"

#include <vector>

namespace vq_networking
{

namespace
{
    // The footer's last bytes: what tells the clocks from the end of a tree
    // written without them (whose last byte is a child count).
    constexpr char magic[8] = {'V', 'Q', 'E', 'C', 'L', 'K', '0', '1'};
    constexpr size_t footerSize = 4 + sizeof (magic);

    // Generous bounds on what a peer sends; more is refused as damaged.
    constexpr int maxPeers = 4096;
    constexpr int maxEntries = 1000000;

    // These values are written into the bytes as they are, so changing one changes what a peer
    // reads.
    enum Kind : juce::uint8
    {
        addition = 0,
        value = 1
    };

    /** A bounded reader of the clocks' bytes: every read fails once the bytes end. */
    class Reader
    {
    public:
        Reader (const juce::uint8* dataToUse, size_t sizeToUse)
            : data (dataToUse)
            , size (sizeToUse)
        {
        }

        bool failed() const noexcept { return bad; }

        // Reads what writeCompressedInt wrote: the head's low seven bits count the bytes that
        // follow, lowest first, and its top bit is the sign. 300 comes as 0x02 0x2c 0x01.
        int compressedInt()
        {
            if (position >= size)
                return fail();

            const auto head = data[position++];
            const auto numBytes = (size_t)(head & 0x7f);

            // More than four bytes would not fit the 32-bit magnitude. The subtraction can't wrap,
            // since position never passes size.
            if (numBytes > 4 || size - position < numBytes)
                return fail();

            juce::uint32 magnitude = 0;

            for (size_t i = 0; i < numBytes; ++i)
                magnitude |= (juce::uint32)data[position++] << (8 * i);

            return (head & 0x80) != 0 ? -(int)magnitude : (int)magnitude;
        }

        std::optional<juce::Uuid> uuid()
        {
            if (size - position < 16 || position > size)
            {
                fail();
                return std::nullopt;
            }

            juce::Uuid read (data + position);
            position += 16;
            return read;
        }

        // Takes the bytes up to a zero byte and steps over it; without a zero before the end, the
        // read fails.
        juce::String text()
        {
            for (auto end = position; end < size; ++end)
            {
                if (data[end] == 0)
                {
                    const auto read = juce::String::fromUTF8 ((const char*)data + position, (int)(end - position));
                    position = end + 1;
                    return read;
                }
            }

            fail();
            return {};
        }

        juce::uint8 byte()
        {
            if (position >= size)
                return (juce::uint8)fail();

            return data[position++];
        }

    private:
        // Moving to the end makes every later read fail too, so a caller may do several reads and
        // check failed() once. It must check, because the 0 returned here also stands for a good
        // value.
        int fail()
        {
            bad = true;
            position = size;
            return 0;
        }

        const juce::uint8* data;
        size_t size, position = 0;
        bool bad = false;
    };
} // namespace

void appendElementClocks (juce::MemoryBlock& change, const ElementClocks& clocks)
{
    // Without a footer, readElementClocks gives nothing for such a change, not an empty set of
    // clocks.
    if (clocks.isEmpty())
        return;

    // The peers named once, then each clock as its entries by peer number.
    std::map<juce::Uuid, int, UuidLess> peerNumbers;
    std::vector<juce::Uuid> peers;

    const auto numberPeersOf = [&] (const std::map<juce::String, VectorClock>& entries)
    {
        // A peer gets its number only when first met, and that number is its place in peers; the
        // two must grow together.
        for (const auto& [key, clock] : entries)
            for (const auto& [peer, count] : clock.getEntries())
                if (peerNumbers.emplace (peer, (int)peers.size()).second)
                    peers.push_back (peer);
    };

    // Both maps are numbered before anything is written, because the peer table goes ahead of the
    // entries.
    numberPeersOf (clocks.additions);
    numberPeersOf (clocks.values);

    juce::MemoryOutputStream out;
    out.writeCompressedInt ((int)peers.size());

    for (const auto& peer : peers)
        out.write (peer.getRawData(), 16);

    // One count covers both maps; the kind byte of each entry tells them apart.
    out.writeCompressedInt ((int)(clocks.additions.size() + clocks.values.size()));

    const auto writeEntries = [&] (Kind kind, const std::map<juce::String, VectorClock>& entries)
    {
        for (const auto& [key, clock] : entries)
        {
            out.writeByte ((char)kind);
            // The extra byte is the string's closing zero, where Reader::text stops.
            out.write (key.toRawUTF8(), key.getNumBytesAsUTF8() + 1);
            out.writeCompressedInt ((int)clock.getEntries().size());

            for (const auto& [peer, count] : clock.getEntries())
            {
                out.writeCompressedInt (peerNumbers[peer]);
                out.writeCompressedInt ((int)count);
            }
        }
    };

    writeEntries (addition, clocks.additions);
    writeEntries (value, clocks.values);

    // Taken before the footer is written, so that it counts the payload alone.
    const auto payloadSize = (juce::uint32)out.getDataSize();
    out.writeInt ((int)payloadSize); // little-endian
    out.write (magic, sizeof (magic));
    change.append (out.getData(), out.getDataSize());
}

std::optional<ElementClocks> readElementClocks (const juce::MemoryBlock& change)
{
    const auto size = change.getSize();

    // At least the change type, a tree's one byte, and the footer.
    if (size < 2 + footerSize)
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*> (change.getData());

    if (std::memcmp (bytes + size - sizeof (magic), magic, sizeof (magic)) != 0)
        return std::nullopt;

    const auto* sizeBytes = bytes + size - footerSize;
    const auto payloadSize = (size_t)sizeBytes[0] | ((size_t)sizeBytes[1] << 8) | ((size_t)sizeBytes[2] << 16) |
                             ((size_t)sizeBytes[3] << 24);

    // Leaves at least two bytes in front for the change itself: of 100 bytes, the payload may take
    // at most 86. The size check above keeps this subtraction from wrapping.
    if (payloadSize > size - footerSize - 2)
        return std::nullopt;

    Reader reader (bytes + size - footerSize - payloadSize, payloadSize);
    const auto numPeers = reader.compressedInt();

    if (reader.failed() || numPeers < 0 || numPeers > maxPeers)
        return std::nullopt;

    std::vector<juce::Uuid> peers;

    for (int i = 0; i < numPeers; ++i)
    {
        const auto peer = reader.uuid();

        if (!peer.has_value())
            return std::nullopt;

        peers.push_back (*peer);
    }

    const auto numEntries = reader.compressedInt();

    if (reader.failed() || numEntries < 0 || numEntries > maxEntries)
        return std::nullopt;

    ElementClocks clocks;

    for (int i = 0; i < numEntries; ++i)
    {
        const auto kind = reader.byte();
        const auto key = reader.text();
        const auto numCounts = reader.compressedInt();

        // A failed read gives 0, which is also the kind of an addition, so failed() has to be
        // asked as well. A clock holds a peer once at most, hence no more counts than peers.
        if (reader.failed() || (kind != addition && kind != value) || numCounts < 0 || numCounts > numPeers)
            return std::nullopt;

        VectorClock clock;

        for (int c = 0; c < numCounts; ++c)
        {
            const auto peer = reader.compressedInt();
            const auto count = reader.compressedInt();

            // The number indexes peers below, so it must lie within the table.
            if (reader.failed() || peer < 0 || peer >= numPeers)
                return std::nullopt;

            clock.set (peers[(size_t)peer], count);
        }

        (kind == addition ? clocks.additions : clocks.values)[key] = std::move (clock);
    }

    return clocks;
}

} // namespace vq_networking
