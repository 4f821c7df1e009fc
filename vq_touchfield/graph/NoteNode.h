#pragma once

#include "vq_touchfield/graph/MakeNoteScheduler.h"
#include "vq_touchfield/graph/PipelineNode.h"

#include <atomic>
#include <optional>
#include <utility>

namespace vq_touchfield
{
/** NOTE: plays the pad's own note events as the notes of the pipeline, with
    its note number, velocity and channel where they are set, and tells its
    SEND elements of every note it plays. It also plays what the room sends it
    ("/note-on", "/note-off", "/make-note") and takes "/set-attribute" for
    `note`, `velocity` and `channel`.

    A note-off goes to the note and channel of the last note-on, so a change
    of the replacement between the two still releases the sounding note. The
    handlers' thread and the audio thread both stamp notes; the last note and
    its channel live in one atomic word for that reason. */
class NoteNode : public PipelineNode
{
public:
    NoteNode (SystemicProcessor& session, const juce::ValueTree& noteElement, std::optional<int> padNote);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** Takes over a replaced note node's waiting notes from the room, its made
        notes with their note-offs, and the note its next note-off releases. */
    void continueFrom (PipelineNode& replaced) override;

    /** Not while a note from the room, a made note or its note-off waits. */
    bool isQuiet() const noexcept override;

    /** The event as this node plays it; remembers or consumes the last note. */
    juce::MidiMessage stampNote (const juce::MidiMessage& m);

    const std::optional<int> padNote;
    std::atomic<int> note{-1};
    std::atomic<int> velocity{-1};
    std::atomic<int> channel{1};

private:
    /** `channel` as a valid channel: one outside 1 to 16 plays as the nearest one. */
    int playedChannel() const noexcept;

    static juce::int64 packLast (int noteNumber, int channelNumber) noexcept;

    void renderRequests (juce::MidiBuffer& out, int numSamples);

    // lastNote in the upper half, lastChannel in the lower; lastNote -1: none open.
    std::atomic<juce::int64> last{packLast (-1, -1)};
    moodycamel::ConcurrentQueue<std::pair<juce::MidiMessage, int>> queuedNotes;
    double sampleRate = 0.0;
    MakeNoteScheduler makeNote;
};
} // namespace vq_touchfield
