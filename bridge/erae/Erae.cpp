/*
 * Recognises Erae surfaces by port name, builds the SysEx commands sent to them and decodes their
 * replies. Each command is the caller's header followed by command bytes. SysEx data bytes must
 * stay below 0x80, so picture data is packed seven bytes into eight on the way out, and finger
 * data is unpacked the same way on the way in, with an XOR checksum guarding picture and position.
 * Apart from the constant model list, nothing is remembered between calls.
 */
#include "bridge/erae/Erae.h"

#include "vq_networking/transport/WireBytes.h"

#include <cmath>
#include <cstring>

namespace EraeConnect::Erae
{

namespace
{
    bool isAllDigits (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("0123456789"); }

    void append (juce::Array<juce::uint8>& body, std::initializer_list<juce::uint8> bytes)
    {
        for (auto byte : bytes)
            body.add (byte);
    }

    // createSysExMessage puts 0xf0 and 0xf7 around the body, so neither header nor bytes may
    // contain them.
    juce::MidiMessage command (const juce::Array<juce::uint8>& header, std::initializer_list<juce::uint8> bytes)
    {
        juce::Array<juce::uint8> body (header);
        append (body, bytes);
        return juce::MidiMessage::createSysExMessage (body.getRawDataPointer(), body.size());
    }

    float floatLE (const unsigned char* bytes)
    {
        // Built by shifts so that the host's byte order does not matter, then copied with memcpy,
        // which avoids the aliasing trouble of a pointer cast. The bytes 00 00 80 3f give 1.0.
        juce::uint32 bits = (juce::uint32)bytes[0] | ((juce::uint32)bytes[1] << 8) | ((juce::uint32)bytes[2] << 16) |
                            ((juce::uint32)bytes[3] << 24);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** False when the device sent a position that is no number: such a
        finger is dropped, since everything downstream scales and converts it. */
    bool readPosition (const unsigned char* unpacked, Fingerstream& finger)
    {
        finger.x = floatLE (unpacked);
        finger.y = floatLE (unpacked + 4);
        finger.z = floatLE (unpacked + 8);
        return std::isfinite (finger.x) && std::isfinite (finger.y) && std::isfinite (finger.z);
    }

    // Packing adds one byte for each started group of seven: three floats, 12 bytes, become 14,
    // and an 8-byte finger id becomes 10. With two leading bytes and a checksum the bodies are 2 +
    // 14 + 1 = 17 and 2 + 10 + 14 + 1 = 27 long.
    constexpr size_t shortFingerBody = 17;
    constexpr size_t longFingerBody = 27;
    constexpr size_t packedPosition = 14;
    constexpr size_t packedFingerId = 10;
} // namespace

const juce::Array<Model>& getModels()
{
    // Built once and never changed, so the pointers modelOfPort returns into it stay valid.
    static const juce::Array<Model> models = []
    {
        juce::Array<Model> list;
        list.add ({"Erae Touch MIDI", {0x00, 0x21, 0x50, 0x00, 0x01, 0x00, 0x01}});
        list.add ({"Erae 2 MIDI", {0x00, 0x21, 0x50, 0x00, 0x01, 0x00, 0x02}});
        return list;
    }();
    return models;
}

const Model* modelOfPort (const juce::String& portName)
{
    // The name comes from the system's MIDI layer, which passes on whatever
    // bytes the device reports; the framework's text functions go wrong on
    // malformed or overlong UTF-8, so such a name is no model's.
    const auto* raw = portName.toRawUTF8();

    if (!vq_networking::wire::isWellFormedUtf8 (raw, std::strlen (raw)))
        return nullptr;

    auto name = portName.trim();

    // Strips a leading number: "2- Erae 2 MIDI" becomes "Erae 2 MIDI". The digit test leaves other
    // names containing "- " alone.
    if (const auto i = name.indexOf ("- "); i > 0 && isAllDigits (name.substring (0, i)))
        name = name.substring (i + 2);

    // Strips a trailing number likewise: "Erae 2 MIDI #3" becomes "Erae 2 MIDI".
    if (const auto j = name.lastIndexOf (" #"); j >= 1 && isAllDigits (name.substring (j + 2)))
        name = name.substring (0, j);

    for (const auto& model : getModels())
        if (model.portName == name)
            return &model;

    return nullptr;
}

// Returns the XOR of all packed bytes read, the leading bytes included. dst must have room for n
// less one byte per started group of eight, so 14 packed bytes fill 12.
unsigned char sevenToEightBits (const unsigned char* src, size_t n, unsigned char* dst)
{
    unsigned char checksum = 0;
    size_t out = 0;

    for (size_t group = 0; group < n; group += 8)
    {
        const auto topBits = src[group];
        checksum ^= topBits;

        for (size_t j = 0; j < 7 && group + 1 + j < n; ++j)
        {
            const auto low = src[group + 1 + j];
            checksum ^= low;
            // Bit 6 of the leading byte belongs to the first byte of the group, bit 5 to the
            // second, and so on: a leading 0x40 followed by 0x01 gives 0x81.
            dst[out++] = (unsigned char)((low & 0x7f) | (((topBits >> (6 - j)) & 1) << 7));
        }
    }

    return checksum;
}

// The inverse of sevenToEightBits: a lone 0x81 becomes 0x40, 0x01. A short last group still gets
// its own leading byte, and empty input gives an empty array.
juce::Array<juce::uint8> eightToSevenBits (const juce::uint8* src, size_t n)
{
    juce::Array<juce::uint8> packed;
    packed.ensureStorageAllocated ((int)(n + (n + 6) / 7));

    for (size_t group = 0; group < n; group += 7)
    {
        const auto count = std::min<size_t> (7, n - group);
        juce::uint8 topBits = 0;

        for (size_t j = 0; j < count; ++j)
            topBits |= (juce::uint8) (((src[group + j] >> 7) & 1) << (6 - j));

        packed.add (topBits);

        for (size_t j = 0; j < count; ++j)
            packed.add ((juce::uint8) (src[group + j] & 0x7f));
    }

    return packed;
}

juce::uint8 checksumOf (const juce::uint8* bytes, size_t n)
{
    juce::uint8 checksum = 0;

    for (size_t i = 0; i < n; ++i)
        checksum ^= bytes[i];

    return checksum;
}

juce::MidiMessage enterApiMode (const juce::Array<juce::uint8>& header, const juce::Array<juce::uint8>& replyPrefix)
{
    juce::Array<juce::uint8> body (header);
    append (body, {0x01, 0x01, 0x04, 0x01});
    // Added unpacked, so each byte of the prefix must already be below 0x80.
    body.addArray (replyPrefix);
    return juce::MidiMessage::createSysExMessage (body.getRawDataPointer(), body.size());
}

juce::MidiMessage askZoneBoundary (const juce::Array<juce::uint8>& header)
{
    return command (header, {0x01, 0x01, 0x04, 0x10, 0x00});
}

juce::MidiMessage clearZone (const juce::Array<juce::uint8>& header)
{
    return command (header, {0x01, 0x01, 0x04, 0x20, 0x00});
}

juce::MidiMessage leaveApiMode (const juce::Array<juce::uint8>& header)
{
    return command (header, {0x01, 0x01, 0x04, 0x02});
}

juce::MidiMessage drawImage (const juce::Array<juce::uint8>& header, unsigned char zone, const juce::Image& picture)
{
    const auto width = picture.getWidth();
    const auto height = picture.getHeight();

    std::vector<juce::uint8> rgb;
    rgb.reserve ((size_t)(width * height * 3));

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    // JUCE counts y from the top, so the bottom row is sent first, each row from left to right.
    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            rgb.push_back (colour.getRed());
            rgb.push_back (colour.getGreen());
            rgb.push_back (colour.getBlue());
        }
    }

    const auto packed = eightToSevenBits (rgb.data(), rgb.size());

    juce::Array<juce::uint8> body (header);
    // Width and height travel as one data byte each, so neither may exceed 127.
    append (body, {0x01, 0x01, 0x04, 0x23, zone, 0x00, 0x00, (juce::uint8)width, (juce::uint8)height});
    body.addArray (packed);
    // Taken over the packed bytes, as for incoming positions; the XOR of bytes below 0x80 is
    // itself below 0x80 and needs no packing.
    body.add (checksumOf (packed.getRawDataPointer(), (size_t)packed.size()));
    return juce::MidiMessage::createSysExMessage (body.getRawDataPointer(), body.size());
}

Reply parseReply (const juce::uint8* body, size_t size)
{
    // A body starting with 0x7f is never read as a finger, whatever its length; one that fits
    // neither form below yields an empty reply.
    if (size >= 2 && body[0] == 0x7f)
    {
        if (body[1] == 0x01 && size == 5)
            return ZoneBoundary{body[2], body[3], body[4]};

        if (body[1] == 0x02 && size == 3)
            return (unsigned char)body[2];

        return std::monostate();
    }

    unsigned char unpacked[12];

    if (size == shortFingerBody)
    {
        // Unpacks and verifies in one step: bytes 2 to 15 are the position, byte 16 its checksum.
        // The exact size test above keeps these indexes in range.
        if (sevenToEightBits (body + 2, packedPosition, unpacked) != body[16])
            return std::monostate();

        Fingerstream finger;
        // One byte carries both values: 0x23 is action 2 of finger 3.
        finger.action = (body[0] >> 4) & 0x07;
        finger.fingerId = body[0] & 0x0f;
        finger.zone = body[1];
        if (!readPosition (unpacked, finger))
            return std::monostate();

        return finger;
    }

    if (size == longFingerBody)
    {
        // The checksum covers the position only, not the finger id.
        if (sevenToEightBits (body + 12, packedPosition, unpacked) != body[26])
            return std::monostate();

        Fingerstream finger;
        finger.action = body[0];
        finger.zone = body[1];
        if (!readPosition (unpacked, finger))
            return std::monostate();

        unsigned char id[8];
        sevenToEightBits (body + 2, packedFingerId, id);

        // The id arrives low byte first, so the loop starts at the highest byte: 02 01 followed by
        // six zeros gives 0x0102, or 258.
        for (int i = 7; i >= 0; --i)
            finger.fingerId = (finger.fingerId << 8) | id[i];

        return finger;
    }

    return std::monostate();
}

} // namespace EraeConnect::Erae
