#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WorkerThreads.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace klom
{
/** Waveform peaks of sample files, shared by every view of the host process.

    Two worker threads compute at most 256 peaks per file, visible (urgent)
    requests before prefetched ones; the message thread renders them into
    cached images, spending at most 4 ms per 16 ms window on new images and
    postponing the rest. Views that painted before their peaks were ready are
    repainted when they arrive. Stored peaks are never replaced while the cache
    lives, so the pointers handed out stay valid for its whole life. */
class PeakCache : private juce::AsyncUpdater, private juce::Timer
{
public:
    using Handle = std::shared_ptr<PeakCache>;
    using Peaks = std::vector<float>;

    /** The process-wide cache; made anew after the last handle was let go. */
    static Handle instance();

    PeakCache();
    ~PeakCache() override;

    /** Draws the file's waveform into the area, or nothing yet (the component
        is repainted when it can be drawn). Message thread, inside a paint call. */
    void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const juce::File& file, juce::Colour colour,
                       juce::Component* component);

    /** The stored peaks (possibly empty), or nullptr after queueing the path
        urgently and noting the component for a repaint. Message thread. */
    const Peaks* peaksFor (const juce::String& path, juce::Component* component);

    /** Requests the path in the background unless its peaks are stored. */
    void prefetch (const juce::String& path);

    /** Queues the path; an urgent request promotes a background one. */
    void request (const juce::String& path, bool urgent);

    /** The peaks of one file: min(length, 256) values, value k the largest
        magnitude over all channels of its share of the frames. */
    static Peaks computePeaks (juce::AudioFormatReader& reader);

    /** The key of a rendered image: path|WxH|colour in lower-case hex. */
    static juce::String imageKey (const juce::String& path, int width, int height, juce::Colour colour);

    /** Replaces the millisecond clock of the render budget (tests step it). */
    void setClock (std::function<double()> clock);

    /** Pool jobs added so far: one per path that entered the pending set. */
    int jobsAdded() const;
    /** Components waiting for the next budget tick. Message thread. */
    int deferredCount() const { return (int)deferred.size(); }
    /** Rendered images held. Message thread. */
    int imageCount() const { return (int)images.size(); }

private:
    void addJob();
    void runJob();
    void handleAsyncUpdate() override;
    void timerCallback() override;

    using WeakComponent = juce::Component::SafePointer<juce::Component>;

    std::vector<WeakComponent> deferred;
    juce::AudioFormatManager formats;

    mutable std::mutex lock;
    // Hashed: a browser prefetches tens of thousands of long paths that share
    // their folders' prefix, which ordered look-ups would compare again and again.
    std::unordered_map<juce::String, Peaks> peaks;
    std::unordered_set<juce::String> pending;
    std::deque<juce::String> urgentQueue;
    std::deque<juce::String> backgroundQueue;
    std::vector<juce::String> completed;
    std::atomic<int> jobs{0};

    std::unordered_map<juce::String, std::vector<WeakComponent>> waiters;
    std::unordered_map<juce::String, juce::Image> images;
    double windowStart = -1.0e12;
    double timeSpent = 0.0;
    std::function<double()> clock;

    // Last, so that its threads are joined before the rest is destroyed.
    std::unique_ptr<platform::WorkerThreads> pool;

    JUCE_DECLARE_NON_COPYABLE (PeakCache)
};
} // namespace klom
