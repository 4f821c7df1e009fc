#pragma once

#include "vq_touchfield/graph/PipelineNode.h"

#include <atomic>
#include <optional>
#include <unordered_map>

namespace vq_touchfield
{
/** QUANTIZER: delays the notes of the pipeline's `out` stream to the next
    line of a grid of the host's beat, so that a pad played a little early or
    late sounds on it. A note-off keeps its note's length, or with
    `quantizeNoteOff` goes to one grid line after the next; controllers move
    only with `quantizeCc`. Events due in a later block wait inside the node.
    Per key it counts what waits and what sounds, so that a repeated note-on
    does not stack up and a note-off is never dropped while its note sounds.

    Without a play head, a tempo and a PPQ position, or with a grid of 0 or
    less, events pass at once (what already waits is still released on time).

    Threads: `grid`, `quantizeCc` and `quantizeNoteOff` are set by
    "/set-attribute" on whatever thread delivers it; a change within a block
    may apply to part of it. The rest is the audio thread's. */
class QuantizerNode : public PipelineNode
{
public:
    QuantizerNode (SystemicProcessor& session, const juce::ValueTree& element);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** Takes over the events that wait in a replaced quantizer, and its count
        of what waits and sounds per key. */
    void continueFrom (PipelineNode& replaced) override;

    /** Not while moved events wait for their grid line. */
    bool isQuiet() const noexcept override { return scheduled.isEmpty(); }

    /** Grid lines per whole note: 16 is a sixteenth-note grid. */
    std::atomic<int> grid{16};
    std::atomic<bool> quantizeCc{false};
    std::atomic<bool> quantizeNoteOff{false};

    struct NoteState
    {
        int onScheduled = 0;  // note-ons waiting in `scheduled`
        int offScheduled = 0; // note-offs waiting in `scheduled`
        int sounding = 0;     // note-ons put out and not yet followed by a note-off
        double delay = 0.0;   // samples the last scheduled note-on of the key was moved
    };

private:
    struct Grid
    {
        double ppq = 0.0;
        double bpm = 0.0;
        int linesPerWholeNote = 0;
    };

    /** The beat at the block's start, or nothing when events are not to be moved. */
    std::optional<Grid> findGrid (juce::AudioPlayHead* playHead) const;
    void quantize (const juce::MidiBuffer& events, const Grid& beat);
    void schedule (const juce::MidiMessageMetadata& event, double samplePosition);
    void release();

    double sampleRate = 44100.0;
    int blockLength = 0;
    int previousBlockLength = 0;
    juce::MidiBuffer blockOutput;
    juce::MidiBuffer scheduled; // positions from the start of the current block
    juce::MidiBuffer carried;
    std::unordered_map<int, NoteState> noteStates; // key: 128 * (status nibble + 1) + note
};
} // namespace vq_touchfield
