#include "vq_networking/sync/BoundedValueTreeReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace vq_networking
{

namespace
{
    // The value markers of the framework's var stream format.
    enum VarMarker : std::uint8_t
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    // Thrown inside the parser only, to unwind from any depth; read() turns it
    // into an invalid tree.
    struct Refused
    {
    };

    // One parse over one buffer; every read checks the bytes left first.
    class Parser
    {
    public:
        Parser (const std::uint8_t* dataToRead, std::size_t sizeToRead,
                const BoundedValueTreeReader::Limits& limitsToUse)
            : data (dataToRead)
            , end (dataToRead + sizeToRead)
            , limits (limitsToUse)
            , memoryLeft (std::max (limitsToUse.memoryFloor, sizeToRead * limitsToUse.maxMemoryPerInputByte))
        {
        }

        juce::ValueTree readTree()
        {
            const auto type = readName();

            enter();

            if (++numNodes > limits.maxNodes)
                throw Refused{};

            charge (Costs::node + Costs::child);
            juce::ValueTree tree{type};

            // Every property takes at least 3 bytes and every child at least 4,
            // so counts beyond the bytes left are lies.
            const auto numProperties = readCount (3);

            for (int i = 0; i < numProperties; ++i)
            {
                const auto name = readName();
                countValue();
                charge (Costs::property);
                tree.setProperty (name, readVar(), nullptr);
            }

            const auto numChildren = readCount (4);

            for (int i = 0; i < numChildren; ++i)
                tree.appendChild (readTree(), nullptr);

            leave();
            return tree;
        }

        juce::var readValueEntry()
        {
            countValue();
            return readVar();
        }

        std::size_t bytesReadSince (const void* start) const noexcept
        {
            return static_cast<std::size_t> (data - static_cast<const std::uint8_t*> (start));
        }

    private:
        const std::uint8_t* data;
        const std::uint8_t* const end;
        const BoundedValueTreeReader::Limits& limits;
        int depth = 0;
        int numNodes = 0;
        int numValues = 0;
        std::size_t memoryLeft;
        std::unordered_map<std::string_view, juce::Identifier> namesRead; // views into the data read

        using Costs = BoundedValueTreeReader::MemoryCosts;

        // Charged before the framework allocates, so that a tree over its
        // budget is refused before it has cost much.
        void charge (std::size_t bytes)
        {
            if (bytes > memoryLeft)
                throw Refused{};

            memoryLeft -= bytes;
        }

        std::size_t bytesLeft() const noexcept { return static_cast<std::size_t> (end - data); }

        void enter()
        {
            if (++depth > limits.maxDepth)
                throw Refused{};
        }

        void leave() noexcept { --depth; }

        void countValue()
        {
            if (++numValues > limits.maxValues)
                throw Refused{};
        }

        const std::uint8_t* take (std::size_t numBytes)
        {
            if (numBytes > bytesLeft())
                throw Refused{};

            const auto* start = data;
            data += numBytes;
            return start;
        }

        std::uint64_t readLittleEndian (int numBytes)
        {
            const auto* bytes = take (static_cast<std::size_t> (numBytes));
            std::uint64_t value = 0;

            for (int i = numBytes; --i >= 0;)
                value = (value << 8) | bytes[i];

            return value;
        }

        // The framework's compressed int: a size byte (bit 7 = negative, low bits
        // = 0 to 4 byte count) and that many little-endian bytes.
        int readCompressedInt()
        {
            const auto sizeByte = *take (1);
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4)
                throw Refused{};

            // Wrapping like the framework's int arithmetic, without its overflow.
            const auto magnitude = static_cast<std::uint32_t> (readLittleEndian (numBytes));
            return static_cast<std::int32_t> ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
        }

        int readCount (std::size_t minimumBytesEach)
        {
            const auto count = readCompressedInt();

            if (count < 0 || static_cast<std::size_t> (count) > bytesLeft() / minimumBytesEach)
                throw Refused{};

            return count;
        }

        // Well-formed UTF-8 without overlong forms or code points above U+10FFFF.
        // Surrogates pass: the framework writes them when a text holds one.
        static bool isWellFormedUtf8 (const std::uint8_t* bytes, std::size_t numBytes) noexcept
        {
            std::size_t i = 0;

            while (i < numBytes)
            {
                const auto lead = bytes[i++];

                if (lead < 0x80)
                    continue;

                int numTrailing = 0;
                std::uint8_t low = 0x80, high = 0xbf;

                if (lead >= 0xc2 && lead <= 0xdf)
                    numTrailing = 1;
                else if (lead == 0xe0)
                {
                    numTrailing = 2;
                    low = 0xa0;
                }
                else if (lead >= 0xe1 && lead <= 0xef)
                    numTrailing = 2;
                else if (lead == 0xf0)
                {
                    numTrailing = 3;
                    low = 0x90;
                }
                else if (lead >= 0xf1 && lead <= 0xf3)
                    numTrailing = 3;
                else if (lead == 0xf4)
                {
                    numTrailing = 3;
                    high = 0x8f;
                }
                else
                    return false;

                if (numBytes - i < static_cast<std::size_t> (numTrailing))
                    return false;

                for (int t = 0; t < numTrailing; ++t, ++i)
                {
                    if (bytes[i] < low || bytes[i] > high)
                        return false;

                    low = 0x80;
                    high = 0xbf;
                }
            }

            return true;
        }

        static juce::String textFromBytes (const std::uint8_t* bytes, std::size_t numBytes)
        {
            if (!isWellFormedUtf8 (bytes, numBytes))
                throw Refused{};

            // The framework's range constructor reads the first character even
            // of an empty range, which may lie just past the received bytes.
            if (numBytes == 0)
                return {};

            const auto* chars = reinterpret_cast<const char*> (bytes);
            return juce::String (juce::CharPointer_UTF8 (chars), juce::CharPointer_UTF8 (chars + numBytes));
        }

        // A type or property name: a 0-terminated UTF-8 text, not empty; the
        // terminator must be inside the data. A tree names the same few types
        // and properties over and over, and each new identifier looks its text
        // up in the framework's pool under a lock: the ones read are kept.
        juce::Identifier readName()
        {
            const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (data, 0, bytesLeft()));

            if (terminator == nullptr || terminator == data)
                throw Refused{};

            const auto numBytes = static_cast<std::size_t> (terminator - data);
            const auto* bytes = take (numBytes + 1);
            charge (Costs::name + numBytes);

            const std::string_view text (reinterpret_cast<const char*> (bytes), numBytes);

            if (const auto known = namesRead.find (text); known != namesRead.end())
                return known->second;

            juce::Identifier name (textFromBytes (bytes, numBytes));
            namesRead.emplace (text, name);
            return name;
        }

        void expectSize (int declared, int expected) const
        {
            if (declared != expected)
                throw Refused{};
        }

        juce::var readVar()
        {
            const auto numBytes = readCompressedInt();

            // The framework writes void (and objects, which it cannot stream) as a
            // zero size, and reads any non-positive size as void.
            if (numBytes <= 0)
                return {};

            if (static_cast<std::size_t> (numBytes) > bytesLeft())
                throw Refused{};

            const auto marker = *take (1);
            const auto contentSize = static_cast<std::size_t> (numBytes - 1);

            switch (marker)
            {
            case markerInt:
                expectSize (numBytes, 5);
                return static_cast<int> (static_cast<std::uint32_t> (readLittleEndian (4)));

            case markerInt64:
                expectSize (numBytes, 9);
                return static_cast<juce::int64> (readLittleEndian (8));

            case markerDouble:
            {
                expectSize (numBytes, 9);
                const auto bits = readLittleEndian (8);
                double number;
                std::memcpy (&number, &bits, sizeof (number));
                return number;
            }

            case markerBoolTrue:
            case markerBoolFalse:
                expectSize (numBytes, 1);
                return marker == markerBoolTrue;

            case markerString:
            {
                // The text ends at its terminator or, failing that, at the end
                // of its declared size, as the framework reads it.
                const auto* bytes = take (contentSize);
                const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (bytes, 0, contentSize));
                const auto textSize =
                    terminator != nullptr ? static_cast<std::size_t> (terminator - bytes) : contentSize;
                charge (Costs::text + textSize);
                return textFromBytes (bytes, textSize);
            }

            case markerBinary:
            {
                const auto* bytes = take (contentSize);
                charge (Costs::binary + contentSize);
                return juce::MemoryBlock (bytes, contentSize);
            }

            case markerArray:
                return readArray (contentSize);

            default:
                // A kind this reader does not know: skipped as void, as the
                // framework does.
                take (contentSize);
                return {};
            }
        }

        // The elements must fill exactly the size that the array declares.
        juce::var readArray (std::size_t contentSize)
        {
            enter();

            const auto* arrayEnd = data + contentSize;
            const auto numElements = readCount (1);
            charge (Costs::array + static_cast<std::size_t> (numElements) * Costs::arrayElement);

            juce::var result{juce::Array<juce::var>()};
            auto* elements = result.getArray();

            for (int i = 0; i < numElements; ++i)
            {
                countValue();
                elements->add (readVar());

                if (data > arrayEnd)
                    throw Refused{};
            }

            if (data != arrayEnd)
                throw Refused{};

            leave();
            return result;
        }
    };
} // namespace

juce::ValueTree BoundedValueTreeReader::read (const void* data, std::size_t size) const
{
    if (data == nullptr || size == 0 || size > limits.maxBytes ||
        size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return {};

    try
    {
        Parser parser (static_cast<const std::uint8_t*> (data), size, limits);
        return parser.readTree();
    }
    catch (const Refused&)
    {
        return {};
    }
}

std::optional<juce::var> BoundedValueTreeReader::readValue (const void* data, std::size_t size,
                                                            std::size_t* bytesRead) const
{
    if (data == nullptr || size == 0 || size > limits.maxBytes ||
        size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    try
    {
        Parser parser (static_cast<const std::uint8_t*> (data), size, limits);
        auto value = parser.readValueEntry();

        if (bytesRead != nullptr)
            *bytesRead = parser.bytesReadSince (data);

        return value;
    }
    catch (const Refused&)
    {
        return std::nullopt;
    }
}

juce::ValueTree readBoundedValueTree (const void* data, std::size_t size)
{
    return BoundedValueTreeReader().read (data, size);
}

} // namespace vq_networking
