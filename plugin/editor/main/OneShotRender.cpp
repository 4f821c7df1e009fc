/*
 * Renders one note offline into a new WAV file while the audio callback stands still.
 * renderLastNote clamps the note, asks the callback to stop and waits for its confirmation, then
 * creates the file in a per-user folder and feeds the processor a note-on, the held blocks, a
 * note-off and the tail. The processor must not be rendered from two threads at once, so the order
 * of handshake, render and resume matters. Any failure yields no file.
 */
#include "plugin/editor/main/OneShotRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klom::one_shot
{
namespace
{
    /** Polls every 10 ms until the condition holds; false when the limit passed first. */
    template <typename Condition>
    bool waitUntil (Condition condition)
    {
        // The condition is tested before the limit, so one that already holds costs no sleep.
        for (int waited = 0; !condition(); waited += 10)
        {
            if (waited >= handshakeLimitMs)
                return false;

            juce::Thread::sleep (10);
        }

        return true;
    }

    /** Lets the audio callback run again however the render ends. */
    struct ResumesAudio
    {
        Source& source;

        ~ResumesAudio()
        {
            // Runs on every way out of renderLastNote, including a stop that timed out, and waits
            // up to the limit for the callback's confirmation.
            source.requestedRunning().store (true);
            waitUntil ([this] { return source.confirmedRunning().load(); });
        }
    };

    double rmsOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        double sum = 0.0;
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double)samples[i] * (double)samples[i];

        return std::sqrt (sum / buffer.getNumSamples());
    }

    bool isQuiet (const juce::AudioBuffer<float>& buffer)
    {
        // Both of the first two channels must fall below the threshold; a sound panned hard to one
        // side still counts as heard.
        if (rmsOf (buffer, 0) >= silenceRms)
            return false;

        return buffer.getNumChannels() < 2 || rmsOf (buffer, 1) < silenceRms;
    }

    bool renderInto (Source& source, const Note& note, juce::AudioFormatWriter& writer)
    {
        // Never shorter than a tail block, so the buffer only has to shrink for the tail.
        const int blockLength = juce::jmax (tailBlockSamples, source.preparedBlockSize());
        juce::AudioBuffer<float> buffer (2, blockLength);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage (0x90, note.note, note.velocity), 0);

        // The hold is rounded up to whole blocks: with blocks of 512, a hold of 1000 samples
        // writes 1024. With a hold of 0 the loop is skipped and the note-on stays in the MIDI
        // buffer, ahead of the note-off added below.
        for (int held = 0; held < note.holdSamples; held += blockLength)
        {
            source.renderOffline (buffer, midi);

            if (!writer.writeFromAudioSampleBuffer (buffer, 0, blockLength))
                return false;

            buffer.clear();
            midi.clear();
        }

        buffer.setSize (2, tailBlockSamples, false, false, true);
        buffer.clear();
        midi.addEvent (juce::MidiMessage (0x80, note.note, 0), 0);

        for (int tail = 0;;)
        {
            source.renderOffline (buffer, midi);

            if (!writer.writeFromAudioSampleBuffer (buffer, 0, tailBlockSamples))
                return false;

            tail += tailBlockSamples;

            // The block is already written when this is tested, so the tail has at least one
            // block. The channel count is checked before isQuiet, which reads channel 0.
            if (tail >= longestTailSamples || buffer.hasBeenCleared() || buffer.getNumChannels() == 0 ||
                isQuiet (buffer))
                return true;

            // Emptying the MIDI buffer keeps the note-off from being sent again with each block.
            buffer.clear();
            midi.clear();
        }
    }
} // namespace

juce::File privateFolderIn (const juce::File& temporaryFolder)
{
    const auto folder = temporaryFolder.getChildFile ("klom-one-shot-" + juce::String ((int)::getuid()));
    const auto path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};

    // Whatever was there first must be this user's own folder, closed to others:
    // in a temporary folder shared by every user anyone could have made it.
    struct stat info;

    // lstat looks at the entry itself, so a symbolic link fails the directory test. The mask
    // rejects any right for group or others: mode 0755 leaves 055, mode 0700 leaves 0.
    if (::lstat (path.c_str(), &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};

    return folder;
}

juce::File createExportFile (const juce::File& folder)
{
    for (int number = 1; number < 10000; ++number)
    {
        const auto name = number == 1 ? juce::String ("klom-one-shot-export.wav")
                                      : "klom-one-shot-export(" + juce::String (number) + ").wav";
        const auto file = folder.getChildFile (name);
        // O_EXCL makes the test for a free name and the creation one step, so an existing export
        // is never overwritten. A taken name moves on to the next number; any other error ends the
        // search.
        const int fd =
            ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }

        if (errno != EEXIST)
            return {};
    }

    return {};
}

std::optional<juce::File> renderLastNote (Source& source, const juce::File& temporaryFolder)
{
    const auto last = source.lastNote();

    if (!last.has_value())
        return std::nullopt;

    // Brings the values into MIDI range: note 130 wraps to 2, velocity 200 becomes 127 and a
    // negative hold becomes 0.
    const Note note{last->note & 0x7F, juce::jlimit (0, 127, last->velocity), juce::jmax (0, last->holdSamples)};

    source.requestedRunning().store (false);
    // Must exist before the wait below, so that the early returns restart the audio too.
    const ResumesAudio resume{source};

    if (!waitUntil ([&source] { return !source.confirmedRunning().load(); }))
        return std::nullopt;

    const auto folder = privateFolderIn (temporaryFolder);

    if (folder == juce::File())
        return std::nullopt;

    const auto file = createExportFile (folder);

    if (file == juce::File())
        return std::nullopt;

    bool written = false;

    try
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

        if (!stream->failedToOpen())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.get(), source.sampleRate(), 2, 24, {}, 0));

            if (writer != nullptr)
            {
                // The writer now owns the stream and will delete it, so the pointer lets go. Had
                // no writer been made, the pointer would still free the stream.
                stream.release();
                written = renderInto (source, note, *writer);
            }
        }
    }
    catch (...)
    {
        written = false;
    }

    // The writer and stream are gone by now, so the file is closed before it is deleted or handed
    // on.
    if (!written)
    {
        file.deleteFile();
        return std::nullopt;
    }

    return file;
}
} // namespace klom::one_shot
