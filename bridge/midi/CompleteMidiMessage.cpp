/*
 * Judges a message by its first byte: SysEx by its closing F7, the rest by the length that
 * lengthOf gives for the status. Bytes that leave out the status (running status) fail, as does a
 * message with bytes left over.
 */
#include "bridge/midi/CompleteMidiMessage.h"

namespace
{
/** The whole length of a message with this status; 0 for SysEx and for
    status bytes that begin no message (F4, F5, F7). */
size_t lengthOf (juce::uint8 status)
{
    // Channel messages carry the channel in the low four bits, so 0x93 counts as 0x90; 0xf0 to
    // 0xff go on to the exact values below.
    switch (status & 0xf0)
    {
    case 0x80:
    case 0x90:
    case 0xa0:
    case 0xb0:
    case 0xe0:
        return 3;
    case 0xc0:
    case 0xd0:
        return 2;
    default:
        break;
    }

    switch (status)
    {
    case 0xf1:
    case 0xf3:
        return 2;
    case 0xf2:
        return 3;
    case 0xf6:
    case 0xf8:
    case 0xf9:
    case 0xfa:
    case 0xfb:
    case 0xfc:
    case 0xfd:
    case 0xfe:
    case 0xff:
        return 1;
    default:
        return 0;
    }
}

bool allDataBytes (const juce::uint8* bytes, size_t from, size_t to)
{
    for (auto i = from; i < to; ++i)
        if (bytes[i] >= 0x80)
            return false;

    return true;
}
} // namespace

bool isCompleteMidiMessage (const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr || size == 0 || bytes[0] < 0x80)
        return false;

    // F0 F7 passes, as its range of data bytes is empty; the size check keeps a lone F0 out.
    if (bytes[0] == 0xf0)
        return size >= 2 && bytes[size - 1] == 0xf7 && allDataBytes (bytes, 1, size - 1);

    const auto length = lengthOf (bytes[0]);
    return length != 0 && size == length && allDataBytes (bytes, 1, size);
}
