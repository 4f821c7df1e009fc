// Frames per second and bytes per second between two TcpSockets on loopback,
// beside a plain blocking socket pair that moves the same framed bytes (a
// 4-byte length and the payload, one way, one send per frame) from one buffer
// it reuses and reads them into another. The TcpSockets' sender builds its
// payloads in blocks the transport recycles, the like of that reuse; the
// CallerBlocks case shows the cost of a fresh block per payload instead.
// Opens sockets: run it through scripts/private-net.

#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace vq_networking;

namespace
{
std::atomic<int64_t> allocations{0};
}

// Counts every allocation of this benchmark's process, whichever thread or
// library makes it, so that the transport's allocations per frame can be
// reported. Allocation itself is left as it is: the calls go on to the C
// library's own allocator, and no allocator setting is made.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (block, size);
    }
}

namespace
{
int framesPerBatch (size_t frameSize) { return frameSize <= 1024 ? 2000 : 64; }

// A count the main thread waits on. It blocks rather than spins, so that
// it takes no processor time from the threads being measured, and it is
// woken once, when its target is reached, not by every frame: waking it
// is the harness's cost, not the transport's, and the same for both pairs.
struct Progress
{
    std::atomic<int64_t> count{0};
    std::atomic<int64_t> wakeAt{0};

    void add (int64_t amount)
    {
        if (count.fetch_add (amount, std::memory_order_acq_rel) + amount >= wakeAt.load (std::memory_order_acquire))
            count.notify_all();
    }

    // Call before whatever will make the count reach the target.
    void expect (int64_t target) { wakeAt.store (target, std::memory_order_release); }

    void waitFor (int64_t target) const
    {
        for (auto seen = count.load (std::memory_order_acquire); seen < target;
             seen = count.load (std::memory_order_acquire))
            count.wait (seen, std::memory_order_acquire);
    }
};

void runTcpSocketPair (benchmark::State& state, bool buildInRecycledBlocks)
{
    const auto frameSize = (size_t)state.range (0);
    const auto batch = framesPerBatch (frameSize);
    const int senderPort = 40400, receiverPort = 40401;

    TcpSocket sender (std::make_unique<TcpSocketFactory<JuceTcpSocket>>());
    TcpSocket receiver (std::make_unique<TcpSocketFactory<JuceTcpSocket>>());
    Progress received;
    receiver.onMessage = [&] (juce::MemoryBlock&&, const Address&) { received.add (1); };
    sender.bindToPort (senderPort);
    receiver.bindToPort (receiverPort);

    const juce::MemoryBlock payload (frameSize, true);
    const Address destination{"127.0.0.1", receiverPort};

    // Connect once before timing.
    received.expect (1);
    sender.sendMessage (juce::MemoryBlock (payload), destination, {}, 0.0);
    received.waitFor (1);
    int64_t expected = 1;

    std::vector<juce::MemoryBlock> payloads ((size_t)batch);
    int64_t transportAllocations = 0;

    for (auto _ : state)
    {
        // Making the payloads is the caller's work (encoding), not the
        // transport's: either in blocks the transport recycles, as a
        // sender of many large frames does, or in blocks of its own.
        state.PauseTiming();

        for (auto& block : payloads)
        {
            if (buildInRecycledBlocks)
            {
                block = sender.makePayloadBlock (frameSize);
                std::memcpy (block.getData(), payload.getData(), frameSize);
            }
            else
            {
                block = payload;
            }
        }

        state.ResumeTiming();
        const auto allocationsBefore = allocations.load (std::memory_order_relaxed);
        expected += batch;
        received.expect (expected);

        for (auto& block : payloads)
            sender.sendMessage (std::move (block), destination, {}, 0.0);

        received.waitFor (expected);
        transportAllocations += allocations.load (std::memory_order_relaxed) - allocationsBefore;
    }

    // Both sides together, timed part only: the queues' bookkeeping, and
    // each received payload the sockets had no recycled block for.
    state.counters["allocs_per_frame"] = (double)transportAllocations / (double)(state.iterations() * batch);
    state.SetItemsProcessed (state.iterations() * batch);
    state.SetBytesProcessed (state.iterations() * batch * (int64_t)frameSize);
    sender.close();
    receiver.close();
}

void BM_TcpSocketPair (benchmark::State& state) { runTcpSocketPair (state, true); }

// The same with payloads the caller allocated itself: the transport frees
// each once written, and a burst of them leaves the allocator free memory
// enough to hand back to the system, to be faulted in again next time.
void BM_TcpSocketPairCallerBlocks (benchmark::State& state) { runTcpSocketPair (state, false); }

// The listener takes a port the system picks: a fixed one may still be
// held by the previous run's connection, and accept would then wait for ever.
int plainConnectedPair (int& serverSide)
{
    const auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
    int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listener, 1);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);

    const auto client = ::socket (AF_INET, SOCK_STREAM, 0);
    ::connect (client, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    serverSide = ::accept (listener, nullptr, nullptr);
    ::close (listener);
    ::setsockopt (client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    return client;
}

void BM_PlainBlockingPair (benchmark::State& state)
{
    const auto frameSize = (size_t)state.range (0);
    const auto batch = framesPerBatch (frameSize);
    int server = -1;
    const auto client = plainConnectedPair (server);

    std::vector<char> frame (frameSize + 4, 0);
    frame[0] = (char)(frameSize >> 24);
    frame[1] = (char)(frameSize >> 16);
    frame[2] = (char)(frameSize >> 8);
    frame[3] = (char)frameSize;

    Progress bytesRead;
    std::atomic<bool> stop{false};

    std::thread reader (
        [&]
        {
            std::vector<char> buffer (65536);

            while (!stop)
            {
                const auto n = ::recv (server, buffer.data(), buffer.size(), 0);

                if (n <= 0)
                    break;

                bytesRead.add (n);
            }
        });

    int64_t expected = 0;

    for (auto _ : state)
    {
        expected += batch * (int64_t)frame.size();
        bytesRead.expect (expected);

        for (int i = 0; i < batch; ++i)
        {
            size_t sent = 0;

            while (sent < frame.size())
                sent += (size_t)::send (client, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        }

        bytesRead.waitFor (expected);
    }

    stop = true;
    ::shutdown (client, SHUT_RDWR);
    reader.join();
    ::close (client);
    ::close (server);

    state.SetItemsProcessed (state.iterations() * batch);
    state.SetBytesProcessed (state.iterations() * batch * (int64_t)frameSize);
}
} // namespace

BENCHMARK (BM_TcpSocketPair)->Arg (64)->Arg (65536)->UseRealTime();
BENCHMARK (BM_PlainBlockingPair)->Arg (64)->Arg (65536)->UseRealTime();
BENCHMARK (BM_TcpSocketPairCallerBlocks)->Arg (65536)->UseRealTime();

BENCHMARK_MAIN();
