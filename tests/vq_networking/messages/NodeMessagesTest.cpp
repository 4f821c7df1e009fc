/*
 * Pins the encoded form of the node messages and what their fromMessage functions accept. Messages
 * are encoded and decoded again through overTheWire, while typeListOf inspects the type list in
 * the encoded bytes. Messages built by hand under the same addresses supply wrong types, sizes and
 * argument counts. A refusal is an empty optional, not an exception, and the message types differ
 * in strictness: some read a field of the wrong type as zero, others refuse the whole message.
 */
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/AnnounceMessageV1.h"
#include "vq_networking/messages/DefinitionMessage.h"
#include "vq_networking/messages/GetDefinitionMessage.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/PeerContextMessage.h"
#include "vq_networking/messages/PingMessage.h"
#include "vq_networking/messages/PongMessage.h"
#include "vq_networking/messages/QuitMessage.h"
#include "vq_networking/messages/RoomPreviewMessage.h"
#include "vq_networking/messages/RoomPreviewRequestMessage.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
// Every test goes through the bytes, as a receiving peer does.
OSCMessage overTheWire (const OSCMessage& message) { return OSCMessage::fromMemoryBlock (message.toMemoryBlock()); }

// Relies on the block being address, zero, type list, zero, arguments. For "/announce" the first
// zero is at 9, so the list starts at 10 and runs to the next zero, giving for example "b16,i,i,".
std::string typeListOf (const OSCMessage& message)
{
    const auto block = message.toMemoryBlock();
    // The size is passed explicitly because the block contains zeros, at which a plain C string
    // would stop.
    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const auto start = bytes.find ('\0') + 1;
    return bytes.substr (start, bytes.find ('\0', start) - start);
}

// The size checks below depend on count alone, so the fill value is arbitrary for them.
juce::MemoryBlock bytes (size_t count, juce::uint8 value = 0x5a)
{
    juce::MemoryBlock block (count);
    block.fillWith (value);
    return block;
}

const juce::Uuid someUuid ("0123456789abcdef0123456789abcdef");
} // namespace

//==============================================================================
TEST (AnnounceMessage, RoomTravelsOnlyWhenNotOne)
{
    for (const int room : {1, 7})
    {
        const AnnounceMessage sent (someUuid, 17610, 18610, room);
        // Room 1 is left out of the message, and a message without a room reads back as room 1, so
        // both sides have to agree on that default.
        EXPECT_EQ (typeListOf (sent), room == 1 ? "b16,i,i," : "b16,i,i,i,");

        const auto received = AnnounceMessage::fromMessage (overTheWire (sent));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->uuid, someUuid);
        EXPECT_EQ (received->udpPort, 17610);
        EXPECT_EQ (received->tcpPort, 18610);
        EXPECT_EQ (received->room, room);
    }
}

TEST (AnnounceMessage, LenientFieldsAndArgumentCounts)
{
    const auto uuidBlob = juce::MemoryBlock (someUuid.getRawData(), 16);

    // Floats where ints belong do not refuse the message but read as 0. For the room this differs
    // from leaving it out, which gives 1.
    const auto floats =
        AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announce", uuidBlob, 1.0f, 2.0f, 3.0f)));
    ASSERT_TRUE (floats.has_value());
    EXPECT_EQ (floats->udpPort, 0);
    EXPECT_EQ (floats->tcpPort, 0);
    EXPECT_EQ (floats->room, 0);

    // A blob that is not 16 bytes long gives a null UUID and the message still passes, so an
    // accepted announce does not guarantee a usable UUID.
    const auto shortUuid = AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announce", bytes (5), 1, 2)));
    ASSERT_TRUE (shortUuid.has_value());
    EXPECT_TRUE (shortUuid->uuid.isNull());

    // Another type in place of the blob has the same effect, and the fields after it are still
    // read from their own positions.
    const auto noBlob = AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announce", 9, 1, 2)));
    ASSERT_TRUE (noBlob.has_value());
    EXPECT_TRUE (noBlob->uuid.isNull());
    EXPECT_EQ (noBlob->udpPort, 1);

    // Two arguments are too few and five too many; three or four are accepted. The last check
    // shows that the whole address has to match, not just its beginning.
    EXPECT_FALSE (AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announce", uuidBlob, 1))).has_value());
    EXPECT_FALSE (
        AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announce", uuidBlob, 1, 2, 3, 4))).has_value());
    EXPECT_FALSE (AnnounceMessage::fromMessage (overTheWire (OSCMessage ("/announced", uuidBlob, 1, 2))).has_value());
}

// The argument count separates the two forms: two arguments are the older one, three or four the
// current one. Both directions are checked, so neither decoder takes the other's message.
TEST (AnnounceMessageV1, OlderFormIsExactlyUuidAndUdpPort)
{
    const auto received = overTheWire (AnnounceMessageV1 (someUuid, 17620));

    EXPECT_FALSE (AnnounceMessage::fromMessage (received).has_value());

    const auto older = AnnounceMessageV1::fromMessage (received);
    ASSERT_TRUE (older.has_value());
    EXPECT_EQ (older->uuid, someUuid);
    EXPECT_EQ (older->udpPort, 17620);

    EXPECT_FALSE (AnnounceMessageV1::fromMessage (overTheWire (AnnounceMessage (someUuid, 1, 2, 1))).has_value());
}

//==============================================================================
TEST (PathHelloMessage, RoundTripAndRefusals)
{
    for (const bool viaUsb : {false, true})
    {
        const auto received = PathHelloMessage::fromMessage (overTheWire (PathHelloMessage (someUuid, viaUsb)));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->uuid, someUuid);
        EXPECT_EQ (received->viaUsb, viaUsb);
    }

    const auto uuidBlob = juce::MemoryBlock (someUuid.getRawData(), 16);
    // Only the lowest bit of the flag counts: 3 has it set and reads as true, 2 does not and reads
    // as false.
    EXPECT_TRUE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", uuidBlob, 3)))->viaUsb);
    EXPECT_FALSE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", uuidBlob, 2)))->viaUsb);
    // Arguments after the first two are ignored, unlike in AnnounceMessage, where surplus ones
    // refuse the message.
    EXPECT_TRUE (
        PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", uuidBlob, 1, juce::String ("extra"))))
            .has_value());

    // Stricter than AnnounceMessage: a UUID blob of 15 or 17 bytes, a flag that is not an int or a
    // missing flag refuses the message instead of reading as null or 0.
    EXPECT_FALSE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", bytes (15), 1))).has_value());
    EXPECT_FALSE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", bytes (17), 1))).has_value());
    EXPECT_FALSE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", uuidBlob, 1.0f))).has_value());
    EXPECT_FALSE (PathHelloMessage::fromMessage (overTheWire (OSCMessage ("/path-hello", uuidBlob))).has_value());
}

//==============================================================================
TEST (DefinitionMessage, RoundTripWithAndWithoutRoom)
{
    // The dash takes three bytes in UTF-8, so a size counted in characters would differ from one
    // counted in bytes.
    const PeerDefinition definition{
        juce::String (juce::CharPointer_UTF8 ("KLOM \xe2\x80\x93 Drums")), {1, 0, 12}, true};

    for (const int room : {1, 16})
    {
        const DefinitionMessage sent (definition, room);
        // The blob is 13 fixed bytes followed by the name's UTF-8 bytes, with no terminator. This
        // name has 14 bytes, so the list is "b27," for room 1 and "b27,i," for room 16.
        EXPECT_EQ (typeListOf (sent), room == 1
                                          ? "b" + std::to_string (13 + definition.name.getNumBytesAsUTF8()) + ","
                                          : "b" + std::to_string (13 + definition.name.getNumBytesAsUTF8()) + ",i,");

        const auto received = DefinitionMessage::fromMessage (overTheWire (sent));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->definition, definition);
        EXPECT_EQ (received->room, room);
    }
}

TEST (DefinitionMessage, DefinitionBytesLayoutAndLimits)
{
    // Thirteen bytes is the shortest blob accepted: major, minor and patch as four bytes each,
    // lowest byte first, at 0, 4 and 8, then the flag byte at 12. With nothing behind them the
    // name is empty.
    juce::MemoryBlock thirteen (13, true);
    thirteen[0] = 2;  // major 2
    thirteen[8] = 1;  // patch 1
    thirteen[12] = 3; // only the lowest bit counts

    const auto empty = DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition", thirteen)));
    ASSERT_TRUE (empty.has_value());
    EXPECT_EQ (empty->definition.version, (VersionNumber{2, 0, 1}));
    EXPECT_TRUE (empty->definition.isSessionHolder);
    EXPECT_TRUE (empty->definition.name.isEmpty());
    EXPECT_EQ (empty->room, 1);

    // A room of the wrong type reads as 0, whereas an absent room, as in the message above, reads
    // as 1.
    const auto floatRoom = DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition", thirteen, 4.0f)));
    ASSERT_TRUE (floatRoom.has_value());
    EXPECT_EQ (floatRoom->room, 0);

    // One byte short of the fixed part is refused outright rather than padded with zeros.
    EXPECT_FALSE (
        DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition", juce::MemoryBlock (12, true))))
            .has_value());
    EXPECT_FALSE (
        DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition", thirteen, 1, 2))).has_value());
    // The text has 16 characters and so would be long enough; it is refused for being a string and
    // not a blob.
    EXPECT_FALSE (
        DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition", juce::String ("0123456789abcdef"))))
            .has_value());
    EXPECT_FALSE (DefinitionMessage::fromMessage (overTheWire (OSCMessage ("/definition"))).has_value());
}

TEST (VersionNumber, ParsesAndPrintsDottedText)
{
    EXPECT_EQ (VersionNumber::fromString ("0.8.3"), (VersionNumber{0, 8, 3}));
    // A part missing from the text counts as 0, while toString writes all three.
    EXPECT_EQ (VersionNumber::fromString ("1.0"), (VersionNumber{1, 0, 0}));
    EXPECT_EQ ((VersionNumber{1, 0, 1}).toString(), "1.0.1");
}

//==============================================================================
TEST (PeerContextMessage, RoundTripWithAndWithoutColour)
{
    // Here the colour is set and the size is 0 by 0, in the second context it is the other way
    // round, so the round trip covers an absent colour next to a size that is not zero.
    PeerContext withColour{
        "Studio Mac", "Ableton Live", juce::String (juce::CharPointer_UTF8 ("Dr\xc3\xbcms")), 0xff336699u, 0, 0};
    PeerContext withoutColour{"Studio Mac", "Standalone", {}, std::nullopt, 640, 480};

    for (const auto& context : {withColour, withoutColour})
    {
        const auto received = PeerContextMessage::fromMessage (overTheWire (PeerContextMessage (context)));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->context, context);
    }

    // Three texts with a terminator each, a flag byte and two four-byte sizes: 11 + 11 + 1 + 1 + 8
    // = 32 bytes. A colour adds four bytes behind the flag; in the next line that gives 11 + 13 +
    // 7 + 1 + 4 + 8 = 44, as the umlaut takes two bytes.
    EXPECT_EQ (PeerContextMessage (withoutColour)[0].getBlob().getSize(), 11u + 11u + 1u + 1u + 8u);
    EXPECT_EQ (PeerContextMessage (withColour)[0].getBlob().getSize(), 11u + 13u + 7u + 1u + 4u + 8u);
}

TEST (PeerContextMessage, ShortBlobsReadAsAbsentOrZero)
{
    // Builds the blob by hand, because PeerContextMessage writes the fields in full and could not
    // produce the cut ones.
    auto decode = [] (const std::string& blob)
    {
        return PeerContextMessage::fromMessage (
            overTheWire (OSCMessage ("/peerContext", juce::MemoryBlock (blob.data(), blob.size()))));
    };

    // The final zero is the flag for no colour. The blob ends right after it, so width and height
    // read as 0.
    const auto textsAndFlag = decode (std::string ("mac\0host\0track\0\0", 16));
    ASSERT_TRUE (textsAndFlag.has_value());
    EXPECT_EQ (textsAndFlag->context, (PeerContext{"mac", "host", "track", std::nullopt, 0, 0}));

    // The second text has no terminator and ends with the blob; the track after it reads as empty.
    const auto textsOnly = decode (std::string ("mac\0host", 8));
    ASSERT_TRUE (textsOnly.has_value());
    EXPECT_EQ (textsOnly->context, (PeerContext{"mac", "host", "", std::nullopt, 0, 0}));

    // The flag announces a colour but two of its four bytes are missing. The colour then reads as
    // present with the value 0, not as absent.
    const auto cutColour = decode (std::string ("a\0b\0c\0\x01\x10\x20", 9));
    ASSERT_TRUE (cutColour.has_value());
    EXPECT_EQ (cutColour->context.trackColour, std::optional<juce::uint32> (0u));

    // Without a colour the sizes follow the flag directly: 6 bytes of text, 1 flag and 8 for the
    // sizes make 15.
    const auto sizeWithoutColour = decode (std::string ("a\0b\0c\0\0\x02\0\0\0\x03\0\0\0", 15));
    ASSERT_TRUE (sizeWithoutColour.has_value());
    EXPECT_EQ (sizeWithoutColour->context.width, 2);
    EXPECT_EQ (sizeWithoutColour->context.height, 3);

    // The width is complete here and only the height is cut, yet both read as 0: the size is taken
    // as a pair or not at all.
    const auto cutSize = decode (std::string ("a\0b\0c\0\0\x02\0\0\0\x03", 12));
    ASSERT_TRUE (cutSize.has_value());
    EXPECT_EQ (cutSize->context.width, 0);
    EXPECT_EQ (cutSize->context.height, 0);

    // Leniency ends here: an empty blob, a second argument or a string in place of the blob
    // refuses the message.
    EXPECT_FALSE (decode ({}).has_value());
    EXPECT_FALSE (
        PeerContextMessage::fromMessage (overTheWire (OSCMessage ("/peerContext", bytes (4), bytes (4)))).has_value());
    EXPECT_FALSE (
        PeerContextMessage::fromMessage (overTheWire (OSCMessage ("/peerContext", juce::String ("mac")))).has_value());
}

//==============================================================================
TEST (MidiMessage, CarriesRawBytesAndSenderTime)
{
    const juce::Time time (1700000000123);
    // The fill value has to stay below 0x80 to be SysEx data. The framework adds the start and end
    // bytes, so the raw message is 42 bytes long.
    const auto sysex = juce::MidiMessage::createSysExMessage (bytes (40, 0x11).getData(), 40);

    for (const auto& midi : {juce::MidiMessage::noteOn (3, 60, (juce::uint8)100), sysex})
    {
        const MidiMessage sent (midi, time);
        // The time travels as a blob of eight bytes, which makes the lists "b3,b8," for the note
        // and "b42,b8," for the SysEx.
        EXPECT_EQ (typeListOf (sent), "b" + std::to_string (midi.getRawDataSize()) + ",b8,");

        const auto received = MidiMessage::fromMessage (overTheWire (sent));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->time, time);
        ASSERT_EQ (received->midi.getRawDataSize(), midi.getRawDataSize());
        EXPECT_EQ (std::memcmp (received->midi.getRawData(), midi.getRawData(), (size_t)midi.getRawDataSize()), 0);
    }
}

// A faulty time costs only the time, whereas a first argument that is absent or not a blob refuses
// the message. The time reads as 0 when it is missing, when its blob has 7 bytes instead of 8 and
// when it is an int.
TEST (MidiMessage, MissingOrShortTimeIsZeroAndMidiMustBeABlob)
{
    const auto noteOn = juce::MemoryBlock ("\x90\x3c\x64", 3);

    const auto oneArgument = MidiMessage::fromMessage (overTheWire (OSCMessage ("/midi", noteOn)));
    ASSERT_TRUE (oneArgument.has_value());
    EXPECT_EQ (oneArgument->time.toMilliseconds(), 0);
    EXPECT_TRUE (oneArgument->midi.isNoteOn());

    const auto shortTime = MidiMessage::fromMessage (overTheWire (OSCMessage ("/midi", noteOn, bytes (7))));
    ASSERT_TRUE (shortTime.has_value());
    EXPECT_EQ (shortTime->time.toMilliseconds(), 0);

    const auto intTime = MidiMessage::fromMessage (overTheWire (OSCMessage ("/midi", noteOn, 5)));
    ASSERT_TRUE (intTime.has_value());
    EXPECT_EQ (intTime->time.toMilliseconds(), 0);

    EXPECT_FALSE (MidiMessage::fromMessage (overTheWire (OSCMessage ("/midi"))).has_value());
    EXPECT_FALSE (MidiMessage::fromMessage (overTheWire (OSCMessage ("/midi", 144, 60))).has_value());
}

//==============================================================================
TEST (RoomPreviewRequestMessage, RoundTripAndExactBlobSizes)
{
    // The digest has its top bit set, so a path that cut it to 32 bits would fail the comparison
    // below.
    const auto received = RoomPreviewRequestMessage::fromMessage (
        overTheWire (RoomPreviewRequestMessage (someUuid, 18700, 0xfedcba9876543210ull)));
    ASSERT_TRUE (received.has_value());
    EXPECT_EQ (received->uuid, someUuid);
    EXPECT_EQ (received->tcpPort, 18700);
    EXPECT_EQ (received->knownDigest, 0xfedcba9876543210ull);

    // Each message below departs from an acceptable one in a single point: a 7-byte digest, a
    // 15-byte UUID, a float port, and no digest at all.
    const auto uuidBlob = juce::MemoryBlock (someUuid.getRawData(), 16);
    EXPECT_FALSE (RoomPreviewRequestMessage::fromMessage (
                      overTheWire (OSCMessage ("/room-preview-request", uuidBlob, 1, bytes (7))))
                      .has_value());
    EXPECT_FALSE (RoomPreviewRequestMessage::fromMessage (
                      overTheWire (OSCMessage ("/room-preview-request", bytes (15), 1, bytes (8))))
                      .has_value());
    EXPECT_FALSE (RoomPreviewRequestMessage::fromMessage (
                      overTheWire (OSCMessage ("/room-preview-request", uuidBlob, 1.0f, bytes (8))))
                      .has_value());
    EXPECT_FALSE (
        RoomPreviewRequestMessage::fromMessage (overTheWire (OSCMessage ("/room-preview-request", uuidBlob, 1)))
            .has_value());
}

TEST (RoomPreviewMessage, RoundTripIncludingEmptyContent)
{
    juce::ValueTree tree ("ROOM_PREVIEW");
    tree.setProperty ("name", "Kit", nullptr);
    tree.setProperty ("bpm", 120.5, nullptr);
    tree.appendChild (juce::ValueTree ("PAD").setProperty ("note", 36, nullptr), nullptr);

    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    // A preview with an empty content blob is still a valid message, so a receiver cannot take
    // acceptance as proof that there is a tree.
    for (const auto& content : {stream.getMemoryBlock(), juce::MemoryBlock()})
    {
        const auto received =
            RoomPreviewMessage::fromMessage (overTheWire (RoomPreviewMessage (someUuid, 4, 77, content)));
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (received->uuid, someUuid);
        EXPECT_EQ (received->room, 4);
        EXPECT_EQ (received->digest, 77u);
        EXPECT_EQ (received->content, content);
        // One comparison serves both rounds: the tree must equal the original when content was
        // sent and must differ from it when there was none.
        EXPECT_EQ (received->getContentTree().isEquivalentTo (tree), !content.isEmpty());
    }

    // Refused in turn: no content argument, an int as content, and a digest of 9 bytes instead of
    // 8.
    const auto uuidBlob = juce::MemoryBlock (someUuid.getRawData(), 16);
    EXPECT_FALSE (RoomPreviewMessage::fromMessage (overTheWire (OSCMessage ("/room-preview", uuidBlob, 1, bytes (8))))
                      .has_value());
    EXPECT_FALSE (
        RoomPreviewMessage::fromMessage (overTheWire (OSCMessage ("/room-preview", uuidBlob, 1, bytes (8), 3)))
            .has_value());
    EXPECT_FALSE (
        RoomPreviewMessage::fromMessage (overTheWire (OSCMessage ("/room-preview", uuidBlob, 1, bytes (9), bytes (1))))
            .has_value());
}

// Builds the message directly, without the wire, because the subject is getContentTree alone.
// Damaged content must give an invalid tree, not a partly filled one, and must not throw.
TEST (RoomPreviewMessage, HostileContentGivesAnInvalidTree)
{
    auto treeOf = [] (const std::string& content) {
        return RoomPreviewMessage (someUuid, 2, 0, juce::MemoryBlock (content.data(), content.size())).getContentTree();
    };

    // Each level takes five bytes, 25000 in all, so a small message could cost a recursive reader
    // 5000 nested calls.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += std::string ("T\0\0\x01\x01", 5);

    // The lengths are given explicitly because the contents hold zero bytes. The rows with huge
    // counts need a reader that checks a count against the bytes left before it allocates or
    // loops.
    const std::pair<const char*, std::string> cases[] = {
        {"child count far beyond the data", std::string ("T\0\0\x04\xff\xff\xff\x7f", 8)},
        {"binary property claiming 2 GB", std::string ("T\0\x01\x01p\0\x04\xff\xff\xff\x7f\x08", 13)},
        {"array claiming 2 G elements", std::string ("T\0\x01\x01p\0\x01\x06\x07\x04\xff\xff\xff\x7f", 15)},
        {"negative count", std::string ("T\0\x81\x01\0", 5)},
        {"nesting 5000 deep", deep},
        {"cut short", std::string ("T\0\x01\x01p\0\x01\x05\x01", 9)},
        {"string property with cut utf-8", std::string ("T\0\x01\x01p\0\x01\x03\x05\x61\xe2\0", 12)},
        {"type name without terminator", std::string ("TYPE", 4)},
    };

    for (const auto& [name, content] : cases)
        EXPECT_FALSE (treeOf (content).isValid()) << name;

    // The smallest whole tree: a one-letter type with its terminator, no properties and no
    // children. It shows that the refusals above are not due to a reader that rejects everything.
    EXPECT_TRUE (treeOf (std::string ("T\0\0\0", 4)).isValid());

    // Bytes after a whole tree are left unread, as the framework's own reader does.
    EXPECT_TRUE (treeOf (std::string ("T\0\0\0\x55", 5)).isValid());
}

//==============================================================================
TEST (NodeMessages, ArgumentlessMessagesAcceptAnyArguments)
{
    const auto withArguments = overTheWire (OSCMessage ("/ping", 1, juce::String ("x")));
    EXPECT_TRUE (PingMessage::fromMessage (withArguments).has_value());
    EXPECT_FALSE (PongMessage::fromMessage (withArguments).has_value());

    // The literal holds one zero and its own terminator adds the second, 7 bytes in all: one ends
    // the address, the other the empty type list.
    EXPECT_EQ (PingMessage().toMemoryBlock(), juce::MemoryBlock ("/ping\0", 7));
    EXPECT_TRUE (PongMessage::fromMessage (overTheWire (PongMessage())).has_value());
    EXPECT_TRUE (GetDefinitionMessage::fromMessage (overTheWire (GetDefinitionMessage())).has_value());
    EXPECT_EQ (QuitMessage().toMemoryBlock(), juce::MemoryBlock ("/quit\0", 7));
    EXPECT_TRUE (QuitMessage::fromMessage (overTheWire (QuitMessage())).has_value());
    EXPECT_FALSE (QuitMessage::fromMessage (overTheWire (PingMessage())).has_value());
}

TEST (NodeMessages, WildcardAddressPassesEveryAddressCheck)
{
    const auto bare = OSCMessage::fromMemoryBlock (juce::MemoryBlock ("/*\0", 4));

    EXPECT_TRUE (PingMessage::fromMessage (bare).has_value());
    EXPECT_TRUE (GetDefinitionMessage::fromMessage (bare).has_value());
    EXPECT_TRUE (PongMessage::fromMessage (bare).has_value());
    EXPECT_TRUE (QuitMessage::fromMessage (bare).has_value());
    // The next three need arguments, and the bare message has none.
    EXPECT_FALSE (AnnounceMessage::fromMessage (bare).has_value());
    EXPECT_FALSE (DefinitionMessage::fromMessage (bare).has_value());
    EXPECT_FALSE (MidiMessage::fromMessage (bare).has_value());

    // A 16-byte blob and an int fit both PathHelloMessage and AnnounceMessageV1, so code that
    // tries one decoder after another would take this message for whichever comes first.
    // AnnounceMessage still refuses it, as it wants a third argument.
    OSCMessage hello ("/*", juce::MemoryBlock (someUuid.getRawData(), 16), 1);
    const auto received = overTheWire (hello);
    EXPECT_TRUE (PathHelloMessage::fromMessage (received).has_value());
    EXPECT_TRUE (AnnounceMessageV1::fromMessage (received).has_value());
    EXPECT_FALSE (MidiMessage::fromMessage (received).has_value()); // a UUID is no MIDI message
    EXPECT_FALSE (AnnounceMessage::fromMessage (received).has_value());
}
