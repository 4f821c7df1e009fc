/*
 * Checks the binary records of the relay: traffic on one of three channels, a pair of ports, or a
 * peer's identity. The first byte gives the kind and, for traffic, the channel too. Encoding is
 * compared with literal bytes, decoding is tried on round trips and on hand-made edge cases, and
 * malformed input must give an empty optional.
 */
#include "vq_networking/messages/Relay.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
std::string stringOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::optional<relay::Record> decodeString (const std::string& bytes)
{
    // An exactly sized copy, so that a read past the record is a read past an allocation.
    std::vector<char> exact (bytes.begin(), bytes.end());
    // For an empty string the vector's pointer may be null, so decode has to look at the size
    // before it reads the kind.
    return relay::decode (exact.data(), exact.size());
}

// All 16 bytes differ, so bytes in the wrong order or place would show.
const juce::Uuid someUuid ("00112233445566778899aabbccddeeff");
} // namespace

TEST (RelayRecord, EncodesEachKindBigEndian)
{
    // Traffic is kind, host length, host, port and then the payload, which has no length of its
    // own and runs to the end of the record. Ports go high byte first, the reverse of the OSC
    // arguments: 17607 is 0x44c7 and is written 44 c7. A port outside 0 to 65535 is written as 0
    // and not cut to its low 16 bits, which for 70000 would give 4464.
    const std::pair<relay::Record, std::string> cases[] = {
        {relay::Traffic{relay::Channel::unicastUdp, "10.0.0.7", 17607, juce::MemoryBlock ("xy", 2)},
         std::string ("\x02\x08"
                      "10.0.0.7"
                      "\x44\xc7"
                      "xy",
                      14)},
        {relay::Traffic{relay::Channel::tcp, {}, 1, {}}, std::string ("\x03\x00\x00\x01", 4)},
        {relay::Traffic{relay::Channel::broadcastUdp, "h", 70000, {}}, std::string ("\x01\x01h\x00\x00", 5)},
        {relay::Traffic{relay::Channel::broadcastUdp, "h", -1, {}}, std::string ("\x01\x01h\x00\x00", 5)},
        {relay::Ports{17607, 18607}, std::string ("\x04\x44\xc7\x48\xaf", 5)},
        {relay::PeerIdentity{someUuid},
         std::string ("\x05", 1) + stringOf (juce::MemoryBlock (someUuid.getRawData(), 16))},
    };

    // The cast to an unsigned byte and then to int prints the kind as a number instead of a raw
    // character.
    for (const auto& [record, expected] : cases)
        EXPECT_EQ (stringOf (relay::encode (record)), expected) << "record kind " << (int)(juce::uint8)expected[0];
}

TEST (RelayRecord, LongHostIsCutTo255Bytes)
{
    // The host length is a single byte, so 255 is the longest it can state.
    const auto host = juce::String::repeatedString ("a", 300);
    const auto bytes = relay::encode (relay::Traffic{relay::Channel::tcp, host, 5, juce::MemoryBlock ("p", 1)});

    // Kind and length byte, the cut host, the port and one byte of payload.
    EXPECT_EQ (bytes.getSize(), 2u + 255u + 2u + 1u);
    EXPECT_EQ ((juce::uint8)bytes[1], 255);

    const auto decoded = relay::decode (bytes);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (std::get<relay::Traffic> (*decoded).host, host.substring (0, 255));
}

TEST (RelayRecord, RoundTripOfEveryKind)
{
    // Uses the highest port that fits in two bytes, and a payload of zeros, which would come back
    // short if a 0 byte ended it.
    const auto traffic = relay::decode (
        relay::encode (relay::Traffic{relay::Channel::tcp, "phone.local", 65535, juce::MemoryBlock (1000, true)}));
    // This must stop the test on failure, because the next line reads the optional's value.
    ASSERT_TRUE (traffic.has_value());
    const auto& t = std::get<relay::Traffic> (*traffic);
    EXPECT_EQ (t.channel, relay::Channel::tcp);
    EXPECT_EQ (t.host, "phone.local");
    EXPECT_EQ (t.port, 65535);
    EXPECT_EQ (t.payload, juce::MemoryBlock (1000, true));

    // The two ports differ, so swapping them on either side would fail the checks.
    const auto ports = relay::decode (relay::encode (relay::Ports{1, 65535}));
    ASSERT_TRUE (ports.has_value());
    EXPECT_EQ (std::get<relay::Ports> (*ports).udpPort, 1);
    EXPECT_EQ (std::get<relay::Ports> (*ports).tcpPort, 65535);

    const auto identity = relay::decode (relay::encode (relay::PeerIdentity{someUuid}));
    ASSERT_TRUE (identity.has_value());
    EXPECT_EQ (std::get<relay::PeerIdentity> (*identity).uuid, someUuid);
}

TEST (RelayRecord, TrafficHostAndPayloadEdges)
{
    // The record stops right after the port, 0x0050 or 80. This is the shortest form allowed for a
    // two-byte host and means an empty payload.
    const auto endsAfterPort = decodeString (std::string ("\x01\x02"
                                                          "ab"
                                                          "\x00\x50",
                                                          6));
    ASSERT_TRUE (endsAfterPort.has_value());
    EXPECT_EQ (std::get<relay::Traffic> (*endsAfterPort).host, "ab");
    EXPECT_EQ (std::get<relay::Traffic> (*endsAfterPort).port, 80);
    EXPECT_TRUE (std::get<relay::Traffic> (*endsAfterPort).payload.isEmpty());

    // The host text ends at its first 0 byte and so comes out empty, yet the record is still
    // accepted.
    const auto hostStartsWithZero = decodeString (std::string ("\x02\x02\0b\x00\x50", 6));
    ASSERT_TRUE (hostStartsWithZero.has_value());
    EXPECT_TRUE (std::get<relay::Traffic> (*hostStartsWithZero).host.isEmpty());

    // The host ends in the first byte of an unfinished UTF-8 character. Only its start is checked,
    // so what takes the place of that byte is left open.
    const auto cutUtf8Host = decodeString (std::string ("\x02\x02"
                                                        "a\xe2"
                                                        "\x00\x50",
                                                        6));
    ASSERT_TRUE (cutUtf8Host.has_value());
    EXPECT_TRUE (std::get<relay::Traffic> (*cutUtf8Host).host.startsWith ("a"));
}

TEST (RelayRecord, RefusesMalformedRecords)
{
    // Traffic needs at least 4 bytes plus its host, and the length byte must not point past the
    // end. The other kinds have one exact size: 5 bytes for ports (kind and two ports of 2) and 17
    // for an identity (kind and 16 bytes of uuid), so both one byte less and one more are refused.
    // The identity strings are filled with 05, which makes their first byte the right kind.
    const std::pair<const char*, std::string> cases[] = {
        {"no bytes", {}},
        {"traffic of one byte", std::string ("\x01", 1)},
        {"traffic one byte short of its port", std::string ("\x01\x02"
                                                            "ab"
                                                            "\x00",
                                                            5)},
        {"host length beyond the record", std::string ("\x03\xff"
                                                       "ab"
                                                       "\x00\x50",
                                                       6)},
        {"ports of 6 bytes", std::string ("\x04\x00\x01\x00\x02\x00", 6)},
        {"ports of 4 bytes", std::string ("\x04\x00\x01\x00", 4)},
        {"identity of 16 bytes", std::string (16, '\x05')},
        {"identity of 18 bytes", std::string (18, '\x05')},
        {"kind 0", std::string ("\x00\x00\x00\x00\x00", 5)},
        {"kind 6", std::string ("\x06\x00\x00\x00\x00", 5)},
        {"kind 255", std::string ("\xff\x00\x00\x00\x00", 5)},
    };

    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (decodeString (bytes).has_value()) << name;
}
