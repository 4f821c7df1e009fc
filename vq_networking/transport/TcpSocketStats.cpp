/*
 * Timings are folded into one set of relaxed atomic counters per operation, and those at or over
 * the stall threshold are also kept whole in a fixed ring. Durations come in as milliseconds, are
 * summed as whole microseconds and go back to milliseconds when read. A report takes a snapshot
 * first and passes it to the formatter, which adds the ring's stalls itself.
 */
#include "vq_networking/transport/TcpSocketStats.h"

namespace vq_networking
{

TcpSocketStats::TcpSocketStats()
    : since (juce::Time::getCurrentTime())
{
    // A stall is stored into this room, so recording never allocates.
    recent.resize ((size_t)stallCapacity);
}

// Rounds to the nearest microsecond: 0.0006 ms gives 1, 0.0004 ms gives 0. Zero, negative and NaN
// durations all fail the comparison and give 0, so none reaches the unsigned cast.
std::uint64_t TcpSocketStats::toMicros (double ms) { return ms > 0.0 ? (std::uint64_t) (ms * 1000.0 + 0.5) : 0; }

void TcpSocketStats::raiseMax (std::atomic<std::uint64_t>& max, std::uint64_t value)
{
    auto current = max.load (std::memory_order_relaxed);

    // A failed exchange reloads current, so the loop ends either when value is stored or when
    // another thread has already stored something at least as large. The maximum therefore never
    // goes down.
    while (value > current && !max.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

void TcpSocketStats::record (Operation operation, const Address& address, double ms, bool ok)
{
    const auto index = (size_t)operation;

    // Turns away loopPass (4) and anything above it. A negative value becomes huge in the unsigned
    // cast and is caught too, so the array index stays within 0 to 3.
    if (index >= (size_t)Operation::loopPass)
        return;

    const auto micros = toMicros (ms);
    auto& counter = counters[index];
    counter.count.fetch_add (1, std::memory_order_relaxed);
    counter.totalMicros.fetch_add (micros, std::memory_order_relaxed);

    if (!ok)
        counter.failed.fetch_add (1, std::memory_order_relaxed);

    raiseMax (counter.maxMicros, micros);

    // The threshold is inclusive: 100.0 ms is a stall, 99.9 ms is not. Shorter calls never touch
    // the mutex.
    if (ms >= stallThresholdMs)
    {
        // Counted before the lock is taken and never capped, so this total can run ahead of the
        // ring and goes on growing once the ring is full.
        stalls.fetch_add (1, std::memory_order_relaxed);

        const std::lock_guard<std::mutex> guard (lock);
        auto& slot = recent[(size_t)next];
        slot.time = juce::Time::getCurrentTime();
        slot.operation = operation;
        slot.address = address;
        slot.durationMs = ms;
        slot.ok = ok;

        if (size < stallCapacity)
            ++size;

        // next is the slot to write, so once size has reached 200 it also points at the oldest
        // stall, which the next one overwrites.
        next = (next + 1) % stallCapacity;
    }
}

// Slow passes raise only the maximum here; they enter neither the stall count nor the ring.
void TcpSocketStats::recordLoopPass (double ms)
{
    const auto micros = toMicros (ms);
    auto& counter = counters[(size_t)Operation::loopPass];
    counter.count.fetch_add (1, std::memory_order_relaxed);
    counter.totalMicros.fetch_add (micros, std::memory_order_relaxed);
    raiseMax (counter.maxMicros, micros);
}

TcpSocketStats::Duration TcpSocketStats::toDuration (const Counter& counter)
{
    Duration d;
    d.count = (std::int64_t)counter.count.load (std::memory_order_relaxed);
    d.failed = (std::int64_t)counter.failed.load (std::memory_order_relaxed);
    d.totalMs = (double)counter.totalMicros.load (std::memory_order_relaxed) / 1000.0;
    d.maxMs = (double)counter.maxMicros.load (std::memory_order_relaxed) / 1000.0;
    return d;
}

// Each counter is loaded on its own, so a recording under way may show in count but not yet in
// totalMs. The lock isn't needed, as the ring is not read.
TcpSocketStats::Snapshot TcpSocketStats::snapshot() const
{
    Snapshot s;
    s.connecting = toDuration (counters[(size_t)Operation::connecting]);
    s.writing = toDuration (counters[(size_t)Operation::writing]);
    s.reading = toDuration (counters[(size_t)Operation::reading]);
    s.queueLatency = toDuration (counters[(size_t)Operation::queueLatency]);
    s.loopPass = toDuration (counters[(size_t)Operation::loopPass]);
    s.stalls = (std::int64_t)stalls.load (std::memory_order_relaxed);
    s.since = since;
    return s;
}

std::vector<TcpSocketStats::Stall> TcpSocketStats::recentStalls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<Stall> result;
    result.reserve ((size_t)size);

    // The oldest entry lies size slots behind next; adding the capacity keeps the sum from going
    // negative. With next 5 and size 200, i = 0 gives slot 5 and i = 199 gives slot 4, the newest.
    for (int i = 0; i < size; ++i)
        result.push_back (recent[(size_t)((next - size + i + stallCapacity) % stallCapacity)]);

    return result;
}

juce::String TcpSocketStats::getLabel (Operation operation)
{
    switch (operation)
    {
    case Operation::connecting:
        return "connect";
    case Operation::writing:
        return "write";
    case Operation::reading:
        return "read";
    case Operation::queueLatency:
        return "queue latency";
    case Operation::loopPass:
        return "TCP loop pass";
    }

    // Reached only by a value outside the enum, which gets an empty label.
    return {};
}

namespace
{
    juce::String padLeft (const juce::String& text, int width, juce::juce_wchar pad = ' ')
    {
        return text.paddedLeft (pad, width);
    }

    juce::String padRight (const juce::String& text, int width) { return text.paddedRight (' ', width); }

    juce::String oneDecimal (double value) { return juce::String (value, 1); }

    juce::String formatRow (const juce::String& label, const TcpSocketStats::Duration& d, bool withFailed)
    {
        // Four calls totalling 10 ms average 2.5; a count of zero shows 0.0 instead of dividing by
        // zero.
        const auto average = d.count > 0 ? d.totalMs / (double)d.count : 0.0;
        auto row = padRight (label, 14) + padLeft (juce::String (d.count), 9) + padLeft (oneDecimal (average), 10) +
                   padLeft (oneDecimal (d.maxMs), 10);

        if (withFailed)
            row += padLeft (juce::String (d.failed), 8);

        return row;
    }
} // namespace

juce::String TcpSocketStats::formatSummary (const Snapshot& s) const
{
    juce::StringArray lines;
    lines.add ("TCP stats since " + s.since.toString (true, true, true, false));
    // The spacing matches the widths in formatRow (14, 9, 10, 10, 8), so change both together.
    lines.add (juce::String::repeatedString (" ", 14) + "    count    avg ms    max ms  failed");
    lines.add (formatRow (getLabel (Operation::connecting), s.connecting, true));
    lines.add (formatRow (getLabel (Operation::writing), s.writing, true));
    lines.add (formatRow (getLabel (Operation::reading), s.reading, true));
    lines.add (formatRow (getLabel (Operation::queueLatency), s.queueLatency, true));
    lines.add (formatRow (getLabel (Operation::loopPass), s.loopPass, false));
    lines.add ("stalls >= " + oneDecimal (stallThresholdMs) + " ms: " + juce::String (s.stalls));

    auto text = lines.joinIntoString ("\n") + "\n";
    // Read now, not from the snapshot, so the list can hold stalls newer than the totals above it.
    // It is a copy, so the lock is free while the text is built.
    const auto stallList = recentStalls();

    if (!stallList.empty())
    {
        text << "\n"
             << "recent stalls (oldest first):"
             << "\n";

        for (const auto& stall : stallList)
        {
            const auto label = stall.operation == Operation::loopPass ? juce::String() : getLabel (stall.operation);

            text << stall.time.formatted ("%H:%M:%S") << "."
                 << padLeft (juce::String (stall.time.getMilliseconds()), 3, '0') << " " << label << " "
                 << stall.address.toString() << " " << oneDecimal (stall.durationMs) << " ms"
                 << (stall.ok ? "" : " (failed)") << "\n";
        }
    }

    return text;
}

} // namespace vq_networking
