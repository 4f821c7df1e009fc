#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** Note numbers of rendered note-ons for the editor's glow: the audio thread
    writes, the message thread reads. 64 slots, at most 63 pending; a full
    FIFO drops new numbers until the reader catches up. */
class PlayedNoteFifo
{
public:
    bool push (int note) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = (write + 1) % size;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        buffer[(size_t)write] = (std::uint8_t)note;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    bool pop (int& note) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        note = buffer[(size_t)read];
        readIndex.store ((read + 1) % size, std::memory_order_release);
        return true;
    }

private:
    static constexpr int size = 64;
    std::atomic<int> readIndex{0}, writeIndex{0};
    std::array<std::uint8_t, size> buffer{};
};
