/*
 * Collects received bytes in one buffer and takes frames off its front. Each feed appends, then
 * repeatedly looks for the magic, checks the length and hands over complete frames; what is left
 * moves to the start of the buffer for the next call. When the frame at the head is incomplete,
 * findHello looks beyond it, and a hello found there becomes the new head, dropping everything
 * before it.
 */
#include "vq_usblink/link/FrameParser.h"

#include "vq_usblink/link/HelloJson.h"

namespace vq_usblink
{

namespace
{
    uint32_t readLength (const uint8_t* at)
    {
        return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | (uint32_t)at[3];
    }

    bool isMagicAt (const uint8_t* data, size_t offset)
    {
        return data[offset] == frameLimits::magic0 && data[offset + 1] == frameLimits::magic1;
    }

    // A hello the scan-ahead may take: at most 64 KiB of payload.
    constexpr uint32_t maxScannedHelloLength = 65537;
} // namespace

FrameParser::FrameParser (Handler handlerToUse)
    : handler (std::move (handlerToUse))
{
}

void FrameParser::feed (const void* bytes, size_t count)
{
    if (count == 0)
        return;

    const auto needed = fill + count;

    // Growing at least to double keeps a large frame that comes in small reads from reallocating
    // on each one. The data pointer is taken only afterwards, since growing may move the bytes.
    if (buffer.getSize() < needed)
        buffer.setSize (std::max ({buffer.getSize() * 2, needed, (size_t)4096}), false);

    std::memcpy (static_cast<uint8_t*> (buffer.getData()) + fill, bytes, count);
    fill = needed;

    const auto* data = static_cast<const uint8_t*> (buffer.getData());
    size_t position = 0;
    size_t head = 0;

    for (;;)
    {
        head = fill;

        for (auto j = position; j + 1 < fill; ++j)
        {
            if (isMagicAt (data, j))
            {
                head = j;
                break;
            }
        }

        // A last byte equal to the first magic byte may be half of a magic split between two
        // reads, so it is kept.
        if (head == fill && fill > position && data[fill - 1] == frameLimits::magic0)
            head = fill - 1;

        if (fill - head < frameLimits::headerSize)
            break;

        const auto length = readLength (data + head + 2);

        // No real header has such a length, so the magic was chance. The search resumes one byte
        // on, not after the header, as a true frame may start inside it.
        if (length == 0 || length > frameLimits::maxLength)
        {
            position = head + 1;
            continue;
        }

        // The 6 bytes are magic and length field; the length itself counts the type. A length of 3
        // thus needs 9 bytes: 7 of header and 2 of payload.
        if (fill - head >= (size_t)length + 6)
        {
            const auto type = (FrameType)data[head + 6];

            if (type != FrameType::padding)
            {
                Frame frame;
                frame.type = type;
                frame.payload.replaceAll (data + head + frameLimits::headerSize, length - 1);
                // The handler must not call feed on this parser: that would move the buffer's
                // contents while this loop still reads them.
                handler (frame);
            }

            position = head + length + 6;
            continue;
        }

        size_t helloAt = 0;

        if (!findHello (head, helloAt))
            break;

        position = helloAt;
    }

    if (head > 0)
    {
        auto* writable = static_cast<uint8_t*> (buffer.getData());
        std::memmove (writable, writable + head, fill - head);
        fill -= head;
        // The scan position is an offset into the buffer, so it shifts with the bytes.
        scanPosition = scanPosition > head ? scanPosition - head : 0;
    }
}

// Starts where the last scan stopped, so bytes already ruled out are not examined again on each
// read. It stops at the first candidate that is still incomplete and remembers it for the next
// call.
bool FrameParser::findHello (size_t head, size_t& helloAt)
{
    const auto* data = static_cast<const uint8_t*> (buffer.getData());
    auto j = std::max (scanPosition, head + frameLimits::headerSize);

    for (; j + 1 < fill; ++j)
    {
        if (!isMagicAt (data, j))
            continue;

        if (fill - j < frameLimits::headerSize)
        {
            scanPosition = j;
            return false;
        }

        const auto length = readLength (data + j + 2);

        // A length below 2 would leave no payload to parse.
        if (data[j + 6] != (uint8_t)FrameType::hello || length < 2 || length > maxScannedHelloLength)
            continue;

        if (fill - j < (size_t)length + 6)
        {
            scanPosition = j;
            return false;
        }

        const auto parsed = readHelloJson (data + j + frameLimits::headerSize, (size_t)length - 1);

        // Magic and type can occur by chance within a payload, so only a JSON object with a
        // "protocol" key counts as a hello.
        if (auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty ("protocol"))
        {
            scanPosition = j;
            helloAt = j;
            return true;
        }
    }

    // The loop stops short of the last byte, which is looked at again once its successor has come.
    scanPosition = j;
    return false;
}

} // namespace vq_usblink
