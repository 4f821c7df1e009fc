/*
 * Reduces an audio file to peak values for drawing, at several resolutions, on a background
 * thread. A view takes the process-wide Formats from shared() and calls request(), which queues
 * the file and wakes the worker. The worker then runs computeNext(), which opens the file, passes
 * the reader to computePeaks() and stores the result under its key, where find() picks it up by
 * polling. One mutex guards the queue, the pending keys and the results, and it is released while
 * a file is being read.
 */
#include "plugin/editor/sound_editing/WaveformPeaks.h"

#include "platform/AudioFormats.h"
#include "platform/JoinableThread.h"
#include "plugin/model/library/ThreadStopping.h"

#include <cmath>

namespace klom::waveform
{
namespace
{
    constexpr int overviewSize = 2048;
    constexpr int blocksPerChunk = 512;
    constexpr int mostChannels = 64;

    /** The largest magnitude of a block over every channel. */
    float blockPeak (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        auto peak = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto range =
                juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel, start), count);
            peak = std::max ({peak, -range.getStart(), range.getEnd()});
        }

        return peak;
    }
} // namespace

float Fine::peakBetween (double a, double b) const
{
    if (levels.empty())
        return 0.0f;

    // Climbs while an entry of the next level still fits twice into the range. With 8 samples per
    // peak and a range of 1000 samples, 64 is within 500 but 512 is not, so level 1 is read.
    size_t level = 0;
    auto perEntry = (double)samplesPerPeak;

    while (level + 1 < levels.size() && perEntry * 8.0 <= (b - a) / 2.0)
    {
        ++level;
        perEntry *= 8.0;
    }

    const auto& entries = levels[level];
    const auto size = (juce::int64)entries.size();
    const auto first = (juce::int64)std::floor (a / perEntry);
    // A range narrower than an entry still reads one entry. Positions outside the sample are cut
    // off here and at the loop's start, so a range past the end gives 0.
    const auto last = std::min (std::max ((juce::int64)std::ceil (b / perEntry), first + 1), size);
    auto peak = 0.0f;

    for (auto i = std::max<juce::int64> (first, 0); i < last; ++i)
        peak = std::max (peak, entries[(size_t)i]);

    return peak;
}

PeakResult computePeaks (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop)
{
    const auto length = reader.lengthInSamples;
    const auto channels = std::max (1, (int)reader.numChannels);

    if (length <= 0 || (int)reader.numChannels > mostChannels)
        return {};

    // The block size grows with the file so that level 0 has about 2048 entries, until the limit
    // of 128 lets it grow longer. A length of 100000 gives 48 samples per peak and 2084 entries,
    // the last covering 16 samples.
    const auto samplesPerPeak = (int)juce::jlimit<juce::int64> (8, 128, length / overviewSize);
    const auto levelZeroSize = (length + samplesPerPeak - 1) / samplesPerPeak;
    std::vector<float> levelZero ((size_t)levelZeroSize, 0.0f);

    // A whole number of blocks per chunk makes each position a multiple of samplesPerPeak, so no
    // block straddles two chunks.
    const auto chunk = samplesPerPeak * blocksPerChunk;
    juce::AudioBuffer<float> buffer (channels, chunk);

    for (juce::int64 position = 0; position < length; position += chunk)
    {
        if (shouldStop && shouldStop())
            return {};

        const auto count = (int)std::min<juce::int64> (chunk, length - position);
        reader.read (&buffer, 0, count, position, true, true);

        // A buffer flagged as cleared is silent, and its entries already hold 0.
        if (buffer.hasBeenCleared())
            continue;

        const auto firstEntry = (size_t)(position / samplesPerPeak);

        for (int start = 0, entry = 0; start < count; start += samplesPerPeak, ++entry)
            levelZero[firstEntry + (size_t)entry] = blockPeak (buffer, start, std::min (samplesPerPeak, count - start));
    }

    auto fine = std::make_shared<Fine>();
    fine->samplesPerPeak = samplesPerPeak;
    fine->length = length;
    fine->sampleRate = reader.sampleRate;
    fine->levels.push_back (std::move (levelZero));

    // Adds levels until one has fewer than 8 entries, for example 2084, 261, 33, 5. Sizes round up
    // so that a partial group at the end keeps its peak.
    while (fine->levels.back().size() >= 8)
    {
        const auto& below = fine->levels.back();
        std::vector<float> level ((below.size() + 7) / 8, 0.0f);

        for (size_t i = 0; i < below.size(); ++i)
            level[i / 8] = std::max (level[i / 8], below[i]);

        // This push may reallocate the outer vector and leave the reference below dangling, so
        // each pass takes it anew.
        fine->levels.push_back (std::move (level));
    }

    const auto& base = fine->levels.front();
    const auto n = (juce::int64)base.size();
    const auto m = std::min<juce::int64> (n, overviewSize);
    PeakResult result;
    result.overview.resize ((size_t)m, 0.0f);

    for (juce::int64 i = 0; i < m; ++i)
    {
        // Spreads n entries over m slots in 64-bit integers, without gaps. With 2084 entries in
        // 2048 slots, most slots take one entry, while slot 56 takes entries 56 and 57.
        const auto from = n * i / m;
        const auto to = std::min (std::max (n * (i + 1) / m, from + 1), n);
        auto peak = 0.0f;

        for (auto k = from; k < to; ++k)
            peak = std::max (peak, base[(size_t)k]);

        result.overview[(size_t)i] = peak;
    }

    result.fine = std::move (fine);
    return result;
}

juce::String peakKey (const juce::File& file)
{
    return file.getFullPathName() + "@" + juce::String (file.getLastModificationTime().toMilliseconds());
}

//==============================================================================
class Formats::Worker : public platform::JoinableThread
{
public:
    explicit Worker (Formats& ownerToServe)
        : platform::JoinableThread ("Waveform peaks")
        , owner (ownerToServe)
    {
    }

    // Stops the thread while this object and its owner still exist, because run() uses both.
    ~Worker() override { stopThreadWithoutForce (*this, stopTimeoutMs); }

    void run() override
    {
        while (!threadShouldExit())
            if (!owner.computeNext (*this))
                wait (-1);
    }

private:
    static constexpr int stopTimeoutMs = 4000;

    Formats& owner;
};

Formats::Formats()
{
    // The formats must be registered before the thread starts, since the worker opens readers
    // through this manager.
    platform::registerAudioFormats (formatManager);
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

// The worker goes first: its job in progress still uses the formats and the results.
Formats::~Formats() { worker.reset(); }

std::shared_ptr<Formats> Formats::shared()
{
    static juce::SpinLock guard;
    // A weak pointer, so that this static does not keep the worker alive after the last view lets
    // go.
    static std::weak_ptr<Formats> live;

    const juce::SpinLock::ScopedLockType hold (guard);
    auto worker = live.lock();

    if (worker == nullptr)
    {
        worker = std::make_shared<Formats>();
        live = worker;
    }

    return worker;
}

void Formats::request (const juce::File& file, const juce::String& key)
{
    {
        const std::scoped_lock hold (lock);

        // A key stays in pending from here until its result is stored, which covers both waiting
        // and running jobs.
        if (done.count (key) != 0 || !pending.insert (key).second)
            return;

        queue.push_back ({file, key});
    }

    worker->notify();
}

bool Formats::computeNext (Worker& thread)
{
    Request next;

    {
        const std::scoped_lock hold (lock);

        if (queue.empty())
            return false;

        next = std::move (queue.front());
        queue.pop_front();
    }

    PeakResult result;

    // If no reader can be made, the empty result is stored all the same, so the same key is not
    // tried again.
    if (std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (next.file)); reader != nullptr)
        result = computePeaks (*reader, [&thread] { return thread.threadShouldExit(); });

    // A job stopped by the worker's teardown leaves no result behind.
    if (thread.threadShouldExit())
        return true;

    const std::scoped_lock hold (lock);
    // Storing the result and dropping the pending key under one lock leaves no moment when
    // request() would find the key in neither and queue it twice.
    done[next.key] = std::move (result);
    pending.erase (next.key);
    return true;
}

bool Formats::find (const juce::String& key, PeakResult& result) const
{
    const std::scoped_lock hold (lock);
    const auto found = done.find (key);

    if (found == done.end())
        return false;

    // Copies the overview, but shares the pyramid through its pointer.
    result = found->second;
    return true;
}
} // namespace klom::waveform
