#pragma once

// The audio side of vq_peer_probe: --audio RATE:BLOCK plays the host's part,
// and --hop-trace times peer MIDI from its arrival to the engine.

#include "vq_touchfield/session/SystemicProcessor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vq_probe
{
/** Nanoseconds of the monotonic clock, which every process of the machine shares. */
inline std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** Calls the session's processBlock from a thread of its own, as a host's
    audio callback would. */
class ProbeAudio
{
public:
    /** Runs one block at a time until destroyed. `nextBlock` waits for the
        moment of the next block and returns false to stop; it is called on the
        audio thread, `beforeBlock` just before each block. */
    ProbeAudio (vq_touchfield::SystemicProcessor& sessionToUse, int blockSizeToUse,
                std::function<void (const std::atomic<bool>& stopping)> waitForNextBlockToUse,
                std::function<void()> beforeBlockToUse = {})
        : session (sessionToUse)
        , blockSize (blockSizeToUse)
        , waitForNextBlock (std::move (waitForNextBlockToUse))
        , beforeBlock (std::move (beforeBlockToUse))
    {
        thread = std::thread ([this] { run(); });
    }

    ~ProbeAudio()
    {
        stopping = true;
        thread.join();
    }

    /** --audio RATE:BLOCK: a block every BLOCK/RATE seconds. A thread that fell
        behind starts counting again rather than catching up in a burst. */
    static std::function<void (const std::atomic<bool>&)> every (double seconds)
    {
        const auto period =
            std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
        auto next = std::make_shared<std::chrono::steady_clock::time_point> (std::chrono::steady_clock::now());

        return [period, next] (const std::atomic<bool>&)
        {
            *next += period;
            const auto now = std::chrono::steady_clock::now();

            if (*next < now)
                *next = now;

            std::this_thread::sleep_until (*next);
        };
    }

private:
    void run()
    {
        juce::MidiBuffer midi;

        while (!stopping.load())
        {
            waitForNextBlock (stopping);

            if (stopping.load())
                break;

            if (beforeBlock)
                beforeBlock();

            midi.clear();
            session.processBlock (midi, blockSize, nullptr);
        }
    }

    vq_touchfield::SystemicProcessor& session;
    const int blockSize;
    std::function<void (const std::atomic<bool>&)> waitForNextBlock;
    std::function<void()> beforeBlock;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace vq_probe
