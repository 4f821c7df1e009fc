#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace klom::one_shot
{
/** The last complete note the instrument played. */
struct Note
{
    int note = 0;
    int velocity = 0;
    int holdSamples = 0;
};

/** What the render needs of the processor: its last note, its rate and block
    size, the audio callback's pause handshake and one block of offline render. */
class Source
{
public:
    virtual ~Source() = default;

    virtual std::optional<Note> lastNote() const = 0;
    virtual double sampleRate() const = 0;
    virtual int preparedBlockSize() const = 0;
    /** Cleared to ask the audio callback to pause, set to let it run again. */
    virtual std::atomic<bool>& requestedRunning() = 0;
    /** Set by the audio callback while it renders. */
    virtual std::atomic<bool>& confirmedRunning() = 0;
    virtual void renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
};

inline constexpr int tailBlockSamples = 256;
inline constexpr int longestTailSamples = 240000;
/** -90 dBFS. */
inline constexpr double silenceRms = 3.1622778e-5;
/** How long either side of the pause handshake is waited for: the audio
    callback confirms only while the host runs audio. */
inline constexpr int handshakeLimitMs = 1000;

/** "klom-one-shot-export.wav" in a folder of this user's own below the
    temporary folder: the folder, made with mode 0700 when missing, or none
    when what is there is not a folder of this user's that only they can use. */
juce::File privateFolderIn (const juce::File& temporaryFolder);

/** Creates the first free file of "klom-one-shot-export.wav",
    "klom-one-shot-export(2).wav", ... in the folder, never through a link;
    none when no name can be created. */
juce::File createExportFile (const juce::File& folder);

/** Renders the last note with its whole decay into a new 24-bit stereo WAV
    file in a private folder below the temporary folder, with the audio
    callback paused meanwhile; the file, or none when there is no note or the
    render failed. Runs on the message thread. */
std::optional<juce::File> renderLastNote (Source& source, const juce::File& temporaryFolder);
} // namespace klom::one_shot
