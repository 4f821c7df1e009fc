#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace klom::waveform
{
/** Fine peaks of one sample, a pyramid: level 0 holds the peak of each block
    of samplesPerPeak samples, each next level the maximum of 8 entries of the
    one below. Read-only once built, shared between views. */
struct Fine
{
    int samplesPerPeak = 8;
    juce::int64 length = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> levels;

    /** The peak of samples a..b, read from the coarsest level whose entries
        span at most half of that range. */
    float peakBetween (double a, double b) const;
};

/** What the peak job gives for one file: up to 2048 peaks over the whole
    file, and the fine pyramid; both empty for a file that could not be read. */
struct PeakResult
{
    std::vector<float> overview;
    std::shared_ptr<const Fine> fine;
};

/** Reads the reader's samples in chunks of samplesPerPeak × 512 frames into
    the pyramid and the overview. shouldStop is asked between chunks; when it
    says yes the result is empty. A reader claiming more than 64 channels is
    taken as unreadable. */
PeakResult computePeaks (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop = {});

/** The key of a sample's peaks: its full path, "@", its modification time in
    milliseconds; a changed file gets a new key. */
juce::String peakKey (const juce::File& file);

/** The process's reader of fine peaks: one worker thread shared by every
    waveform view, and the results it computed, kept for its whole life. The
    views hold it; the last one to go destroys it, and that asks the job in
    progress to stop and joins the thread however long it takes: the
    framework's pool would kill a thread it found slow to end, which can take
    the host down with it. */
class Formats
{
public:
    Formats();
    ~Formats();

    /** The live worker, made by the first caller. */
    static std::shared_ptr<Formats> shared();

    /** Queues the file unless its result is known or already being computed. */
    void request (const juce::File& file, const juce::String& key);

    /** Copies a known result; false while it is not computed yet. */
    bool find (const juce::String& key, PeakResult& result) const;

    juce::AudioFormatManager& formats() noexcept { return formatManager; }

private:
    class Worker;

    struct Request
    {
        juce::File file;
        juce::String key;
    };

    /** On the worker: computes the oldest queued request; false when none is queued. */
    bool computeNext (Worker& worker);

    juce::AudioFormatManager formatManager;
    mutable std::mutex lock;
    std::map<juce::String, PeakResult> done;
    std::set<juce::String> pending;
    std::deque<Request> queue;
    std::unique_ptr<Worker> worker;
};
} // namespace klom::waveform
