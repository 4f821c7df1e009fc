/*
 * Turns sample files into waveform images in two stages: worker threads reduce a file to peaks,
 * then the message thread renders those into images. A paint that finds no peaks notes its
 * component in waiters and queues the path; runJob stores the result and triggers
 * handleAsyncUpdate, which repaints the component, and that paint finds the peaks. The mutex
 * guards the peaks, the pending set, the queues and the completed list. The waiters, images,
 * deferred components and budget values are used without it, so they belong to the message thread.
 */
#include "plugin/model/library/PeakCache.h"

#include "platform/AudioFormats.h"

#include <algorithm>
#include <cmath>

namespace klom
{
namespace
{
    constexpr int maxPeaks = 256;
    constexpr int readBlock = 65536;
    constexpr double windowMs = 16.0;
    constexpr double budgetMs = 4.0;
    constexpr size_t maxImages = 4000;

    void repaintEach (std::vector<juce::Component::SafePointer<juce::Component>>& components)
    {
        // A component is listed once for each path or paint that had to wait, but needs one
        // repaint. Components deleted meanwhile give a null pointer and are skipped.
        std::set<juce::Component*> seen;

        for (auto& weak : components)
            if (auto* c = weak.getComponent(); c != nullptr && seen.insert (c).second)
                c->repaint();
    }
} // namespace

PeakCache::Handle PeakCache::instance()
{
    // The lock makes simultaneous first callers share one cache; the weak pointer finds it without
    // keeping it alive.
    static juce::SpinLock instanceLock;
    static std::weak_ptr<PeakCache> shared;

    const juce::SpinLock::ScopedLockType scoped (instanceLock);

    if (auto live = shared.lock())
        return live;

    auto created = std::make_shared<PeakCache>();
    shared = created;
    return created;
}

PeakCache::PeakCache()
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
    , pool (std::make_unique<platform::WorkerThreads> ("klom peaks", 2))
{
    // Done before a job can be queued, because the workers read formats without a lock.
    platform::registerAudioFormats (formats);
}

PeakCache::~PeakCache()
{
    stopTimer();
    // Drops the queued jobs and joins both workers before the maps they use go away.
    pool.reset();
    // Must follow the join: a job that was still finishing could otherwise trigger the update
    // again after it was cancelled.
    cancelPendingUpdate();
}

void PeakCache::setClock (std::function<double()> newClock) { clock = std::move (newClock); }

int PeakCache::jobsAdded() const { return jobs.load(); }

juce::String PeakCache::imageKey (const juce::String& path, int width, int height, juce::Colour colour)
{
    return path + "|" + juce::String (width) + "x" + juce::String (height) + "|" +
           juce::String::toHexString ((int)colour.getARGB());
}

PeakCache::Peaks PeakCache::computePeaks (juce::AudioFormatReader& reader)
{
    const auto length = reader.lengthInSamples;

    if (length <= 0)
        return {};

    // A file of 100 frames gets 100 values, so no value is left without a frame.
    const int n = (int)std::min<juce::int64> (length, maxPeaks);
    Peaks result ((size_t)n, 0.0f);
    const int channels = std::max (1, (int)reader.numChannels);
    juce::AudioBuffer<float> buffer (channels, readBlock);

    for (juce::int64 start = 0; start < length; start += readBlock)
    {
        const int count = (int)std::min<juce::int64> (readBlock, length - start);
        // The read fills every frame of the run (zeros past a short file's end).
        reader.read (&buffer, 0, count, start, true, true);

        int offset = 0;

        while (offset < count)
        {
            const auto f = start + offset;
            auto k = (int)((juce::int64)n * f / length);

            // n * f / length can round down into the previous value's share:
            // frame f belongs to the value whose range holds it.
            while (k + 1 < n && length * (k + 1) / n <= f)
                ++k;

            // With 1000 frames and 256 values, frame 3 first gives k = 0, whose range ends at 3,
            // so k moves to 1, whose range ends at 7: a run of frames 3 to 6. The lower limit of 1
            // keeps the loop advancing; the upper one stops at the block's end.
            const auto end = length * (k + 1) / n;
            const int run = (int)std::clamp<juce::int64> (end - f, 1, count - offset);

            for (int c = 0; c < channels; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c, offset), run);
                const float magnitude = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
                // Taking the maximum with the stored value joins the channels, and also the two
                // parts of a range that a block boundary cuts.
                result[(size_t)k] = std::max (result[(size_t)k], magnitude);
            }

            offset += run;
        }
    }

    return result;
}

void PeakCache::prefetch (const juce::String& path)
{
    {
        // The lock is released before request, which takes the same non-recursive mutex and
        // repeats this test.
        const std::lock_guard scoped (lock);

        if (peaks.count (path) != 0)
            return;
    }

    request (path, false);
}

// A path stays in pending from its queueing until its peaks are stored, which limits it to one job
// at a time.
void PeakCache::request (const juce::String& path, bool urgent)
{
    std::unique_lock scoped (lock);

    if (peaks.count (path) != 0)
        return;

    if (urgent)
    {
        if (std::find (urgentQueue.begin(), urgentQueue.end(), path) != urgentQueue.end())
            return;

        if (const auto queued = std::find (backgroundQueue.begin(), backgroundQueue.end(), path);
            queued != backgroundQueue.end())
        {
            // Promotion: its job is already in the pool.
            backgroundQueue.erase (queued);
            urgentQueue.push_back (path);
            return;
        }

        // The insertion fails when a worker has already taken the path off its queue; its result
        // is on the way and nothing is left to hasten.
        if (pending.insert (path).second)
        {
            // The job may start at once, but it waits for the lock held here and so finds the path
            // in the queue.
            addJob();
            urgentQueue.push_back (path);
        }

        return;
    }

    if (!pending.insert (path).second)
        return;

    backgroundQueue.push_back (path);
    scoped.unlock();
    addJob();
}

void PeakCache::addJob()
{
    ++jobs;
    // The job carries no path. It takes the front of a queue when it runs, which lets an urgent
    // path overtake background ones queued earlier.
    pool->addJob ([this] { runJob(); });
}

void PeakCache::runJob()
{
    juce::String path;
    {
        const std::lock_guard scoped (lock);
        auto& queue = !urgentQueue.empty() ? urgentQueue : backgroundQueue;

        if (queue.empty())
            return;

        path = queue.front();
        queue.pop_front();
    }

    // Decoding runs without the lock, so painting does not wait for it. A relative path or a file
    // without a reader keeps this empty result, which is stored like any other and not tried
    // again.
    Peaks result;
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file != juce::File())
        if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader != nullptr)
            result = computePeaks (*reader);

    {
        const std::lock_guard scoped (lock);
        // Storing and leaving pending happen under one lock, so a request sees the path in at
        // least one of them and adds no second job.
        peaks.emplace (path, std::move (result));
        pending.erase (path);
        completed.push_back (path);
    }

    // Several triggers may merge into one callback, which is why completed is a list.
    triggerAsyncUpdate();
}

void PeakCache::handleAsyncUpdate()
{
    std::vector<juce::String> done;
    {
        const std::lock_guard scoped (lock);
        done.swap (completed);
    }

    std::vector<WeakComponent> toRepaint;

    for (const auto& path : done)
        if (const auto entry = waiters.find (path); entry != waiters.end())
        {
            toRepaint.insert (toRepaint.end(), entry->second.begin(), entry->second.end());
            waiters.erase (entry);
        }

    repaintEach (toRepaint);
}

void PeakCache::timerCallback()
{
    // Makes the timer fire once per start; a paint that runs out of budget again starts it anew.
    stopTimer();
    std::vector<WeakComponent> listed;
    listed.swap (deferred);
    repaintEach (listed);
}

const PeakCache::Peaks* PeakCache::peaksFor (const juce::String& path, juce::Component* component)
{
    {
        const std::lock_guard scoped (lock);

        // The pointer outlives the lock because unordered_map does not move its elements when it
        // grows, and no entry is erased.
        if (const auto found = peaks.find (path); found != peaks.end())
            return &found->second;
    }

    // A worker may store the peaks between the look-up above and this line. The repaint still
    // comes, since waiters are collected on this same thread, after the current paint.
    if (component != nullptr)
        waiters[path].emplace_back (component);

    request (path, true);
    return nullptr;
}

void PeakCache::drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const juce::File& file, juce::Colour colour,
                              juce::Component* component)
{
    const auto path = file.getFullPathName();

    if (area.getWidth() <= 0 || area.getHeight() <= 0 || path.isEmpty())
        return;

    const auto* found = peaksFor (path, component);

    if (found == nullptr || found->empty())
        return;

    const auto& list = *found;
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Sizes are in physical pixels for sharpness: an area 100 wide at scale 1.5 gets an image 150
    // wide.
    const int physicalW = juce::roundToInt (scale * (float)area.getWidth());
    const int physicalH = juce::roundToInt (scale * (float)area.getHeight());
    const auto key = imageKey (path, physicalW, physicalH, colour);

    auto cached = images.find (key);

    if (cached == images.end())
    {
        const double now = clock();

        // The budget is tested before an image is rendered, not during it: with 3.9 ms spent one
        // more is still made, and only the next is postponed.
        if (now - windowStart > windowMs)
        {
            windowStart = now;
            timeSpent = 0.0;
        }
        else if (timeSpent >= budgetMs)
        {
            if (component != nullptr)
                deferred.emplace_back (component);

            if (!isTimerRunning())
                startTimer ((int)windowMs);

            return;
        }

        // Clearing is harmless to this call: cached is the end iterator here and is set again
        // after the insertion.
        if (images.size() > maxImages)
            images.clear();

        juce::Image image (juce::Image::ARGB, std::max (1, physicalW), std::max (1, physicalH), true);
        {
            juce::Graphics ig (image);
            ig.setColour (colour);
            const int w = image.getWidth();
            const int h = image.getHeight();
            const int n = (int)list.size();
            const float centre = (float)(h / 2);

            for (int i = 0; i < w; ++i)
            {
                // Columns pick values by proportion: 64 columns over 256 values take every fourth
                // one, while a wider image repeats values.
                const int k = (int)((juce::int64)i * n / w);
                // The minimum of half a pixel each way leaves a line one pixel high where the
                // sample is silent.
                const float a = std::max (list[(size_t)k] * (float)h / 2.0f, 0.5f);
                ig.fillRect (juce::Rectangle<float> ((float)i, centre - a, 1.0f, 2.0f * a));
            }
        }

        cached = images.emplace (key, image).first;
        timeSpent += clock() - now;
    }

    if (g.isClipEmpty())
        return;

    const auto& image = cached->second;
    const juce::Graphics::ScopedSaveState saved (g);
    // The colour's own alpha is already in the image; the opacity of the caller's current colour
    // would fade it a second time.
    g.setOpacity (1.0f);
    // Scales by the image's real size, which takes back both the physical scale and its rounding,
    // so the area is filled exactly.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float)area.getWidth() / (float)image.getWidth(),
                                                                 (float)area.getHeight() / (float)image.getHeight())
                                       .translated ((float)area.getX(), (float)area.getY()));
}
} // namespace klom
