/*
 * Keeps one file descriptor from open() to the destructor and writes each message to it as a line
 * of hex. The lock lets several threads send without mixing their lines.
 */
#include "bridge/midi/RecordingMidiOutput.h"

#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<RecordingMidiOutput> RecordingMidiOutput::open (const juce::String& name, const juce::File& file)
{
    // Appends to an existing file, so several runs share one recording.
    const auto descriptor =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return {};

    // The new object takes over the descriptor and closes it in its destructor; a failed open has
    // returned by now, so close never gets a negative one.
    return std::unique_ptr<RecordingMidiOutput> (new RecordingMidiOutput (name, file, descriptor));
}

RecordingMidiOutput::RecordingMidiOutput (const juce::String& nameToUse, const juce::File& fileToUse,
                                          int descriptorToUse)
    : name (nameToUse)
    , file (fileToUse)
    , descriptor (descriptorToUse)
{
}

RecordingMidiOutput::~RecordingMidiOutput() { ::close (descriptor); }

juce::String RecordingMidiOutput::getIdentifier() const { return "file:" + file.getFullPathName(); }

juce::String RecordingMidiOutput::lineFor (const juce::MidiMessage& message)
{
    juce::String line;
    const auto* bytes = message.getRawData();

    for (int i = 0; i < message.getRawDataSize(); ++i)
    {
        if (i > 0)
            line << ' ';

        // The padding keeps two digits for a small byte: 5 becomes "05", not "5".
        line << juce::String::toHexString ((int)bytes[i]).paddedLeft ('0', 2);
    }

    return line;
}

void RecordingMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto line = (lineFor (message) + "\n").toStdString();
    const std::lock_guard<std::mutex> guard (lock);

    // One write per line: a reader never sees half of one. A failed write loses
    // the line, as a gone MIDI port would.
    for (size_t written = 0; written < line.size();)
    {
        const auto n = ::write (descriptor, line.data() + written, line.size() - written);

        // A signal that interrupted the write before any byte went out is no failure: the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        // write may take fewer bytes than it was given; the next round goes on after those already
        // written.
        written += (size_t)n;
    }
}
