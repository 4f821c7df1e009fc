#pragma once

#include "vq_touchfield/graph/PipelineNode.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace vq_touchfield
{
class Pipeline;

/** STEPS: makes a pad play a sequence. Every event of the pad goes through
    the current STEP sub-pipeline; the step advances on note-ons, note-offs
    or controllers by the amounts set on the element, optionally looping
    inside a range of steps, and "/steps-incr" and "/steps-goto" move it from
    anywhere in the room. A note-off always goes through the step that played
    its note-on, so no note hangs. Reads `in` (left as it is) and adds to
    `out`.

    Threads: currentStep is moved by the handlers on whatever thread delivers
    them and by the audio thread; the rest is the audio thread's. */
class StepsNode : public PipelineNode
{
public:
    StepsNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> padNote,
               std::optional<int> ccx, std::optional<int> ccy);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** Its steps run only on events. */
    bool isQuiet() const noexcept override { return true; }

    /** Moves the current step on by `amount` (negative: back), wrapping inside
        the loop range when looping, limited to the steps otherwise. */
    void advance (int amount);

    /** Goes to the step, limited to the steps; the loop range plays no part. */
    void goTo (int index);

    int getCurrentStep() const noexcept { return currentStep.load(); }

    int advanceOnNoteOn = 1;
    int advanceOnNoteOff = 0;
    int advanceOnControlChange = 0;
    bool loop = false;
    int loopStart = 0;
    int loopEnd = 1;

    /** The step pipelines as the session stores them, in child order. */
    std::vector<Pipeline*> steps;

private:
    int stepAfter (int step, int amount) const noexcept;

    std::atomic<int> currentStep{0};

    /** The step that played each sounding note, by note number; -1: none. */
    std::array<int, 256> stepOfNote;

    juce::MidiBuffer scratchIn, scratchOut;
};
} // namespace vq_touchfield
