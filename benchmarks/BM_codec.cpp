// Encode and decode throughput of typical peer messages, beside liblo doing
// the same with the equivalent OSC 1.0 messages. Items per second = messages.
// Both sides do the same work per message: encoding builds the message and
// serialises it; decoding parses the bytes and reads every argument; typed
// decoding also checks the address and yields the values a listener uses.

#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/messages/OSCMessage.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <cstring>
#include <optional>
#include <vector>

namespace
{
// Its 32 hex digits give the 16 raw bytes that makeLoAnnounce puts into its first blob, so both
// sides carry the same id.
const juce::Uuid uuid ("0123456789abcdef0123456789abcdef");
// Channel 1, note 60, velocity 100 gives three raw bytes: 0x90, 0x3C, 0x64.
const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8)100);
const juce::Time sendTime (1700000000123);

// A plain function so that decodeLoop can take it as its maker. The 4096 payload bytes are zeroed.
vq_networking::OSCMessage blobMessage()
{
    return vq_networking::OSCMessage ("/vt-sync/blob", juce::MemoryBlock (4096, true));
}

//==========================================================================
void BM_Encode_Midi (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The message is built inside the loop on purpose: construction, serialising and the
        // release of both belong to the timed work, as in loEncodeLoop.
        auto bytes = vq_networking::MidiMessage (noteOn, sendTime).toMemoryBlock();
        benchmark::DoNotOptimize (bytes.getData());
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_Encode_Announce (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto bytes = vq_networking::AnnounceMessage (uuid, 17610, 18610, 3).toMemoryBlock();
        benchmark::DoNotOptimize (bytes.getData());
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_Encode_Blob4k (benchmark::State& state)
{
    // Filled once outside the loop, so zeroing 4096 bytes is not charged to every message.
    const juce::MemoryBlock payload (4096, true);
    // A sender keeps the parsed address of what it sends, as the message
    // classes do; liblo too is handed its path ready-made.
    const juce::OSCAddressPattern address ("/vt-sync/blob");

    for (auto _ : state)
    {
        auto bytes = vq_networking::OSCMessage (address, payload).toMemoryBlock();
        benchmark::DoNotOptimize (bytes.getData());
    }

    state.SetItemsProcessed (state.iterations());
}

// Touches every argument value, as a reader of the message would.
juce::int64 readArguments (const vq_networking::OSCMessage& message)
{
    // Every value read flows into this sum, which the caller hands to DoNotOptimize, so the reads
    // cannot be dropped as dead code.
    juce::int64 sum = 0;

    for (const auto& argument : message)
    {
        // An int32 adds its value, a blob its size plus its first byte, and other types add
        // nothing. The 4096 zero bytes of blobMessage add 4096 + 0. A blob must hold at least one
        // byte for that read.
        if (argument.isInt32())
            sum += argument.getInt32();
        else if (argument.isBlob())
            sum += (juce::int64)argument.getBlob().getSize() +
                   static_cast<const juce::uint8*> (argument.getBlob().getData())[0];
    }

    return sum;
}

// Takes any callable whose result has toMemoryBlock. It is called once, before the timed loop, so
// only parsing, reading the arguments and destroying the parsed message are measured.
template <typename Make>
void decodeLoop (benchmark::State& state, Make make)
{
    const auto bytes = make().toMemoryBlock();

    for (auto _ : state)
    {
        auto message = vq_networking::OSCMessage::fromMemoryBlock (bytes);
        benchmark::DoNotOptimize (readArguments (message));
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_Decode_Midi (benchmark::State& state)
{
    decodeLoop (state, [] { return vq_networking::MidiMessage (noteOn, sendTime); });
}

void BM_Decode_Announce (benchmark::State& state)
{
    decodeLoop (state, [] { return vq_networking::AnnounceMessage (uuid, 17610, 18610, 3); });
}

void BM_Decode_Blob4k (benchmark::State& state) { decodeLoop (state, blobMessage); }

// The typed decode a listener runs after the codec.
void BM_DecodeTyped_Midi (benchmark::State& state)
{
    const auto bytes = vq_networking::MidiMessage (noteOn, sendTime).toMemoryBlock();

    for (auto _ : state)
    {
        auto message = vq_networking::MidiMessage::fromMessage (vq_networking::OSCMessage::fromMemoryBlock (bytes));
        benchmark::DoNotOptimize (message.has_value());
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_DecodeTyped_Announce (benchmark::State& state)
{
    const auto bytes = vq_networking::AnnounceMessage (uuid, 17610, 18610, 3).toMemoryBlock();

    for (auto _ : state)
    {
        auto message = vq_networking::AnnounceMessage::fromMessage (vq_networking::OSCMessage::fromMemoryBlock (bytes));
        // The result is dereferenced without a test, which relies on the bytes having been written
        // by AnnounceMessage itself just above.
        benchmark::DoNotOptimize (message->room);
    }

    state.SetItemsProcessed (state.iterations());
}

//==========================================================================
// liblo: build the same message, serialise it, free it.
lo_message makeLoMidi()
{
    auto message = lo_message_new();
    auto midi = lo_blob_new (noteOn.getRawDataSize(), noteOn.getRawData());
    const auto ms = sendTime.toMilliseconds();
    // The eight bytes go in as they lie in memory, since OSC does not convert the contents of a
    // blob. loMidiFrom copies them back the same way, so writer and reader must share a byte
    // order.
    auto time = lo_blob_new (8, &ms);
    lo_message_add_blob (message, midi);
    lo_message_add_blob (message, time);
    // Adding a blob copies it into the message, so both can be freed here while the message stays
    // valid. The caller owns the returned message.
    lo_blob_free (midi);
    lo_blob_free (time);
    return message;
}

lo_message makeLoAnnounce()
{
    auto message = lo_message_new();
    auto id = lo_blob_new (16, uuid.getRawData());
    // The order is id, UDP port, TCP port, room; loAnnounceFrom reads the arguments by these
    // positions.
    lo_message_add_blob (message, id);
    lo_message_add_int32 (message, 17610);
    lo_message_add_int32 (message, 18610);
    lo_message_add_int32 (message, 3);
    lo_blob_free (id);
    return message;
}

lo_message makeLoBlob4k()
{
    // Static, so only the first call pays for filling it, matching the payload that
    // BM_Encode_Blob4k prepares before its loop.
    static const std::vector<char> payload (4096, 0);
    auto message = lo_message_new();
    auto blob = lo_blob_new ((int32_t)payload.size(), payload.data());
    lo_message_add_blob (message, blob);
    lo_blob_free (blob);
    return message;
}

template <typename Make>
void loEncodeLoop (benchmark::State& state, const char* path, Make make)
{
    for (auto _ : state)
    {
        auto message = make();
        size_t size = 0;
        // With no destination given, liblo allocates the buffer itself and stores its length in
        // size; the caller must release it with free.
        auto* bytes = lo_message_serialise (message, path, nullptr, &size);
        benchmark::DoNotOptimize (bytes);
        free (bytes);
        lo_message_free (message);
    }

    state.SetItemsProcessed (state.iterations());
}

// Takes ownership of the message and frees it, so a caller can pass a maker's result directly but
// must not use it afterwards.
std::vector<char> loBytes (lo_message message, const char* path)
{
    size_t size = 0;
    auto* bytes = static_cast<char*> (lo_message_serialise (message, path, nullptr, &size));
    std::vector<char> result (bytes, bytes + size);
    free (bytes);
    lo_message_free (message);
    return result;
}

// The liblo twin of readArguments, summing by the same rule so both sides touch the same data. The
// announcement gives 16 + 1 (its id starts with 0x01) + 17610 + 18610 + 3 = 36240.
juce::int64 readLoArguments (lo_message message)
{
    const auto* types = lo_message_get_types (message);
    auto** argv = lo_message_get_argv (message);
    juce::int64 sum = 0;

    // The type string has one character per argument and ends in a zero, so it also bounds the
    // walk through argv.
    for (int i = 0; types[i] != 0; ++i)
    {
        if (types[i] == LO_INT32)
            sum += argv[i]->i;
        else if (types[i] == LO_BLOB)
            sum += lo_blob_datasize ((lo_blob)argv[i]) +
                   static_cast<const juce::uint8*> (lo_blob_dataptr ((lo_blob)argv[i]))[0];
    }

    return sum;
}

// The path is read as well: our decoder parses the address too.
template <typename Make>
void loDecodeLoop (benchmark::State& state, const char* path, Make make)
{
    // The message is made, serialised and freed before timing starts.
    auto bytes = loBytes (make(), path);

    for (auto _ : state)
    {
        int result = 0;
        benchmark::DoNotOptimize (lo_get_path (const_cast<char*> (bytes.data()), (ssize_t)bytes.size()));
        auto decoded = lo_message_deserialise (bytes.data(), bytes.size(), &result);
        benchmark::DoNotOptimize (readLoArguments (decoded));
        // Each deserialised message is a new allocation, so it is freed every round, and that cost
        // is timed like the destruction of our own message in decodeLoop.
        lo_message_free (decoded);
    }

    state.SetItemsProcessed (state.iterations());
}

struct LoMidi
{
    juce::MidiMessage midi;
    juce::Time time;
};

// What a liblo listener for "/midi" does: check the address and the
// types, then build the same values MidiMessage::fromMessage yields.
std::optional<LoMidi> loMidiFrom (const std::vector<char>& bytes)
{
    // The address is compared before anything is deserialised, so a message for another address
    // costs no allocation. The const_cast is there because liblo takes a non-const pointer.
    if (std::strcmp (lo_get_path (const_cast<char*> (bytes.data()), (ssize_t)bytes.size()), "/midi") != 0)
        return std::nullopt;

    int result = 0;
    auto message = lo_message_deserialise (const_cast<char*> (bytes.data()), bytes.size(), &result);

    // liblo returns null for bytes it cannot parse, and there is then nothing to free.
    if (message == nullptr)
        return std::nullopt;

    std::optional<LoMidi> decoded;
    const auto* types = lo_message_get_types (message);

    // Once types[0] is known to be a blob, types[1] is at worst the terminating zero, so it can be
    // read without checking the argument count.
    if (types[0] == LO_BLOB)
    {
        auto** argv = lo_message_get_argv (message);
        auto midiBlob = (lo_blob)argv[0];
        juce::int64 ms = 0;

        // A missing or too short time blob leaves ms at 0, the epoch, and the MIDI message is
        // still accepted. memcpy avoids assuming that the blob is aligned for a 64-bit read.
        if (types[1] == LO_BLOB && lo_blob_datasize ((lo_blob)argv[1]) >= 8)
            std::memcpy (&ms, lo_blob_dataptr ((lo_blob)argv[1]), 8);

        decoded =
            LoMidi{juce::MidiMessage (lo_blob_dataptr (midiBlob), (int)lo_blob_datasize (midiBlob)), juce::Time (ms)};
    }

    // The blob pointers lead into the message, so it may only be freed after the values have been
    // built from them.
    lo_message_free (message);
    return decoded;
}

struct LoAnnounce
{
    juce::Uuid uuid;
    int udpPort = 0, tcpPort = 0, room = 1;
};

std::optional<LoAnnounce> loAnnounceFrom (const std::vector<char>& bytes)
{
    if (std::strcmp (lo_get_path (const_cast<char*> (bytes.data()), (ssize_t)bytes.size()), "/announce") != 0)
        return std::nullopt;

    int result = 0;
    auto message = lo_message_deserialise (const_cast<char*> (bytes.data()), bytes.size(), &result);

    if (message == nullptr)
        return std::nullopt;

    std::optional<LoAnnounce> decoded;
    const auto count = lo_message_get_argc (message);

    // The room is optional, so three or four arguments are accepted; any other count yields an
    // empty result. The check also keeps the fixed indices below in range.
    if (count == 3 || count == 4)
    {
        const auto* types = lo_message_get_types (message);
        auto** argv = lo_message_get_argv (message);
        // An argument of another type reads as 0 instead of rejecting the whole announcement. The
        // index must be below count.
        auto int32Or0 = [&] (int i) { return types[i] == LO_INT32 ? argv[i]->i : 0; };
        LoAnnounce announce;

        // A default juce::Uuid is a newly generated random one, so that is what remains when the
        // first argument is not a blob of at least 16 bytes.
        if (types[0] == LO_BLOB && lo_blob_datasize ((lo_blob)argv[0]) >= 16)
            announce.uuid = juce::Uuid (static_cast<const juce::uint8*> (lo_blob_dataptr ((lo_blob)argv[0])));

        announce.udpPort = int32Or0 (1);
        announce.tcpPort = int32Or0 (2);
        // With three arguments the room is 1; a fourth that is not an int32 gives 0.
        announce.room = count == 4 ? int32Or0 (3) : 1;
        decoded = announce;
    }

    lo_message_free (message);
    return decoded;
}

void BM_LibloDecodeTyped_Midi (benchmark::State& state)
{
    // The path must equal the one loMidiFrom compares with, or every round would end at the
    // address check and measure no decoding.
    const auto bytes = loBytes (makeLoMidi(), "/midi");

    for (auto _ : state)
    {
        auto message = loMidiFrom (bytes);
        benchmark::DoNotOptimize (message.has_value());
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_LibloDecodeTyped_Announce (benchmark::State& state)
{
    const auto bytes = loBytes (makeLoAnnounce(), "/announce");

    for (auto _ : state)
    {
        auto message = loAnnounceFrom (bytes);
        benchmark::DoNotOptimize (message->room);
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_LibloEncode_Midi (benchmark::State& state) { loEncodeLoop (state, "/midi", makeLoMidi); }
void BM_LibloEncode_Announce (benchmark::State& state) { loEncodeLoop (state, "/announce", makeLoAnnounce); }
void BM_LibloEncode_Blob4k (benchmark::State& state) { loEncodeLoop (state, "/vt-sync/blob", makeLoBlob4k); }
void BM_LibloDecode_Midi (benchmark::State& state) { loDecodeLoop (state, "/midi", makeLoMidi); }
void BM_LibloDecode_Announce (benchmark::State& state) { loDecodeLoop (state, "/announce", makeLoAnnounce); }
void BM_LibloDecode_Blob4k (benchmark::State& state) { loDecodeLoop (state, "/vt-sync/blob", makeLoBlob4k); }
} // namespace

// Benchmarks run in the order they are registered, so each of ours is followed by its liblo
// counterpart and the report reads in pairs. Keep a new pair together.
BENCHMARK (BM_Encode_Midi);
BENCHMARK (BM_LibloEncode_Midi);
BENCHMARK (BM_Encode_Announce);
BENCHMARK (BM_LibloEncode_Announce);
BENCHMARK (BM_Encode_Blob4k);
BENCHMARK (BM_LibloEncode_Blob4k);
BENCHMARK (BM_Decode_Midi);
BENCHMARK (BM_LibloDecode_Midi);
BENCHMARK (BM_DecodeTyped_Midi);
BENCHMARK (BM_LibloDecodeTyped_Midi);
BENCHMARK (BM_Decode_Announce);
BENCHMARK (BM_LibloDecode_Announce);
BENCHMARK (BM_DecodeTyped_Announce);
BENCHMARK (BM_LibloDecodeTyped_Announce);
BENCHMARK (BM_Decode_Blob4k);
BENCHMARK (BM_LibloDecode_Blob4k);

BENCHMARK_MAIN();
