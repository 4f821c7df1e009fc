/*
 * Feeds generated inputs to the OSC decoder, the relay decoder and the room preview's tree reader.
 * makeInput builds each input from noise or from a block that seedMessages encoded once before the
 * loop, drawing on the one generator the whole test shares. What decodes as an OSC message goes on
 * to decodeEverything and must then encode stably. The relay decoder and the tree reader get the
 * same raw bytes afterwards, whether or not the OSC decoder took them.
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
#include "vq_networking/messages/Relay.h"
#include "vq_networking/messages/RoomPreviewMessage.h"
#include "vq_networking/messages/RoomPreviewRequestMessage.h"

#include <gtest/gtest.h>

#include <random>

/* Random, cut and mutated blocks through every decoder. Each input lives in an
   exactly sized heap block, so that a sanitizer build catches any read past
   the received bytes. The loop is seeded: a failure names its iteration and
   repeats. */

using namespace vq_networking;

namespace
{
constexpr int iterations = 100000;
// Bounds the noise alone, and exclusively: random() % 512 gives 0 to 511 bytes. A mutated seed
// keeps its own length, give or take what the mutations add or remove.
constexpr size_t maxInputSize = 512;

// Well-formed blocks to damage. Starting from valid bytes lets a small mutation get past the
// address and type list and reach the argument handling, which noise seldom does.
std::vector<juce::MemoryBlock> seedMessages()
{
    const juce::Uuid uuid ("0123456789abcdef0123456789abcdef");

    juce::ValueTree tree ("ROOM_PREVIEW");
    tree.setProperty ("name", "Kit", nullptr);
    tree.setProperty ("list", juce::Array<juce::var>{1, "two", 3.0}, nullptr);
    tree.appendChild (juce::ValueTree ("PAD").setProperty ("note", 36, nullptr), nullptr);
    juce::MemoryOutputStream treeBytes;
    tree.writeToStream (treeBytes);

    // Puts an int, a float, a string, a blob and a colour under one wildcard address, so that
    // mutations meet all five argument kinds in a single block.
    OSCMessage everyKind ("/x/*", 7, 1.5f, juce::String ("text"), juce::MemoryBlock ("blob", 4));
    everyKind.addColour ({1, 2, 3, 4});

    // The relay records and the bare tree are meant for the relay decoder and the tree reader,
    // which the loop runs on the raw input too.
    return {
        AnnounceMessage (uuid, 17610, 18610, 3).toMemoryBlock(),
        AnnounceMessageV1 (uuid, 17610).toMemoryBlock(),
        PathHelloMessage (uuid, true).toMemoryBlock(),
        DefinitionMessage ({"KLOM", {1, 0, 1}, true}, 2).toMemoryBlock(),
        PeerContextMessage ({"mac", "host", "track", 0xff00ff00u, 1, 2}).toMemoryBlock(),
        MidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8)99), juce::Time (1234)).toMemoryBlock(),
        RoomPreviewRequestMessage (uuid, 18610, 99).toMemoryBlock(),
        RoomPreviewMessage (uuid, 5, 42, treeBytes.getMemoryBlock()).toMemoryBlock(),
        PingMessage().toMemoryBlock(),
        everyKind.toMemoryBlock(),
        relay::encode (relay::Traffic{relay::Channel::unicastUdp, "10.0.0.1", 17607, PingMessage().toMemoryBlock()}),
        relay::encode (relay::Ports{17608, 18608}),
        relay::encode (relay::PeerIdentity{uuid}),
        treeBytes.getMemoryBlock(),
    };
}

// Gives noise one time in four, otherwise a copy of a random seed with one to four mutations. The
// number of draws depends on the branch taken, so adding, removing or moving a draw changes the
// inputs that follow, and an iteration number noted earlier then names a different input.
std::vector<juce::uint8> makeInput (std::mt19937& random, const std::vector<juce::MemoryBlock>& seeds)
{
    auto byte = [&random] { return (juce::uint8) (random() & 0xff); };
    std::vector<juce::uint8> input;

    if (random() % 4 == 0)
    {
        // Plain noise, sometimes with a valid looking address in front.
        input.resize (random() % maxInputSize);
        for (auto& b : input)
            b = byte();

        // Emptiness is tested first because a length of 0 can be drawn, and then there is no first
        // byte to set.
        if (!input.empty() && random() % 2 == 0)
            input[0] = '/';

        return input;
    }

    const auto& seed = seeds[random() % seeds.size()];
    auto* seedBytes = static_cast<const juce::uint8*> (seed.getData());
    input.assign (seedBytes, seedBytes + seed.getSize());

    const auto mutations = 1 + random() % 4;

    // The emptiness test is repeated before each mutation: a cut or an erase can leave nothing,
    // and several cases below take a remainder by input.size(), which must not be 0.
    for (unsigned m = 0; m < mutations && !input.empty(); ++m)
    {
        switch (random() % 6)
        {
        case 0:
            // The remainder is below the current size, so at least one byte goes: 10 bytes become
            // 0 to 9.
            input.resize (random() % input.size());
            break; // cut short
        case 1:
            input[random() % input.size()] = byte();
            break; // flip a byte
        case 2:
            // Toggling one bit always changes the byte, for example 0x2f ^ 0x08 = 0x27, while the
            // case above may draw the value already there.
            input[random() % input.size()] ^= (juce::uint8) (1u << (random() % 8));
            break;
        case 3: // odd type-list text
        {
            // The last two sizes are 2^32 and 2^64, so a parser whose number wraps at 32 or 64
            // bits would read them as 0 and miss that they are too large.
            static const char* const pieces[] = {
                "b99999999999999999999,", "b", "b-3,", "'", ",", "i", "s,", "r,", "b4294967296,",
                "b18446744073709551616,"};
            const std::string piece = pieces[random() % std::size (pieces)];
            // The + 1 lets the piece also land behind the last byte.
            const auto at = random() % (input.size() + 1);
            input.insert (input.begin() + (long)at, piece.begin(), piece.end());
            break;
        }
        case 4:
            input.insert (input.begin() + (long)(random() % (input.size() + 1)), byte());
            break;
        // Takes the remaining value, 5. Removing one byte shifts the rest forward, so sizes in the
        // type list no longer fit the data.
        default:
            input.erase (input.begin() + (long)(random() % input.size()));
            break;
        }
    }

    return input;
}

// Asks all decoders about each message whatever its address, as a wildcard may match several.
// Encoding an accepted message again makes its decoded fields be read as well.
void decodeEverything (const OSCMessage& message)
{
    // The results only have to exist; the point is that nothing reads
    // outside the bytes, loops forever or throws.
    if (auto m = AnnounceMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = AnnounceMessageV1::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = PathHelloMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = DefinitionMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = PeerContextMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = MidiMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    if (auto m = RoomPreviewRequestMessage::fromMessage (message))
        (void)m->toMemoryBlock();
    // Calls getContentTree instead of encoding, to send the carried bytes through the tree reader.
    if (auto m = RoomPreviewMessage::fromMessage (message))
        (void)m->getContentTree();
    (void)GetDefinitionMessage::fromMessage (message);
    (void)PingMessage::fromMessage (message);
    (void)PongMessage::fromMessage (message);
    (void)QuitMessage::fromMessage (message);
}
} // namespace

TEST (CodecFuzz, RandomAndDamagedBlocksNeverCrashAnyDecoder)
{
    std::mt19937 random (20240611);
    const auto seeds = seedMessages();
    int decoded = 0, refused = 0;

    for (int i = 0; i < iterations; ++i)
    {
        const auto input = makeInput (random, seeds);
        SCOPED_TRACE ("iteration " + std::to_string (i));

        // Heap copy of exactly the input's size: nothing beyond it is ours to read.
        std::unique_ptr<juce::uint8[]> exact (new juce::uint8[juce::jmax ((size_t)1, input.size())]);
        // An empty input copies nothing; the one byte allocated for it above is not announced to
        // the decoders, which get size 0.
        std::copy (input.begin(), input.end(), exact.get());

        // Only the format error is caught. Another exception type leaves the loop and fails the
        // test.
        try
        {
            const auto message = OSCMessage::fromBytes (exact.get(), input.size());
            ++decoded;
            decodeEverything (message);

            // What was decoded encodes to bytes that decode to the same thing.
            const auto once = message.toMemoryBlock();
            // Two encodings are compared, not the input with one, so a damaged block may be
            // accepted in a form the encoder itself would not write.
            const auto twice = OSCMessage::fromMemoryBlock (once).toMemoryBlock();
            ASSERT_EQ (once, twice);
        }
        catch (const juce::OSCFormatError&)
        {
            ++refused;
        }

        // Stands outside the try block: this decoder reports a refusal through an empty result, so
        // an exception from it fails the test.
        if (const auto record = relay::decode (exact.get(), input.size()))
        {
            // A record that was accepted re-encodes to one that is accepted again.
            ASSERT_TRUE (relay::decode (relay::encode (*record)).has_value());
        }

        (void)RoomPreviewMessage (juce::Uuid::null(), 1, 0, juce::MemoryBlock (exact.get(), input.size()))
            .getContentTree();
    }

    // Both paths must have been exercised for the loop to mean anything.
    EXPECT_GT (decoded, iterations / 4);
    // With 100000 iterations the limits are 25000 decoded and 5000 refused. A change to
    // makeInput's mix that starves either path fails here.
    EXPECT_GT (refused, iterations / 20);
}
