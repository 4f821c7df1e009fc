#include "bridge/midi/RecordingMidiOutput.h"

std::unique_ptr<RecordingMidiOutput> RecordingMidiOutput::open (const juce::String& name, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so several runs share one recording.
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return {};

    return std::unique_ptr<RecordingMidiOutput> (new RecordingMidiOutput (name, file, std::move (stream)));
}

RecordingMidiOutput::RecordingMidiOutput (const juce::String& nameToUse, const juce::File& fileToUse,
                                          std::unique_ptr<juce::FileOutputStream> streamToUse)
    : name (nameToUse)
    , file (fileToUse)
    , stream (std::move (streamToUse))
{
}

juce::String RecordingMidiOutput::getIdentifier() const { return "file:" + file.getFullPathName(); }

juce::String RecordingMidiOutput::lineFor (const juce::MidiMessage& message)
{
    juce::String line;
    const auto* bytes = message.getRawData();

    for (int i = 0; i < message.getRawDataSize(); ++i)
    {
        if (i > 0)
            line << ' ';

        line << juce::String::toHexString ((int)bytes[i]).paddedLeft ('0', 2);
    }

    return line;
}

void RecordingMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto line = lineFor (message) + "\n";
    const std::lock_guard<std::mutex> guard (lock);
    stream->writeText (line, false, false, nullptr);
    stream->flush();
}
