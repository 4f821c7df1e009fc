/*
 * Writes short WAV files, shows them in a view and waits for a background worker to deliver their
 * peaks before testing flags, zoom or painting. Positions are fractions of the file from 0 to 1,
 * so limits given in seconds turn into different fractions for different lengths. The view is 512
 * wide with margins of 6, so a fraction f lies at x = 6 + 500 * f. The peak computation and the
 * worker's shutdown are tested without a view, and the last test plays a note through an engine to
 * move the markers.
 */
#include "plugin/editor/sound_editing/WaveformView.h"

#include "SoundEditingWorld.h"
#include "ui_toolkit/Mouse.h"

/* The waveform view on generated WAV files: the fine peaks, the flags and
   their limits, the menu, the zoom, the wheel and the drop filter. */

namespace sound_editing_test
{
namespace
{
    /** A parent that notes the wheel events its child passes on. */
    struct WheelCatcher : public juce::Component
    {
        // A component hands a wheel event it does not use to its parent, so this count shows which
        // events the view left alone.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    struct MenuEntry
    {
        juce::String text;
        bool enabled;
    };

    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        // Goes through the top level only, not into submenus.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            entries.push_back ({it.getItem().text, it.getItem().isEnabled});
        return entries;
    }
} // namespace

struct WaveformWorld : public SoundEditingWorld
{
    void SetUp() override
    {
        SoundEditingWorld::SetUp();
        parent.setSize (520, 200);
        view = std::make_unique<WaveformView> (*instance);
        // Painting and mouse tests work out their coordinates from this size.
        view->setBounds (0, 0, 512, 104);
        parent.addAndMakeVisible (*view);
    }

    void TearDown() override
    {
        view.reset();
        SoundEditingWorld::TearDown();
    }

    /** Shows a new WAV of that many frames and waits for its peaks. */
    void showWav (const juce::String& name, juce::int64 frames, double rate)
    {
        const auto file = samples().getChildFile (name);
        writeWav (file, frames, rate);
        sound.setProperty ("samplePath", file.getFullPathName(), nullptr);
        view->setSound (sound, "inst", 0);
        ASSERT_TRUE (vq_test::pumpUntil ([this] { return view->pendingKey.isEmpty() && !view->overview.empty(); }));
    }

    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                         std::optional<juce::Point<float>> down = std::nullopt, int clicks = 1)
    {
        return vq_test::mouseAt (*view, {x, y}, mods, down, clicks);
    }

    WheelCatcher parent;
    std::unique_ptr<WaveformView> view;
};

TEST (WaveformPeaks, PyramidAndOverviewSizes)
{
    const struct
    {
        juce::int64 frames;
        int samplesPerPeak;
        std::vector<size_t> levels;
        // Each level holds one peak for eight of the level below, rounded up: 441000 / 128 gives
        // 3446, then 431, 54 and 7. A file of 100 frames uses 8 per peak, giving 13 and then 2.
        // Its overview has 13 entries, as many as its finest level, while the long file's has
        // 2048.
        size_t overview;
    } cases[] = {{441000, 128, {3446, 431, 54, 7}, 2048}, {100, 8, {13, 2}, 13}, {5, 8, {1}, 1}};

    vq_test::TemporaryFolder temp;

    for (const auto& c : cases)
    {
        const auto file = temp.folder.getChildFile ("f" + juce::String (c.frames) + ".wav");
        writeWav (file, c.frames, 44100.0, 2);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);

        const auto result = klom::waveform::computePeaks (*reader);
        ASSERT_NE (result.fine, nullptr);
        EXPECT_EQ (result.fine->samplesPerPeak, c.samplesPerPeak) << c.frames;
        EXPECT_EQ (result.fine->length, c.frames);
        ASSERT_EQ (result.fine->levels.size(), c.levels.size()) << c.frames;

        for (size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_EQ (result.fine->levels[i].size(), c.levels[i]) << c.frames << " level " << i;

        EXPECT_EQ (result.overview.size(), c.overview) << c.frames;
        EXPECT_GT (*std::max_element (result.overview.begin(), result.overview.end()), 0.0f);

        // A callback that answers true stops the work, and the result then has no overview.
        const auto stopped = klom::waveform::computePeaks (*reader, [] { return true; });
        EXPECT_TRUE (stopped.overview.empty());
    }
}

namespace
{
    /** The moments of a read that takes longer than any time-out the framework's
        pool would grant before killing its thread. */
    struct SlowRead
    {
        // Both flags are written by the worker and read by the test, hence atomic.
        std::atomic<bool> began{false};
        std::atomic<bool> returned{false};
    };

    /** A long file whose first read is slow, as on a machine so busy that the
        worker is not scheduled for seconds. */
    struct SlowReader : public juce::AudioFormatReader
    {
        // The base class takes ownership of the stream.
        SlowReader (juce::InputStream* stream, SlowRead& readToReport)
            : juce::AudioFormatReader (stream, "slow")
            , read (readToReport)
        {
            sampleRate = 44100.0;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = 1;
            lengthInSamples = 1 << 22;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                          int numSamples) override
        {
            // exchange makes only the first read sleep; later ones return silence at once, so the
            // job ends soon after the delay.
            if (!read.began.exchange (true))
            {
                // Past the pool's two removal limits (4 and 5 s) and its half
                // second before the kill.
                juce::Thread::sleep (11000);
                // Set after the sleep, so it stays false if the thread is ended during it.
                read.returned = true;
            }

            // A channel the caller does not want is null and is skipped. Zeroed bytes are silence
            // in floating point as well.
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    juce::zeromem (destChannels[channel] + startOffsetInDestBuffer, sizeof (int) * (size_t)numSamples);

            return true;
        }

        SlowRead& read;
    };

    struct SlowFormat : public juce::AudioFormat
    {
        explicit SlowFormat (SlowRead& readToReport)
            : juce::AudioFormat ("slow", ".slow")
            , read (readToReport)
        {
        }

        juce::Array<int> getPossibleSampleRates() override { return {44100}; }
        juce::Array<int> getPossibleBitDepths() override { return {32}; }
        bool canDoStereo() override { return false; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
        {
            return new SlowReader (stream, read);
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        SlowRead& read;
    };
} // namespace

TEST (WaveformPeaks, TheLastOwnerWaitsForASlowJobAndNeverKillsTheWorker)
{
    vq_test::TemporaryFolder temp;
    // The extension selects SlowFormat. The content is not read, but the file must exist for a
    // stream to be opened on it.
    const auto file = temp.folder.getChildFile ("long.slow");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Declared before the worker, whose format and readers refer to it, so that it is destroyed
    // after them.
    SlowRead read;
    auto worker = std::make_shared<klom::waveform::Formats>();
    // The format manager takes ownership of the new format.
    worker->formats().registerFormat (new SlowFormat (read), false);
    worker->request (file, klom::waveform::peakKey (file));
    // The job must already be inside its read. If it were still queued, the worker could drop it
    // and returned would stay false.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return read.began.load(); }));

    // A worker killed by force would never come back from the read.
    worker.reset();
    // Checked right after the reset: the flag can be set only if the destructor waited out the
    // whole read.
    EXPECT_TRUE (read.returned.load());
}

TEST_F (WaveformWorld, TenSecondsGiveTwentyMillisecondZoom)
{
    showWav ("ten.wav", 441000, 44100.0);
    EXPECT_NEAR (view->duration, 10.0, 1.0e-9);
    // Of ten seconds, 0.002 is 20 ms, the narrowest view; the smallest distance between the flags,
    // 0.0002, is 2 ms.
    EXPECT_NEAR (view->minSpan(), 0.002f, 1.0e-7f);
    EXPECT_NEAR (view->minGap(), 0.0002f, 1.0e-8f);
    EXPECT_EQ (view->overview.size(), 2048u);

    // Same path: the peaks and the zoom stay.
    view->applyMenuChoice (3, 0.5f);
    EXPECT_TRUE (view->isZoomed());
    // Setting the same sound again, as a refresh does, must not throw the user's zoom away.
    view->setSound (sound, "inst", 0);
    EXPECT_TRUE (view->isZoomed());

    // Many more zoom steps than needed, so the span ends at its lower limit instead of shrinking
    // further.
    for (int i = 0; i < 20; ++i)
        view->applyMenuChoice (3, 0.5f);

    EXPECT_NEAR (view->viewEnd - view->viewStart, 0.002f, 1.0e-6f);
}

TEST_F (WaveformWorld, FlagsKeepTheirLimits)
{
    showWav ("long.wav", 480000, 8000.0); // 60 s: 15 s is a quarter
    const auto gap = view->minGap();

    const struct
    {
        const char* what;
        float start, end; // stored before
        bool moveStart;   // else the end flag
        float to;
        float newStart, newEnd; // stored after
    } cases[] = {
        {"end beyond 15 s", 0.1f, 1.0f, false, 0.9f, 0.1f, 0.35f},
        {"end before the start", 0.5f, 0.6f, false, 0.2f, 0.5f, 0.5f + gap},
        {"start pushes the end", 0.1f, 0.2f, true, 0.5f, 0.5f, 0.6f},
        {"pushed end stops at 1", 0.1f, 0.3f, true, 0.9f, 0.9f, 1.0f},
        {"start at the file's end", 0.0f, 1.0f, true, 1.0f, 1.0f - gap, 1.0f},
        {"start back keeps the end", 0.5f, 0.6f, true, 0.3f, 0.3f, 0.55f},
    };

    for (const auto& c : cases)
    {
        sound.setProperty ("sampleStart", c.start, nullptr);
        // Despite its name, this property holds the end flag's position in the file, not a length.
        sound.setProperty ("sampleLengthRatio", c.end, nullptr);

        if (c.moveStart)
            view->setStart (c.to);
        else
            view->setEnd (c.to);

        EXPECT_NEAR ((double)sound["sampleStart"], c.newStart, 1.0e-5) << c.what;
        EXPECT_NEAR ((double)sound["sampleLengthRatio"], c.newEnd, 1.0e-5) << c.what;
    }

    sound.setProperty ("sampleStart", 0.2, nullptr);
    sound.setProperty ("sampleLengthRatio", 1.0, nullptr);
    // The stored end may lie too far away. What can be played still stops a quarter after the
    // start: 0.2 + 0.25.
    EXPECT_NEAR (view->playableEnd(), 0.45f, 1.0e-6f);
}

TEST_F (WaveformWorld, FlagDragIsOneUndoStep)
{
    showWav ("drag.wav", 44100, 44100.0);
    const auto w = (float)(view->getWidth() - 12);
    const auto startX = 6.0f;

    // The start flag is at x 6, and a press 2 beside it still takes hold of it.
    view->mouseDown (at (startX + 2.0f, 50.0f));
    view->mouseDrag (
        at (startX + w * 0.1f, 50.0f, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (8.0f, 50.0f)));
    view->mouseDrag (
        at (startX + w * 0.2f, 50.0f, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (8.0f, 50.0f)));
    view->mouseUp (at (startX + w * 0.2f, 50.0f));

    // x 106 is 0.2 of the width of 500. The tolerance of 0.01 equals 5 pixels, enough for the 2
    // between press and flag.
    EXPECT_NEAR ((double)sound["sampleStart"], 0.2, 0.01);
    // Two drag events, yet one step, so a single undo takes back the whole gesture.
    EXPECT_EQ (undo().getUndoDescriptions().size(), 1);
    undo().undo();
    // The property was not set before, so undo removes it instead of writing a default.
    EXPECT_FALSE (sound.hasProperty ("sampleStart"));
}

TEST_F (WaveformWorld, MenuEnablesWhatMakesSense)
{
    showWav ("menu.wav", 441000, 44100.0);
    sound.setProperty ("sampleStart", 0.5, nullptr);

    // 0.504 is 40 ms after the start flag in this ten-second file, too near for "End here", while
    // 0.506, 60 ms after it, is accepted. The menu asks for more distance than the 2 ms a dragged
    // flag must keep.
    auto entries = entriesOf (view->flagMenu (0.504f));
    ASSERT_EQ (entries.size(), 5u);
    const char* texts[] = {"Start here", "End here", "Zoom in", "Zoom out", "Fit to flags"};
    const bool enabled[] = {true, false, true, false, true};

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].text, texts[i]);
        EXPECT_EQ (entries[i].enabled, enabled[i]) << texts[i];
    }

    // Only 10 ms are left after 0.999, so the start cannot go there.
    EXPECT_FALSE (entriesOf (view->flagMenu (0.999f))[0].enabled);
    EXPECT_TRUE (entriesOf (view->flagMenu (0.506f))[1].enabled);

    view->applyMenuChoice (2, 0.7f);
    EXPECT_NEAR ((double)sound["sampleLengthRatio"], 0.7, 1.0e-6);
    view->applyMenuChoice (3, 0.7f);
    entries = entriesOf (view->flagMenu (0.7f));
    // "Show all" is added only while the view is zoomed.
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[5].text, "Show all");
    EXPECT_TRUE (entries[3].enabled);
}

TEST_F (WaveformWorld, ZoomByDoubleClickWheelAndStrip)
{
    showWav ("zoom.wav", 441000, 44100.0);
    sound.setProperty ("sampleStart", 0.4, nullptr);
    sound.setProperty ("sampleLengthRatio", 0.6, nullptr);

    view->mouseDoubleClick (at (100.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, std::nullopt, 2));
    // The double click fits the view to the flags with 0.012 to spare on each side: 0.4 - 0.012
    // and 0.6 + 0.012.
    EXPECT_NEAR (view->viewStart, 0.388f, 1.0e-5f);
    EXPECT_NEAR (view->viewEnd, 0.612f, 1.0e-5f);

    // Dragging the strip's right edge leaves the left edge where it is.
    const auto w = (float)(view->getWidth() - 12);
    // The strip takes up the lowest part of the view inside the margin; this is a point at height
    // 88.
    const auto stripY = 104.0f - 6.0f - 10.0f;
    // The strip shows the whole file even while the waveform is zoomed, so its edge is at 6 +
    // 0.612 * 500 = 312.
    const auto rightEdge = 6.0f + view->viewEnd * w;
    view->mouseDown (at (rightEdge, stripY));
    view->mouseDrag (
        at (6.0f + 0.8f * w, stripY, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (rightEdge, stripY)));
    view->mouseUp (at (6.0f + 0.8f * w, stripY));
    EXPECT_NEAR (view->viewStart, 0.388f, 1.0e-5f);
    EXPECT_NEAR (view->viewEnd, 0.8f, 1.0e-3f);

    // A wheel up zooms in around the mouse.
    const auto before = view->viewEnd - view->viewStart;
    view->mouseWheelMove (at (200.0f, 40.0f), vq_test::wheel (0.5f));
    EXPECT_LT (view->viewEnd - view->viewStart, before);
    // A wheel event that zoomed is used up and must not scroll the parent as well.
    EXPECT_EQ (parent.wheels, 0);

    view->mouseDoubleClick (at (100.0f, 40.0f, juce::ModifierKeys::leftButtonModifier, std::nullopt, 2));
    // A double click on a zoomed view goes back to the whole file.
    EXPECT_FALSE (view->isZoomed());
}

TEST_F (WaveformWorld, WheelPassesOnWhereItDoesNothing)
{
    // No sound is set yet, so there is nothing to zoom and the parent gets the event.
    view->mouseWheelMove (at (100.0f, 40.0f), vq_test::wheel (0.5f));
    EXPECT_EQ (parent.wheels, 1);

    showWav ("wheel.wav", 44100, 44100.0);
    // The view already shows the whole file, so zooming out further is left to the parent.
    view->mouseWheelMove (at (100.0f, 40.0f), vq_test::wheel (-0.5f));
    EXPECT_EQ (parent.wheels, 2);
    EXPECT_FALSE (view->isZoomed());
}

TEST_F (WaveformWorld, DropTakesTheFirstAudioFile)
{
    juce::StringArray dropped;
    view->onFileDropped = [&] (const juce::File& f) { dropped.add (f.getFileName()); };

    // One audio file among the others is enough, and the case of its extension does not matter.
    EXPECT_TRUE (view->isInterestedInFileDrag ({"/x/notes.txt", "/x/kick.WAV"}));
    EXPECT_FALSE (view->isInterestedInFileDrag ({"/x/song.m4a"}));

    view->fileDragEnter ({"/x/kick.WAV"}, 10, 10);
    EXPECT_TRUE (view->dragHover);
    // The text file is passed over, kick.WAV is reported and snare.wav after it is ignored. The
    // drop also has to end the hover state, since no separate exit event is sent here.
    view->filesDropped ({"/x/notes.txt", "/x/kick.WAV", "/x/snare.wav"}, 10, 10);
    EXPECT_FALSE (view->dragHover);
    // A drop without a file the view accepts reports nothing, so the list keeps its one entry.
    view->filesDropped ({"/x/song.m4a"}, 10, 10);
    EXPECT_EQ (dropped, juce::StringArray ("kick.WAV"));
}

TEST_F (WaveformWorld, PaintsEveryState)
{
    juce::Image image (juce::Image::ARGB, 512, 104, true);
    juce::Graphics g (image);
    // First without any sound, then with the overview, then zoomed in, each on the same image.
    view->paintEntireComponent (g, true);

    showWav ("paint.wav", 441000, 44100.0);
    view->colour = juce::Colours::orange;
    view->paintEntireComponent (g, true);
    view->applyMenuChoice (3, 0.5f);
    view->paintEntireComponent (g, true);

    // The zoomed view draws the waveform in its colour from the fine peaks.
    auto coloured = 0;
    for (int x = 6; x < 506; ++x)
        if (image.getPixelAt (x, 6 + (104 - 12 - 24) / 2).getRed() > 0xA0)
            ++coloured;
    EXPECT_GT (coloured, 100);
}
} // namespace sound_editing_test

namespace sound_editing_test
{
/* Markers from an engine that renders: a note of the shown sound puts the
   playhead after the start, and its start becomes the last start. */
TEST_F (WaveformWorld, MarkersFollowARenderingEngine)
{
    const auto file = samples().getChildFile ("voice.wav");
    writeWav (file, 48000, 48000.0);
    sound.setProperty ("samplePath", file.getFullPathName(), nullptr);

    vq_test::EngineSession session;
    auto& playing = installVoiceEngine (session, file);

    view->setSound (sound, "voices", 40);
    ASSERT_TRUE (vq_test::pumpUntil ([this] { return !view->overview.empty(); }));
    view->pollVoices();
    // -1 means that there is no marker to draw, as 0 is a real position.
    EXPECT_EQ (view->playhead, -1.0f);
    EXPECT_EQ (view->lastStart, -1.0f);

    playing.handleNoteOn (vq_test::noteOn (40));
    vq_test::renderBlocks (playing, 8, 512, nullptr);
    view->pollVoices();
    // Eight blocks played at or below the file's own rate.
    EXPECT_GT (view->playhead, 0.0f);
    // Eight blocks of 512 are 4096 frames, at most 0.0853 of the 48000 in the file.
    EXPECT_LE (view->playhead, 8.0f * 512.0f / 48000.0f + 1.0e-4f);
    EXPECT_EQ (view->lastStart, 0.0f);

    // Another note of the kit moves neither marker.
    const auto before = view->playhead;
    view->setSound (sound, "voices", 41);
    view->pollVoices();
    // The engine still holds the voice for note 40, but the view now shows note 41 and must not
    // pick it up.
    EXPECT_EQ (view->playhead, -1.0f);
    view->setSound (sound, "voices", 40);
    view->pollVoices();
    // Nothing was rendered in between, so returning to note 40 finds the voice at least as far on
    // as before.
    EXPECT_GE (view->playhead, before);

    // The instance belongs to the fixture and outlives the local session, so the engine set up
    // with that session is taken out here, under the lock that guards the engines.
    const std::scoped_lock hold (instance->enginesLock);
    instance->engines.erase ("voices");
}
} // namespace sound_editing_test
