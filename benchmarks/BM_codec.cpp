// Encode and decode throughput of typical peer messages, beside liblo doing
// the same with the equivalent OSC 1.0 messages. Items per second = messages.

#include "vq_networking/AnnounceMessage.h"
#include "vq_networking/MidiMessage.h"
#include "vq_networking/OSCMessage.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <vector>

namespace
{
    const juce::Uuid uuid ("0123456789abcdef0123456789abcdef");
    const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const juce::Time sendTime (1700000000123);

    vq_networking::OSCMessage blobMessage()
    {
        return vq_networking::OSCMessage ("/vt-sync/blob", juce::MemoryBlock (4096, true));
    }

    //==========================================================================
    void BM_Encode_Midi (benchmark::State& state)
    {
        for (auto _ : state)
        {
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
        const juce::MemoryBlock payload (4096, true);

        for (auto _ : state)
        {
            auto bytes = vq_networking::OSCMessage ("/vt-sync/blob", payload).toMemoryBlock();
            benchmark::DoNotOptimize (bytes.getData());
        }

        state.SetItemsProcessed (state.iterations());
    }

    template <typename Make>
    void decodeLoop (benchmark::State& state, Make make)
    {
        const auto bytes = make().toMemoryBlock();

        for (auto _ : state)
        {
            auto message = vq_networking::OSCMessage::fromMemoryBlock (bytes);
            benchmark::DoNotOptimize (message.size());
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

    void BM_Decode_Blob4k (benchmark::State& state)
    {
        decodeLoop (state, blobMessage);
    }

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

    //==========================================================================
    // liblo: build the same message, serialise it, free it.
    lo_message makeLoMidi()
    {
        auto message = lo_message_new();
        auto midi = lo_blob_new (noteOn.getRawDataSize(), noteOn.getRawData());
        const auto ms = sendTime.toMilliseconds();
        auto time = lo_blob_new (8, &ms);
        lo_message_add_blob (message, midi);
        lo_message_add_blob (message, time);
        lo_blob_free (midi);
        lo_blob_free (time);
        return message;
    }

    lo_message makeLoAnnounce()
    {
        auto message = lo_message_new();
        auto id = lo_blob_new (16, uuid.getRawData());
        lo_message_add_blob (message, id);
        lo_message_add_int32 (message, 17610);
        lo_message_add_int32 (message, 18610);
        lo_message_add_int32 (message, 3);
        lo_blob_free (id);
        return message;
    }

    lo_message makeLoBlob4k()
    {
        static const std::vector<char> payload (4096, 0);
        auto message = lo_message_new();
        auto blob = lo_blob_new ((int32_t) payload.size(), payload.data());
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
            auto* bytes = lo_message_serialise (message, path, nullptr, &size);
            benchmark::DoNotOptimize (bytes);
            free (bytes);
            lo_message_free (message);
        }

        state.SetItemsProcessed (state.iterations());
    }

    template <typename Make>
    void loDecodeLoop (benchmark::State& state, const char* path, Make make)
    {
        auto message = make();
        size_t size = 0;
        auto* bytes = lo_message_serialise (message, path, nullptr, &size);
        lo_message_free (message);

        for (auto _ : state)
        {
            int result = 0;
            auto decoded = lo_message_deserialise (bytes, size, &result);
            benchmark::DoNotOptimize (decoded);
            lo_message_free (decoded);
        }

        free (bytes);
        state.SetItemsProcessed (state.iterations());
    }

    void BM_LibloEncode_Midi (benchmark::State& state)     { loEncodeLoop (state, "/midi", makeLoMidi); }
    void BM_LibloEncode_Announce (benchmark::State& state) { loEncodeLoop (state, "/announce", makeLoAnnounce); }
    void BM_LibloEncode_Blob4k (benchmark::State& state)   { loEncodeLoop (state, "/vt-sync/blob", makeLoBlob4k); }
    void BM_LibloDecode_Midi (benchmark::State& state)     { loDecodeLoop (state, "/midi", makeLoMidi); }
    void BM_LibloDecode_Announce (benchmark::State& state) { loDecodeLoop (state, "/announce", makeLoAnnounce); }
    void BM_LibloDecode_Blob4k (benchmark::State& state)   { loDecodeLoop (state, "/vt-sync/blob", makeLoBlob4k); }
}

BENCHMARK (BM_Encode_Midi);
BENCHMARK (BM_LibloEncode_Midi);
BENCHMARK (BM_Encode_Announce);
BENCHMARK (BM_LibloEncode_Announce);
BENCHMARK (BM_Encode_Blob4k);
BENCHMARK (BM_LibloEncode_Blob4k);
BENCHMARK (BM_Decode_Midi);
BENCHMARK (BM_DecodeTyped_Midi);
BENCHMARK (BM_LibloDecode_Midi);
BENCHMARK (BM_Decode_Announce);
BENCHMARK (BM_LibloDecode_Announce);
BENCHMARK (BM_Decode_Blob4k);
BENCHMARK (BM_LibloDecode_Blob4k);

BENCHMARK_MAIN();
