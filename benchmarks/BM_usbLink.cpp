// 1 KiB data frames from one link's enqueue to the other link's listener over
// a socketpair, beside the same bytes written and read in 1 KiB chunks by two
// threads on a bare socketpair.

#include "vq_usblink/link/Link.h"
#include "vq_usblink/stream/FdStream.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace
{
// Each iteration moves one batch of frames and ends only when the receiving side has counted its
// bytes, so the time covers delivery and not just sending. Byte totals run on across iterations:
// each raises the expected total and waits for the count to reach it. The link's count lives in a
// listener under a mutex, the bare socket's in an atomic that a reader thread raises.
constexpr size_t frameSize = 1024;
constexpr int framesPerBatch = 1024;

struct Counter : vq_usblink::Link::Listener
{
    void linkData (vq_usblink::Link&, const juce::MemoryBlock& payload) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            bytes += payload.getSize();
        }
        // The sum changed under the waiter's lock, so this wake-up cannot fall unseen between its
        // test and its sleep.
        arrived.notify_one();
    }

    void linkClosed (vq_usblink::Link&) override {}

    void waitFor (size_t total)
    {
        std::unique_lock<std::mutex> guard (lock);
        arrived.wait (guard, [&] { return bytes >= total; });
    }

    std::mutex lock;
    std::condition_variable arrived;
    size_t bytes = 0;
};

void BM_LinkFrames (benchmark::State& state)
{
    int fds[2];
    ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds);
    Counter counter;
    const vq_usblink::Link::Identity identity{"bench", "macOS", "VANTORQUELL", "0.8.3"};
    const vq_usblink::LinkOptions options{0, 0, 0};
    auto sender = vq_usblink::Link::create (std::make_shared<vq_usblink::FdStream> (fds[0]), "bench", "a", identity,
                                            options, nullptr);
    auto receiver = vq_usblink::Link::create (std::make_shared<vq_usblink::FdStream> (fds[1]), "bench", "b", identity,
                                              options, &counter);

    std::vector<uint8_t> payload (frameSize, 0x5A);
    size_t expected = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < framesPerBatch; ++i)
            sender->enqueue (vq_usblink::FrameType::data, payload.data(), payload.size());

        // One batch is 1024 * 1024 = 1048576 bytes, so the third iteration waits for 3145728.
        expected += frameSize * framesPerBatch;
        counter.waitFor (expected);
    }

    state.SetBytesProcessed ((int64_t)expected);
    // The link was given a plain pointer to the local counter, so it is cleared before closing
    // begins.
    receiver->setListener (nullptr);
    sender->markClosed();
    receiver->markClosed();
    sender->getThreads()->join();
    receiver->getThreads()->join();
}

void BM_BareSocketpair (benchmark::State& state)
{
    int fds[2];
    ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds);
    std::atomic<size_t> received{0};
    std::atomic<bool> done{false};

    std::thread reader (
        [&]
        {
            std::vector<char> chunk (frameSize);

            for (;;)
            {
                // A stream keeps no frame boundaries, so a read may return fewer than 1024 bytes;
                // the loop adds what really came.
                const auto count = ::read (fds[1], chunk.data(), chunk.size());

                if (count <= 0)
                    break;

                received += (size_t)count;
            }
        });

    std::vector<char> chunk (frameSize, 0x5A);
    size_t expected = 0;

    for (auto _ : state)
    {
        // Starting and joining this thread is part of the measured time.
        std::thread writer (
            [&]
            {
                for (int i = 0; i < framesPerBatch; ++i)
                    ::send (fds[0], chunk.data(), chunk.size(), MSG_NOSIGNAL);
            });
        writer.join();
        expected += frameSize * framesPerBatch;

        while (received.load() < expected)
            std::this_thread::yield();
    }

    state.SetBytesProcessed ((int64_t)expected);
    done = true;
    ::shutdown (fds[0], SHUT_RDWR);
    // The shutdown ends the reader's blocking read, without which this join would hang; the
    // descriptors stay open until it has finished.
    reader.join();
    ::close (fds[0]);
    ::close (fds[1]);
}
} // namespace

// Other threads do much of the work, so rates use wall-clock time, not this thread's CPU time.
BENCHMARK (BM_LinkFrames)->UseRealTime();
BENCHMARK (BM_BareSocketpair)->UseRealTime();

BENCHMARK_MAIN();
