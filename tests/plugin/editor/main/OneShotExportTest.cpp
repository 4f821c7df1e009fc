/*
 * Checks how the last played note becomes a WAV file that can be dragged out of the plug-in. Up to
 * the last test, os::renderLastNote is driven with a TestSource: it asks the audio callback to
 * pause, waits until the pause is confirmed, renders hold blocks and then tail blocks, and lets
 * the callback run again. The source records what it was asked to render, and the tests compare
 * that with the file read back. The file goes into a private folder below the one given, under a
 * name not yet taken. The last test runs the real processor and OneShotExporter instead.
 */
#include "plugin/editor/main/OneShotExporter.h"
#include "plugin/editor/main/OneShotRender.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <thread>

namespace
{
namespace os = klom::one_shot;

/** How the test instrument sounds once its note is released. */
enum class Release
{
    // The level starts at 0.5 and loses 1% per sample. -90 dBFS is about 0.0000316, so it is
    // passed after some 962 samples, in the fourth tail block of 256.
    decays,      // falls below -90 dBFS within a few blocks
    neverEnds,   // keeps ringing at full level
    silentAtOnce // writes nothing once the note has ended
};

/** A processor stand-in: a steady tone while the note is held, then the
    chosen release; an audio thread that honours the pause handshake. */
class TestSource : public os::Source
{
public:
    TestSource (std::optional<os::Note> noteToUse, int blockSizeToUse, Release releaseToUse, bool runsAudio = true)
        : note (noteToUse)
        , blockSize (blockSizeToUse)
        , release (releaseToUse)
    {
        // Started in the constructor's body, when the flags the thread reads have been built.
        // Without it nothing ever writes confirmed, which then stays true as for a host that runs
        // no audio.
        if (runsAudio)
            audioThread = std::thread (
                [this]
                {
                    // Each callback confirms what was asked, as the real one does after its fade.
                    while (!stopping)
                    {
                        // The copy goes both ways: a pause request turns confirmed false on the
                        // next pass, and a resume turns it true again.
                        confirmed = requested.load();
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }
                });
    }

    ~TestSource() override
    {
        // The flag must be set before the join, or the loop would never end. A thread still
        // joinable when its std::thread is destroyed terminates the program, and this one also
        // uses the members below.
        stopping = true;

        if (audioThread.joinable())
            audioThread.join();
    }

    std::optional<os::Note> lastNote() const override { return note; }
    double sampleRate() const override { return 48000.0; }
    int preparedBlockSize() const override { return blockSize; }
    std::atomic<bool>& requestedRunning() override { return requested; }
    std::atomic<bool>& confirmedRunning() override { return confirmed; }

    void renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Counts the blocks asked for while the callback had not confirmed its pause. On a correct
        // export this stays 0.
        rendersWhileRunning += confirmed.load() ? 1 : 0;
        // Noted before the early return below, so blocks that are left silent are counted too.
        blockLengths.push_back (buffer.getNumSamples());
        midiCounts.push_back (midi.getNumEvents());

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            sounding = message.isNoteOn() ? true : (message.isNoteOff() ? false : sounding);
            released = released || message.isNoteOff();
        }

        // The buffer is left as it was handed in, so a tail of one block relies on the caller
        // passing in a silent buffer.
        if (released && release == Release::silentAtOnce)
            return;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Neither the level nor the released flag is ever set back, so one source serves one
            // export. A test that exports twice needs two of them.
            if (released && release == Release::decays)
                level *= 0.99f;

            // The phase runs on from block to block, which keeps the tone continuous where blocks
            // meet: 0.05 radians per sample is about 382 Hz at 48 kHz.
            const auto value = level * std::sin ((float)(phase++) * 0.05f);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }
    }

    std::optional<os::Note> note;
    int blockSize;
    Release release;
    std::atomic<bool> requested{true}, confirmed{true}, stopping{false};
    std::thread audioThread;

    std::vector<int> blockLengths, midiCounts;
    int rendersWhileRunning = 0;
    bool sounding = false, released = false;
    float level = 0.5f;
    int phase = 0;
};

struct WavFacts
{
    int frames = 0, channels = 0, bits = 0;
    double rate = 0;
};

// A file that is not a readable WAV gives all zeros, so the caller's expectations fail instead of
// a null reader being used.
WavFacts readBack (const juce::File& file)
{
    // The reader takes over the released stream and deletes it. The true makes the format delete
    // it as well when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    return {(int)reader->lengthInSamples, (int)reader->numChannels, (int)reader->bitsPerSample, reader->sampleRate};
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

int count (const std::vector<int>& lengths, int length)
{
    return (int)std::count (lengths.begin(), lengths.end(), length);
}
} // namespace

// The hold is rendered in blocks of the prepared size but of no fewer than 256 samples, rounded up
// to whole blocks, and the tail in blocks of 256 until one is quiet or a limit is reached.
TEST (OneShotExport, HoldBlocksThenTailBlocksUntilSilence)
{
    struct Case
    {
        const char* name;
        int hold, blockSize;
        Release release;
        int holdBlocks, holdBlockLength;
        std::optional<int> tailBlocks; // none: a few, ending quiet
    };

    // 12000 / 512 = 23.4 gives 24 hold blocks, and 12000 / 256 = 46.9 gives 47 where the prepared
    // size is only 128. The endless sound stops at 938 tail blocks, which is 240128 samples, the
    // first whole block past five seconds at 48 kHz.
    const Case cases[] = {
        {"12000 samples at 512", 12000, 512, Release::decays, 24, 512, {}},
        {"a block size of 128", 12000, 128, Release::decays, 47, 256, {}},
        {"a sound that never decays", 1000, 512, Release::neverEnds, 2, 512, 938},
        {"silent once the note ends", 12000, 512, Release::silentAtOnce, 24, 512, 1},
        {"a hold of 0", 0, 512, Release::decays, 0, 512, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TemporaryFolder temp;
        TestSource source (os::Note{60 + 128, 200, c.hold}, c.blockSize, c.release);

        const auto file = os::renderLastNote (source, temp.folder);
        ASSERT_TRUE (file.has_value());

        // Blocks are told apart by length alone. When the hold blocks are 256 long too, as in the
        // case of 128, the expected 47 are taken off the count to leave the tail.
        const int tailBlocks = count (source.blockLengths, 256) - (c.holdBlockLength == 256 ? c.holdBlocks : 0);
        EXPECT_EQ (count (source.blockLengths, c.holdBlockLength) - (c.holdBlockLength == 256 ? tailBlocks : 0),
                   c.holdBlocks);

        if (c.tailBlocks.has_value())
            EXPECT_EQ (tailBlocks, *c.tailBlocks);
        else
            EXPECT_GT (tailBlocks, 1);

        EXPECT_EQ (source.rendersWhileRunning, 0) << "rendered only while the audio callback was paused";
        EXPECT_TRUE (source.requested.load()) << "the callback runs again afterwards";

        const auto facts = readBack (*file);
        // Every rendered block is written whole, the last quiet one included. The case that is
        // silent at once gives 24 * 512 + 256 = 12544 frames.
        EXPECT_EQ (facts.frames, c.holdBlocks * c.holdBlockLength + tailBlocks * 256);
        EXPECT_EQ (facts.channels, 2);
        EXPECT_EQ (facts.bits, 24);
        EXPECT_EQ (facts.rate, 48000.0);
        EXPECT_EQ (bytesOf (*file).toString().substring (0, 4), "RIFF");

        if (c.hold == 0)
        {
            // With no hold blocks there is no earlier block to carry the note-on, so both events
            // must share this one.
            EXPECT_EQ (source.midiCounts.front(), 2) << "note-on and note-off in the first tail block";
        }
    }
}

TEST (OneShotExport, TheNoteIsPlayedWithItsNumberAndClampedVelocity)
{
    vq_test::TemporaryFolder temp;

    struct Recorder : TestSource
    {
        using TestSource::TestSource;
        std::vector<juce::MidiMessage> seen;

        // Keeps a copy of each message in the order it arrives, then renders as usual. The source
        // falls silent at the note-off, so the export ends after one tail block.
        void renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            for (const auto metadata : midi)
                seen.push_back (metadata.getMessage());

            TestSource::renderOffline (buffer, midi);
        }
    } recorder (os::Note{60 + 128, 200, 10}, 512, Release::silentAtOnce);

    ASSERT_TRUE (os::renderLastNote (recorder, temp.folder).has_value());
    ASSERT_EQ (recorder.seen.size(), 2u);
    // 0x90 and 0x80 are a note-on and a note-off on channel 1. The number 188 wraps by 128 to 60,
    // while the velocity 200 is clamped to 127 and not wrapped to 72.
    EXPECT_EQ (recorder.seen[0].getRawData()[0], 0x90);
    EXPECT_EQ (recorder.seen[0].getNoteNumber(), 60);
    EXPECT_EQ (recorder.seen[0].getVelocity(), 127);
    EXPECT_EQ (recorder.seen[1].getRawData()[0], 0x80);
    EXPECT_EQ (recorder.seen[1].getVelocity(), 0);
}

TEST (OneShotExport, ASecondExportTakesTheNextNameAndAPlantedLinkIsNeverFollowed)
{
    vq_test::TemporaryFolder temp;
    const auto outside = temp / "outside.wav";
    outside.replaceWithText ("precious");

    const auto folder = os::privateFolderIn (temp.folder);
    ASSERT_NE (folder, juce::File());
    // The permissions must be exactly read, write and enter for the owner, with nothing for the
    // group or others.
    EXPECT_EQ (std::filesystem::status (folder.getFullPathName().toStdString()).permissions() &
                   std::filesystem::perms::all,
               std::filesystem::perms::owner_all);

    // The link takes the name a first export would use. Writing through it would replace the text
    // of the file outside, so the export has to count the name as taken and move on to (2).
    std::filesystem::create_symlink (outside.getFullPathName().toStdString(),
                                     folder.getChildFile ("klom-one-shot-export.wav").getFullPathName().toStdString());

    TestSource first (os::Note{60, 100, 100}, 512, Release::silentAtOnce);
    const auto firstFile = os::renderLastNote (first, temp.folder);
    ASSERT_TRUE (firstFile.has_value());
    EXPECT_EQ (firstFile->getFileName(), "klom-one-shot-export(2).wav");
    EXPECT_EQ (outside.loadFileAsString(), "precious");

    const auto firstBytes = bytesOf (*firstFile);
    TestSource second (os::Note{62, 100, 100}, 512, Release::silentAtOnce);
    const auto secondFile = os::renderLastNote (second, temp.folder);
    ASSERT_TRUE (secondFile.has_value());
    EXPECT_EQ (secondFile->getFileName(), "klom-one-shot-export(3).wav");
    EXPECT_EQ (bytesOf (*firstFile), firstBytes);
}

TEST (OneShotExport, AFolderThatIsNotThisUsersOwnIsRefused)
{
    vq_test::TemporaryFolder temp;
    const auto name = "klom-one-shot-" + juce::String ((int)::getuid());

    // A link planted at the folder's name.
    std::filesystem::create_symlink (temp.folder.getFullPathName().toStdString(),
                                     (temp / name.toRawUTF8()).getFullPathName().toStdString());
    // The link leads to a folder this user does own, so it is refused for being a link and not for
    // where it points.
    EXPECT_EQ (os::privateFolderIn (temp.folder), juce::File());

    // A folder others may enter.
    std::filesystem::remove ((temp / name.toRawUTF8()).getFullPathName().toStdString());
    (temp / name.toRawUTF8()).createDirectory();
    // The folder is real and owned by this user, so only the access given to others is left as a
    // reason to refuse it.
    std::filesystem::permissions ((temp / name.toRawUTF8()).getFullPathName().toStdString(),
                                  std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
    EXPECT_EQ (os::privateFolderIn (temp.folder), juce::File());

    TestSource source (os::Note{60, 100, 100}, 512, Release::silentAtOnce);
    EXPECT_FALSE (os::renderLastNote (source, temp.folder).has_value());
    // A refused folder must not leave the audio paused.
    EXPECT_TRUE (source.requested.load());
}

TEST (OneShotExport, NoLastNoteOrNoRunningAudioOffersNoFile)
{
    vq_test::TemporaryFolder temp;

    TestSource noNote (std::nullopt, 512, Release::decays);
    EXPECT_FALSE (os::renderLastNote (noNote, temp.folder).has_value());
    EXPECT_TRUE (noNote.blockLengths.empty());

    // The host runs no audio: the pause is never confirmed.
    TestSource stopped (os::Note{60, 100, 1000}, 512, Release::decays, false);
    EXPECT_FALSE (os::renderLastNote (stopped, temp.folder).has_value());
    EXPECT_TRUE (stopped.blockLengths.empty());
    EXPECT_TRUE (stopped.requested.load()) << "the callback is let run again";
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);
}

/** The plug-in as a host runs it: its own audio callback records the note and
    honours the pause, and the exporter offers the rendered file. */
TEST (OneShotExport, TheExporterOffersTheNoteTheProcessorsCallbackRecorded)
{
    klom_test::InstanceRoots roots;
    vq_test::TemporaryFolder temp;
    // The exporter is handed no folder, so the system's temporary folder is pointed at this test's
    // own before it is used.
    vq_test::ScopedEnvironment tmpdir ("TMPDIR", temp.folder.getFullPathName().toRawUTF8());

    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);

    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 512);

            while (!stopping)
            {
                juce::MidiBuffer midi;
                const int block = blocks.load();

                // The note starts on the first sample of a block and ends inside another, so its
                // length is not a whole number of blocks and the rounding up is put to use.
                if (block == 2)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8)90), 0);
                else if (block == 5)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 100);

                buffer.clear();
                processor->processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    // Past block 8 both events have been processed. The thread is kept running after that, because
    // the export needs a live callback to confirm the pause.
    const bool played = vq_test::pumpUntil ([&] { return blocks.load() > 8; });

    OneShotExporter exporter (*processor);
    juce::StringArray files;
    bool canMove = false;
    const juce::DragAndDropTarget::SourceDetails details ("one-shot export", &exporter, {});
    EXPECT_TRUE (exporter.shouldDropFilesWhenDraggedExternally (details, files, canMove));

    stopping = true;
    audio.join();
    processor->releaseResources();
    // Checked only after the join: an ASSERT returns from the test at once, and leaving with the
    // thread still joinable would terminate the program.
    ASSERT_TRUE (played);

    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (canMove);
    const juce::File file (files[0]);
    EXPECT_EQ (file.getFileName(), "klom-one-shot-export.wav");
    EXPECT_TRUE (file.isAChildOf (temp.folder));

    // Held for 3 blocks and 100 samples: ceil (1636 / 512) = 4 hold blocks,
    // then the silent instrument's one tail block.
    const auto facts = readBack (file);
    EXPECT_EQ (facts.frames, 4 * 512 + 256);
    EXPECT_EQ (facts.channels, 2);
    EXPECT_EQ (facts.bits, 24);
}
