/*
 * Checks the Erae's MIDI protocol byte by byte: finding a model by its port name, packing 8-bit
 * data into 7-bit bytes, building the commands and images sent to the surface, and reading its
 * replies. Commands are compared as whole SysEx messages. Replies are made by the fake device's
 * helpers, then altered to show which changes the parser must drop. The last tests cover the
 * surface's stable id and port names with malformed UTF-8.
 */
#include "bridge/erae/Erae.h"
#include "bridge/erae/EraeTouchField.h"

#include "bridge/erae/FakeErae.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace EraeConnect;
using vq_test::EraeReplies;

namespace
{
// The raw data includes the leading f0 and closing f7, so comparisons cover the whole SysEx
// message.
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    return {message.getRawData(), message.getRawData() + message.getRawDataSize()};
}

const juce::Array<juce::uint8> eraeTouchHeader{0x00, 0x21, 0x50, 0x00, 0x01, 0x00, 0x01};
} // namespace

TEST (Erae, ModelsAreFoundByTheirPortNamesNumberedOrNot)
{
    // A number may stand in front, as digits, a dash and a space, or behind, as a space, a # and
    // digits. Spaces around the name are ignored. A # without digits, a letter among them or a
    // different case gives no model.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Erae Touch MIDI", "Erae Touch MIDI"},
        {"Erae 2 MIDI", "Erae 2 MIDI"},
        {"2- Erae Touch MIDI", "Erae Touch MIDI"},
        {"Erae Touch MIDI #2", "Erae Touch MIDI"},
        {" Erae 2 MIDI ", "Erae 2 MIDI"},
        {"12- Erae 2 MIDI #3", "Erae 2 MIDI"},
        {"Erae Touch MIDI #", nullptr},
        {"X- Erae Touch MIDI", nullptr},
        {"- Erae Touch MIDI", nullptr},
        {"erae touch midi", nullptr},
        {"Erae Touch", nullptr},
        {"Erae Touch MIDI #2b", nullptr},
    };

    for (const auto& [port, expected] : cases)
    {
        const auto* model = Erae::modelOfPort (port);

        if (expected == nullptr)
            EXPECT_EQ (model, nullptr) << port;
        else
            EXPECT_TRUE (model != nullptr && model->portName == expected) << port;
    }

    ASSERT_EQ (Erae::getModels().size(), 2);
    EXPECT_EQ (Erae::getModels()[0].header, eraeTouchHeader);
    // The second model's header ends in 02 where the first ends in 01.
    EXPECT_EQ (Erae::getModels()[1].header.getLast(), 0x02);
}

TEST (Erae, PacksSevenBytesToEightWithTheTopBitsInTheGroupByte)
{
    // The first seven bytes have top bits 1,0,1,0,0,1,1. Written from bit 6 down to bit 0 they
    // make the group byte 0x53. The last two bytes have 1,0, which also start at bit 6 and give
    // 0x40.
    const juce::uint8 data[] = {0x80, 0x01, 0xff, 0x7f, 0x00, 0x81, 0xc0, 0xfe, 0x05};
    const auto packed = Erae::eightToSevenBits (data, sizeof (data));

    // A group of 7 and a last group of 2: 8 + 3 bytes.
    const std::vector<juce::uint8> expected{0x53, 0x00, 0x01, 0x7f, 0x7f, 0x00, 0x01, 0x40, 0x40, 0x7e, 0x05};
    EXPECT_EQ (std::vector<juce::uint8> (packed.begin(), packed.end()), expected);

    juce::uint8 unpacked[9] = {};
    const auto checksum = Erae::sevenToEightBits (packed.begin(), (size_t)packed.size(), unpacked);
    EXPECT_EQ (std::vector<juce::uint8> (unpacked, unpacked + 9), std::vector<juce::uint8> (data, data + 9));
    // The checksum returned while unpacking is that of the packed bytes, group bytes included, not
    // of the unpacked result.
    EXPECT_EQ (checksum, Erae::checksumOf (packed.begin(), (size_t)packed.size()));
    EXPECT_EQ (Erae::checksumOf (expected.data(), expected.size()),
               0x53 ^ 0x01 ^ 0x7f ^ 0x7f ^ 0x01 ^ 0x40 ^ 0x40 ^ 0x7e ^ 0x05);

    // The two sizes the replies use: 10 bytes give 8, 14 give 12.
    const juce::uint8 twelve[12] = {1, 2, 3, 4, 5, 6, 7, 0x88, 0x99, 0xaa, 0xbb, 0xcc};
    // Twelve bytes split into 7 and 5, each group gaining one byte: 8 + 6 = 14.
    const auto packedTwelve = Erae::eightToSevenBits (twelve, 12);
    ASSERT_EQ (packedTwelve.size(), 14);
    juce::uint8 back[12] = {};
    Erae::sevenToEightBits (packedTwelve.begin(), 14, back);
    EXPECT_EQ (0, std::memcmp (back, twelve, 12));
}

TEST (Erae, CommandsCarryTheModelsHeader)
{
    const auto h = eraeTouchHeader;
    // Wraps a command as a complete message: f0, the model's header, the command, f7.
    auto with = [&] (std::initializer_list<juce::uint8> command)
    {
        std::vector<juce::uint8> bytes{0xf0};
        bytes.insert (bytes.end(), h.begin(), h.end());
        bytes.insert (bytes.end(), command);
        bytes.push_back (0xf7);
        return bytes;
    };

    EXPECT_EQ (bytesOf (Erae::enterApiMode (h, {0x01, 0x03})), with ({0x01, 0x01, 0x04, 0x01, 0x01, 0x03}));
    EXPECT_EQ (bytesOf (Erae::askZoneBoundary (h)), with ({0x01, 0x01, 0x04, 0x10, 0x00}));
    EXPECT_EQ (bytesOf (Erae::clearZone (h)), with ({0x01, 0x01, 0x04, 0x20, 0x00}));
    EXPECT_EQ (bytesOf (Erae::leaveApiMode (h)), with ({0x01, 0x01, 0x04, 0x02}));
}

TEST (Erae, DrawsATwoByOneFrame)
{
    juce::Image picture (juce::Image::RGB, 2, 1, true);
    picture.setPixelAt (0, 0, juce::Colour (0xff, 0x10, 0x80));
    picture.setPixelAt (1, 0, juce::Colour (0x01, 0x02, 0x03));

    // ff 10 80 01 02 03: top bits of the first and third go to bits 6 and 4.
    const std::vector<juce::uint8> packed{0x50, 0x7f, 0x10, 0x00, 0x01, 0x02, 0x03};
    // The checksum is the XOR of the packed bytes, with the group byte, and comes to 0x3f. The
    // command bytes before them are left out.
    const juce::uint8 checksum = 0x50 ^ 0x7f ^ 0x10 ^ 0x00 ^ 0x01 ^ 0x02 ^ 0x03;

    std::vector<juce::uint8> expected{0xf0};
    expected.insert (expected.end(), eraeTouchHeader.begin(), eraeTouchHeader.end());
    // After the command byte 0x23 come the zone 5, the position 0, 0 and the size 2 by 1. These go
    // unpacked, ahead of the pixel data.
    expected.insert (expected.end(), {0x01, 0x01, 0x04, 0x23, 0x05, 0x00, 0x00, 0x02, 0x01});
    expected.insert (expected.end(), packed.begin(), packed.end());
    expected.push_back (checksum);
    expected.push_back (0xf7);

    EXPECT_EQ (bytesOf (Erae::drawImage (eraeTouchHeader, 5, picture)), expected);
}

TEST (Erae, DrawnRowsRunFromTheBottomUp)
{
    juce::Image picture (juce::Image::RGB, 1, 2, true);
    picture.setPixelAt (0, 0, juce::Colour (0x11, 0x11, 0x11));
    picture.setPixelAt (0, 1, juce::Colour (0x22, 0x22, 0x22));

    const auto message = Erae::drawImage (eraeTouchHeader, 0, picture);
    const auto* data = message.getSysExData();
    juce::uint8 rgb[6];
    // getSysExData starts after f0, so the pixels begin at 16: 7 header bytes and 9 command bytes.
    // Two pixels are 6 colour bytes, packed into 7.
    Erae::sevenToEightBits (data + 16, 7, rgb);
    // The picture's lower row, 0x22, is sent first; the upper row follows at the second pixel's
    // red byte.
    EXPECT_EQ (rgb[0], 0x22);
    EXPECT_EQ (rgb[3], 0x11);
}

TEST (Erae, RepliesAreReadByKindLengthAndChecksum)
{
    auto parse = [] (const std::vector<juce::uint8>& body) { return Erae::parseReply (body.data(), body.size()); };

    // Zone and version.
    const auto zone = parse ({0x7f, 0x01, 0x00, 42, 24});
    ASSERT_TRUE (std::holds_alternative<Erae::ZoneBoundary> (zone));
    EXPECT_EQ (std::get<Erae::ZoneBoundary> (zone), (Erae::ZoneBoundary{0, 42, 24}));

    const auto version = parse ({0x7f, 0x02, 0x07});
    ASSERT_TRUE (std::holds_alternative<unsigned char> (version));
    EXPECT_EQ (std::get<unsigned char> (version), 7);

    // Short fingers: action in bits 4..6, finger in bits 0..3.
    for (const auto& [first, action, finger] : {std::tuple{0x25, 2, 5}, std::tuple{0x13, 1, 3}})
    {
        auto body = EraeReplies::shortFinger (0, 0, 0, 1.5f, 20.25f, 0.75f);
        // The first byte is replaced after the checksum was made, and the reply must still be
        // read: the short message's checksum does not cover it.
        body[0] = (juce::uint8)first;
        const auto reply = parse (body);
        ASSERT_TRUE (std::holds_alternative<Erae::Fingerstream> (reply)) << first;
        const auto& f = std::get<Erae::Fingerstream> (reply);
        EXPECT_EQ (f.action, action);
        EXPECT_EQ (f.fingerId, (juce::uint64)finger);
        // These values have exact float forms, so the bytes must come back unchanged and plain
        // equality is right.
        EXPECT_EQ (f.x, 1.5f);
        EXPECT_EQ (f.y, 20.25f);
        EXPECT_EQ (f.z, 0.75f);
    }

    // Long finger: a 64-bit id, little-endian.
    const auto longReply = parse (EraeReplies::longFinger (1, 0x0123456789abcdefull, 2, -3.0f, 4.0f, 1.0f));
    ASSERT_TRUE (std::holds_alternative<Erae::Fingerstream> (longReply));
    EXPECT_EQ (std::get<Erae::Fingerstream> (longReply).fingerId, 0x0123456789abcdefull);
    EXPECT_EQ (std::get<Erae::Fingerstream> (longReply).zone, 2);
    EXPECT_EQ (std::get<Erae::Fingerstream> (longReply).x, -3.0f);

    // The long message's checksum covers its position only.
    auto changedId = EraeReplies::longFinger (1, 7, 0, 1.0f, 2.0f, 3.0f);
    // Flips a bit of the id and leaves the checksum as it was.
    changedId[3] ^= 0x01;
    EXPECT_TRUE (std::holds_alternative<Erae::Fingerstream> (parse (changedId)));

    struct Dropped
    {
        const char* what;
        std::vector<juce::uint8> body;
    };

    auto badShort = EraeReplies::shortFinger (0, 1, 0, 1.0f, 2.0f, 3.0f);
    // The short message ends in its checksum, so this spoils the checksum alone and leaves the
    // position intact.
    badShort.back() ^= 0x01;
    auto badLong = EraeReplies::longFinger (0, 1, 0, 1.0f, 2.0f, 3.0f);
    // Here a position byte changes while the checksum stays, the opposite of the case above.
    badLong[14] ^= 0x02;
    auto shortByOne = EraeReplies::shortFinger (0, 1, 0, 1.0f, 2.0f, 3.0f);
    shortByOne.pop_back();

    // Lengths must match exactly, so one byte too many is dropped like one too few. The empty body
    // requires the length to be checked before the first byte is read.
    const std::vector<Dropped> dropped{
        {"short finger with a bad checksum", badShort},
        {"long finger with a changed position", badLong},
        {"finger one byte short", shortByOne},
        {"zone one byte long", {0x7f, 0x01, 0x00, 42, 24, 0}},
        {"version without its byte", {0x7f, 0x02}},
        {"another 7F reply", {0x7f, 0x03, 0x00, 0x00, 0x00}},
        {"nothing", {}},
        // Positions that are no numbers (their checksums are right).
        {"short finger at NaN",
         EraeReplies::shortFinger (0, 1, 0, std::numeric_limits<float>::quiet_NaN(), 2.0f, 3.0f)},
        {"short finger at infinity",
         EraeReplies::shortFinger (0, 1, 0, 1.0f, std::numeric_limits<float>::infinity(), 3.0f)},
        {"long finger with infinite pressure",
         EraeReplies::longFinger (0, 1, 0, 1.0f, 2.0f, -std::numeric_limits<float>::infinity())},
        {"long finger at NaN", EraeReplies::longFinger (0, 1, 0, std::numeric_limits<float>::quiet_NaN(), 2.0f, 3.0f)},
    };

    for (const auto& d : dropped)
        EXPECT_TRUE (std::holds_alternative<std::monostate> (parse (d.body))) << d.what;
}

TEST (Erae, SurfaceIdentityIsStableAndMadeOfTwoHashes)
{
    const auto id = surfaceId ("studio", "hw:3,0,0");
    EXPECT_EQ (id, surfaceId ("studio", "hw:3,0,0"));
    // Either half of the identity, computer or device, must change the id.
    EXPECT_NE (id, surfaceId ("studio", "hw:4,0,0"));
    EXPECT_NE (id, surfaceId ("laptop", "hw:3,0,0"));

    // Works the hash out again, apart from the code under test: "ab" gives 97 * 101 + 98 = 9895.
    // Longer texts overflow and wrap at 64 bits, which is well defined for unsigned numbers.
    auto hash = [] (const juce::String& text)
    {
        juce::uint64 h = 0;

        for (auto c : text)
            h = h * 101 + (juce::uint64)c;

        return h;
    };

    const juce::String key = "studio/erae/hw:3,0,0";
    // The second hash takes the same key behind a prefix, so the two halves of the id differ.
    const auto low = hash (key), high = hash ("VANTORQUELL:" + key);

    // Both hashes are laid out lowest byte first, low in bytes 0 to 7 and high in 8 to 15. The
    // shifts fix that order whatever the machine's own byte order is.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (id.getRawData()[i], (juce::uint8) (low >> (8 * i)));
        EXPECT_EQ (id.getRawData()[8 + i], (juce::uint8) (high >> (8 * i)));
    }
}

TEST (Erae, PortNamesThatAreNotStrictUtf8NameNoModel)
{
    // Names as the system's MIDI layer may pass them on, bytes unchanged.
    auto raw = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };

    // Most of these are overlong forms a lenient decoder would accept: c0 b1 would read as "1", c0
    // ad as "-", and e0 80 a0 or f0 80 80 a0 as a space, turning several names into valid ones.
    // The last holds a surrogate, ed a0 80. Failures print the bytes in hex, as they are not valid
    // text.
    for (const auto* bytes : {"Erae Touch MIDI #\xc0\xb1", "\xc0\xad Erae Touch MIDI", "Erae Touch MIDI\xe0\x80\xa0",
                              "Erae 2 MIDI\xf0\x80\x80\xa0", "1\xc0\xad Erae 2 MIDI", "Erae Touch MIDI \xed\xa0\x80"})
        EXPECT_EQ (Erae::modelOfPort (raw (bytes)), nullptr)
            << juce::String::toHexString (bytes, (int)std::strlen (bytes));

    // The same helper with well-formed names must still find the models, so the nulls above come
    // from the bytes and not from the conversion.
    ASSERT_NE (Erae::modelOfPort (raw ("12- Erae Touch MIDI #2")), nullptr);
    EXPECT_EQ (Erae::modelOfPort (raw ("Erae 2 MIDI"))->portName, "Erae 2 MIDI");
}
