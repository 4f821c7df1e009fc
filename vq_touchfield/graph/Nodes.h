#pragma once

#include "vq_touchfield/graph/CcNode.h"
#include "vq_touchfield/graph/InputNode.h"
#include "vq_touchfield/graph/NoteNode.h"
#include "vq_touchfield/graph/PipelineNode.h"
#include "vq_touchfield/graph/QuantizerNode.h"
#include "vq_touchfield/graph/ShakeNode.h"
#include "vq_touchfield/graph/SlideScaleNode.h"
#include "vq_touchfield/graph/StepsNode.h"

#include <optional>
#include <vector>

namespace vq_touchfield
{
class Pipeline;

/** The node classes of a pipeline, as built from their elements: what each
    reads from its element, which typed actions it takes and which actions it
    emits (the addresses its SEND elements may trigger on). How each one
    treats MIDI block by block is its own business; until then a node passes
    its input on as it came. */

/** ACTION: fires its SEND elements on the notes and axes that pass. */
class ActionNode : public PipelineNode
{
public:
    ActionNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> note,
                std::optional<int> ccx, std::optional<int> ccy);

    /** Reports the pad's notes and axes of `in`; without passthru they leave it. */
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** It only reacts to events. */
    bool isQuiet() const noexcept override { return true; }

    const std::optional<int> note;
    const std::optional<int> ccx;
    const std::optional<int> ccy;
    bool passthru = true;

private:
    juce::MidiBuffer kept;
};

/** MIDI_MONITOR: keeps its prefix and leaves both streams as they are. */
class MidiMonitorNode : public PipelineNode
{
public:
    MidiMonitorNode (SystemicProcessor& session, const juce::ValueTree& element);

    bool isQuiet() const noexcept override { return true; }

    juce::String prefix;
};

/** SOUND_SOURCE: forwards every note and controller to the sampler engine of
    its id, here or in another instance. */
class SoundSourceNode : public PipelineNode
{
public:
    SoundSourceNode (SystemicProcessor& session, const juce::ValueTree& element);

    /** Forwards the notes and controllers of `out`; only the rest stays there. */
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** It only reacts to events. */
    bool isQuiet() const noexcept override { return true; }

    juce::String id;

private:
    juce::MidiBuffer kept;

    /** Its engine, when notes may go there without a message: only the
        built-in forwarding sends are attached to its note addresses. */
    std::optional<SoundSourceAddress> directTarget;
};
} // namespace vq_touchfield
