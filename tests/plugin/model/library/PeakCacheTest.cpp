/*
 * Writes small WAV files to a temporary folder and checks the peaks computed from them, the
 * sharing and lifetime of the cache, and the drawing of waveforms within a time budget. Peaks come
 * from worker threads, so tests go through waitForPeaks() before they look at values or draw. The
 * counters for jobs, images and postponed draws show what the cache did behind those calls.
 */
#include "plugin/model/library/PeakCache.h"

#include "tests/TestSupport.h"
#include "tests/ThreadNames.h"

#include <gtest/gtest.h>

using klom::PeakCache;

namespace
{
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
{
    juce::WavAudioFormat wav;
    // The writer takes over the stream. Both go at the end of this function, which completes the
    // file before the caller opens it. At 32 bits JUCE writes float samples, so values come back
    // unrounded.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)buffer.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** A mono file whose frame f holds f / length: each peak is its range's last frame. */
juce::File writeRamp (const juce::File& file, int frames)
{
    juce::AudioBuffer<float> buffer (1, frames);
    for (int f = 0; f < frames; ++f)
        buffer.setSample (0, f, (float)((double)f / frames));
    return writeWav (file, buffer);
}

// Polls for up to 20 seconds. Null means not ready yet, while an unreadable file ends the wait
// with an empty list. Asking again for the same path does not add another job.
const PeakCache::Peaks* waitForPeaks (PeakCache& cache, const juce::String& path)
{
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (const auto* found = cache.peaksFor (path, nullptr))
            return found;
        juce::Thread::sleep (2);
    }
    return nullptr;
}

struct PeakFiles : ::testing::Test
{
    vq_test::TemporaryFolder temp{"peaks"};
};
} // namespace

TEST_F (PeakFiles, PeaksCoverTheirShareOfTheFrames)
{
    // One length below 256 frames, where each frame gets its own peak, and one far above it.
    for (const int frames : {100, 1000000})
    {
        SCOPED_TRACE (frames);
        const auto file = writeRamp (temp.folder.getChildFile ("ramp" + juce::String (frames) + ".wav"), frames);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        const auto peaks = PeakCache::computePeaks (*reader);
        const int n = std::min (frames, 256);
        ASSERT_EQ ((int)peaks.size(), n);

        std::set<juce::int64> widths;
        for (int k = 0; k < n; ++k)
        {
            // Integer division makes each range end where the next begins, so no frame is missed
            // or counted twice. With 1000000 frames, k = 0 covers 0 to 3905 and k = 3 covers 11718
            // to 15624. On a rising ramp the peak is the last frame's value, end - 1.
            const auto first = (juce::int64)frames * k / n;
            const auto end = (juce::int64)frames * (k + 1) / n;
            widths.insert (end - first);
            ASSERT_FLOAT_EQ (peaks[(size_t)k], (float)((double)(end - 1) / frames)) << k;
        }
        if (frames == 1000000)
        {
            // 1000000 / 256 is 3906.25, so most ranges hold 3906 frames and every fourth one 3907.
            EXPECT_EQ (widths, (std::set<juce::int64>{3906, 3907}));
        }
    }
}

TEST_F (PeakFiles, SharedCacheComputesMeasuresAndStartsAnew)
{
    auto cache = PeakCache::instance();
    EXPECT_EQ (PeakCache::instance(), cache);

    juce::AudioBuffer<float> stereo (2, 5000);
    stereo.clear();
    // The left channel stays silent, so a peak of 1 can come only from the right one. Each peak
    // covers 19 or 20 frames.
    for (int f = 0; f < 5000; ++f)
        stereo.setSample (1, f, f % 2 == 0 ? 1.0f : -1.0f);
    const auto stereoFile = writeWav (temp.folder.getChildFile ("stereo.wav"), stereo);
    const auto text = temp.folder.getChildFile ("text.wav");
    text.replaceWithText ("no sound here");

    const auto* loud = waitForPeaks (*cache, stereoFile.getFullPathName());
    ASSERT_NE (loud, nullptr);
    ASSERT_EQ (loud->size(), 256u);
    for (float p : *loud)
        EXPECT_EQ (p, 1.0f);

    // A missing file and one that is not audio both finish with an empty list, so a caller can
    // tell "nothing to show" from "still working".
    for (const auto& path : {temp.folder.getChildFile ("missing.wav").getFullPathName(), text.getFullPathName()})
    {
        const auto* none = waitForPeaks (*cache, path);
        ASSERT_NE (none, nullptr) << path;
        EXPECT_TRUE (none->empty());
    }
    // One job each for the stereo, missing and text files, however often the waits above asked.
    EXPECT_EQ (cache->jobsAdded(), 3); // never requested twice

    // A background request followed by a visible one is one job (promotion or done).
    const auto later = writeRamp (temp.folder.getChildFile ("later.wav"), 2000);
    cache->prefetch (later.getFullPathName());
    cache->prefetch (later.getFullPathName());
    cache->request (later.getFullPathName(), true);
    ASSERT_NE (waitForPeaks (*cache, later.getFullPathName()), nullptr);
    EXPECT_EQ (cache->jobsAdded(), 4);

    // Its two workers carry its name, and go with it. Each names itself once it
    // runs, which may be after the jobs above were done by the other.
    EXPECT_TRUE (vq_test::pumpUntil ([] { return vq_test::countThreadsNamed ("klom peaks") == 2; }))
        << vq_test::countThreadsNamed ("klom peaks");

    // The last handle gone: the next cache is new and empty.
    std::weak_ptr<PeakCache> old = cache;
    // Drops the last owner, so peak pointers such as loud must not be used from here on. The
    // thread count is read without waiting: the workers have to be finished when the destructor
    // returns.
    cache.reset();
    EXPECT_TRUE (old.expired());
    EXPECT_EQ (vq_test::countThreadsNamed ("klom peaks"), 0);
    auto fresh = PeakCache::instance();
    EXPECT_EQ (fresh->jobsAdded(), 0);
    EXPECT_NE (waitForPeaks (*fresh, stereoFile.getFullPathName()), nullptr);
}

TEST_F (PeakFiles, DrawsMirroredBarsAndKeysImages)
{
    // A cache of its own instead of the shared one, so its counts start at zero.
    PeakCache cache;
    juce::AudioBuffer<float> half (1, 1000);
    for (int f = 0; f < 1000; ++f)
        half.setSample (0, f, f < 500 ? 0.5f : 0.0f);
    const auto file = writeWav (temp.folder.getChildFile ("half.wav"), half);
    // The peaks have to be there before the single draw below, which does not wait for them.
    ASSERT_NE (waitForPeaks (cache, file.getFullPathName()), nullptr);

    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        cache.drawWaveform (g, {0, 0, 40, 20}, file, juce::Colours::red, nullptr);
    }
    // Left half: a bar of 2 * 0.5 * 10 = 10 pixels around row 10; right half: one pixel.
    EXPECT_GT (image.getPixelAt (5, 6).getAlpha(), 200);
    // The bar covers rows 5 to 14, so rows 6 and 14 are filled and row 3 is clear. Column 5 lies
    // in the loud half, column 30 in the silent one.
    EXPECT_GT (image.getPixelAt (5, 14).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (5, 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, 6).getAlpha(), 0);
    // The thin line may fall on either middle row or be spread over both, so their alphas are
    // added.
    EXPECT_GT (image.getPixelAt (30, 9).getAlpha() + image.getPixelAt (30, 10).getAlpha(), 200);
    EXPECT_EQ (cache.imageCount(), 1);

    // The colour is written in hex without a leading zero: 0x0a0b0c0d ends the key as a0b0c0d.
    EXPECT_EQ (PeakCache::imageKey ("/a.wav", 80, 40, juce::Colour (0x0a0b0c0d)), "/a.wav|80x40|a0b0c0d");
    EXPECT_NE (PeakCache::imageKey ("/a.wav", 80, 40, juce::Colours::red),
               PeakCache::imageKey ("/a.wav", 80, 40, juce::Colours::blue));

    // Zero width: nothing drawn, nothing requested.
    juce::Graphics g (image);
    const auto other = temp.folder.getChildFile ("other.wav");
    cache.drawWaveform (g, {0, 0, 0, 20}, other, juce::Colours::red, nullptr);
    // Still the one job from half.wav: an empty area returns before the file is asked for.
    EXPECT_EQ (cache.jobsAdded(), 1);
}

TEST_F (PeakFiles, RenderingKeepsToItsBudgetPerWindow)
{
    PeakCache cache;
    double now = 1000.0;
    // The lambda advances now by reference, so time moves only when the cache reads the clock or
    // the test adds to it. This makes the budget countable.
    cache.setClock ([&] { return now += 1.0; }); // every reading one millisecond later

    juce::AudioBuffer<float> tone (1, 500);
    tone.clear();
    tone.setSample (0, 10, 0.8f);
    std::vector<juce::File> files;
    // All peaks are ready before the first draw, so a file left undrawn below was held back by the
    // budget and not by a missing peak.
    for (int i = 0; i < 8; ++i)
    {
        files.push_back (writeWav (temp.folder.getChildFile ("f" + juce::String (i) + ".wav"), tone));
        ASSERT_NE (waitForPeaks (cache, files.back().getFullPathName()), nullptr);
    }

    juce::Component view;
    int drawn = 0;
    for (const auto& file : files)
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);
        cache.drawWaveform (g, image.getBounds(), file, juce::Colours::white, &view);
        // Each image starts clear, and a drawn waveform crosses the middle row, so any alpha at
        // row 8 means it was rendered.
        drawn += image.getPixelAt (0, 8).getAlpha() > 0 ? 1 : 0;
    }
    // Each render costs 1 ms, each budget check 1 ms: renders until 4 ms are spent.
    EXPECT_EQ (drawn, 4);
    EXPECT_EQ (cache.imageCount(), 4);
    EXPECT_EQ (cache.deferredCount(), 4);

    // The next window renders again; cached images draw without cost.
    now += 20.0;
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (image);
    // The last file was among the four postponed ones, so drawing it now adds the fifth image.
    cache.drawWaveform (g, image.getBounds(), files.back(), juce::Colours::white, &view);
    EXPECT_EQ (cache.imageCount(), 5);

    // The tick repaints the postponed view and empties the list.
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    // The tick arrives through the message loop, which has to be run here for the list to empty.
    while (cache.deferredCount() > 0 && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (cache.deferredCount(), 0);
}
