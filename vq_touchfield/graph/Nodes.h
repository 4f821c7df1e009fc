#pragma once

#include "vq_touchfield/graph/InputNode.h"
#include "vq_touchfield/graph/NoteNode.h"
#include "vq_touchfield/graph/PipelineNode.h"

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

/** CCX, CCY: a touch axis as a controller of its own number and channel. */
class CcNode : public PipelineNode
{
public:
    CcNode (SystemicProcessor& session, const juce::ValueTree& element, int axisController);

    const int axisController;
    int ccNumber = -1;
    int channel = 1;
};

/** ACTION: fires its SEND elements on the notes and axes that pass. */
class ActionNode : public PipelineNode
{
public:
    ActionNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> note,
                std::optional<int> ccx, std::optional<int> ccy);

    /** Reports the pad's notes and axes of `in`; without passthru they leave it. */
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    const std::optional<int> note;
    const std::optional<int> ccx;
    const std::optional<int> ccy;
    bool passthru = true;

private:
    juce::MidiBuffer kept;
};

/** STEPS: plays its STEP sub-pipelines one after another. */
class StepsNode : public PipelineNode
{
public:
    StepsNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> note,
               std::optional<int> ccx, std::optional<int> ccy);

    int advanceOnNoteOn = 1;
    int advanceOnNoteOff = 0;
    int advanceOnControlChange = 0;
    bool loop = false;
    int loopStart = 0;
    int loopEnd = 1;

    /** The sub-pipelines as the session stores them; null where none is stored. */
    std::vector<Pipeline*> steps;
};

/** SLIDE_SCALE_X, SLIDE_SCALE_Y: slides the pad's note along a scale with
    the touch's axis. */
class SlideScaleNode : public PipelineNode
{
public:
    SlideScaleNode (SystemicProcessor& session, const juce::ValueTree& element, int padNote, int axisController);

    /** A list of integers written as text ("0 2 4", "0,2,4"); anything else in
        it is passed over. */
    static std::vector<int> readIntegerList (const juce::String& text);

    const int padNote;
    const int axisController;
    std::vector<int> scaleUp;
    std::vector<int> scaleDown;
};

/** QUANTIZER: moves events onto a grid of the host's beat. */
class QuantizerNode : public PipelineNode
{
public:
    QuantizerNode (SystemicProcessor& session, const juce::ValueTree& element);

    int grid = 16;
    bool quantizeCc = false;
    bool quantizeNoteOff = false;
};

/** MIDI_MONITOR: keeps its prefix and leaves both streams as they are. */
class MidiMonitorNode : public PipelineNode
{
public:
    MidiMonitorNode (SystemicProcessor& session, const juce::ValueTree& element);

    juce::String prefix;
};

/** SHAKE_X, SHAKE_Y: plays its UP or DOWN sub-pipeline when the touch's axis
    moves fast enough. */
class ShakeNode : public PipelineNode
{
public:
    ShakeNode (SystemicProcessor& session, const juce::ValueTree& element, int padNote, int axisController);

    const int padNote;
    const int axisController;
    int threshold = 0;
    Pipeline* up = nullptr;
    Pipeline* down = nullptr;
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

    juce::String id;

private:
    juce::MidiBuffer kept;
};
} // namespace vq_touchfield
