#include "vq_touchfield/graph/QuantizerNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/GridLines.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/graph/NodeProperties.h"
#include "vq_touchfield/map/LeadingInteger.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <cmath>
#include <limits>

namespace vq_touchfield
{
namespace
{
    int keyOf (const juce::uint8* bytes) noexcept { return 128 * ((bytes[0] & 0x0f) + 1) + bytes[1]; }

    /** The nearest sample, halves to even; a time beyond what a block position
        can hold (a tempo close to 0) waits at the end of that range. */
    int nearestSample (double position) noexcept
    {
        constexpr double latest = (double)(std::numeric_limits<int>::max() / 2);

        if (!(position < latest))
            return (int)latest;

        return (int)std::nearbyint (juce::jmax (0.0, position));
    }
} // namespace

QuantizerNode::QuantizerNode (SystemicProcessor& session, const juce::ValueTree& element)
    : PipelineNode (session)
{
    grid = node_properties::intOf (element, IDs::grid, 16);
    quantizeCc = node_properties::boolOf (element, IDs::quantizeCc, false);
    quantizeNoteOff = node_properties::boolOf (element, IDs::quantizeNoteOff, false);

    registerActionIn<SetAttributeMessage> (
        [this] (const SetAttributeMessage& message)
        {
            const auto value = leadingIntegerOf (message.value, LeadingIntegerRule::likeAtoi);

            if (message.attribute == "grid")
                grid = value;
            else if (message.attribute == "quantizeCc")
                quantizeCc = value != 0;
            else if (message.attribute == "quantizeNoteOff")
                quantizeNoteOff = value != 0;
        });

    // It emits nothing, so any SEND written under it makes no sender.
    for (const auto& child : element)
        if (child.hasType (IDs::SEND))
            createSend (child);
}

void QuantizerNode::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    blockLength = blockSize;
    previousBlockLength = 0;
    scheduled.clear();
    noteStates.clear();

    // Room for a busy stretch of notes, so that the audio thread rarely grows them.
    for (auto* buffer : {&blockOutput, &scheduled, &carried})
        buffer->ensureSize (2048);

    noteStates.reserve (256);
}

void QuantizerNode::continueFrom (PipelineNode& replaced)
{
    auto* before = dynamic_cast<QuantizerNode*> (&replaced);

    if (before == nullptr)
        return;

    // The waiting events' positions count from the start of the next block,
    // which is this node's next block as well.
    scheduled.swapWith (before->scheduled);
    noteStates.swap (before->noteStates);
    blockLength = before->blockLength;
    previousBlockLength = before->previousBlockLength;
}

std::optional<QuantizerNode::Grid> QuantizerNode::findGrid (juce::AudioPlayHead* playHead) const
{
    const auto lines = grid.load (std::memory_order_relaxed);

    if (playHead == nullptr || lines <= 0)
        return std::nullopt;

    const auto position = playHead->getPosition();

    if (!position.hasValue())
        return std::nullopt;

    const auto ppq = position->getPpqPosition();
    const auto bpm = position->getBpm();

    if (!ppq.hasValue() || !bpm.hasValue() || !(*bpm > 0.0) || !std::isfinite (*bpm) || !std::isfinite (*ppq))
        return std::nullopt;

    return Grid{*ppq, *bpm, lines};
}

void QuantizerNode::processBlock (juce::MidiBuffer&, juce::MidiBuffer& out, int numSamples,
                                  juce::AudioPlayHead* playHead)
{
    blockLength = numSamples;
    blockOutput.clear();
    carried.clear();

    if (const auto beat = findGrid (playHead))
    {
        quantize (out, *beat);
    }
    else
    {
        for (const auto event : out)
            blockOutput.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    release();
    carried.swapWith (scheduled);
    out.swapWith (blockOutput);
    previousBlockLength = numSamples;
}

void QuantizerNode::quantize (const juce::MidiBuffer& events, const Grid& beat)
{
    const auto samplesPerBeat = sampleRate * (60.0 / beat.bpm);
    const auto linesPerBeat = beat.linesPerWholeNote * 0.25;
    const auto movesControllers = quantizeCc.load (std::memory_order_relaxed);
    const auto movesNoteOffs = quantizeNoteOff.load (std::memory_order_relaxed);

    for (const auto event : events)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto p = event.samplePosition;
        // Its beat: the block's PPQ moved on by the event's own offset, so
        // that the line it goes to depends on its sample alone, not on how the
        // host cut the timeline into blocks.
        const auto b = p / sampleRate * (beat.bpm / 60.0) + beat.ppq;
        const auto nextLine = gridLineAtOrAfter (b * linesPerBeat, samplesPerBeat / linesPerBeat);
        const auto target = (nextLine / linesPerBeat - b) * samplesPerBeat + p;

        if (midi_kinds::isController (bytes, size))
        {
            if (movesControllers)
                scheduled.addEvent (bytes, size, nearestSample (target));
            else
                blockOutput.addEvent (bytes, size, p);
        }
        else if (midi_kinds::isNoteEvent (bytes, size))
        {
            auto& state = noteStates[keyOf (bytes)];

            if (midi_kinds::isNoteOn (bytes, size))
            {
                if (state.onScheduled == 0)
                {
                    scheduled.addEvent (bytes, size, nearestSample (target));
                    ++state.onScheduled;
                    state.delay = target - p;
                }
            }
            else if (state.offScheduled < state.onScheduled + state.sounding)
            {
                const auto moved = movesNoteOffs ? ((nextLine + 1.0) / linesPerBeat - b) * samplesPerBeat : state.delay;
                scheduled.addEvent (bytes, size, nearestSample (p + moved));
                ++state.offScheduled;
            }
            else if (state.offScheduled == 0)
            {
                // A note-off of no note this node knows of: it goes to the grid like a note-on.
                scheduled.addEvent (bytes, size, nearestSample (target));
                ++state.offScheduled;
            }
        }
        else
        {
            blockOutput.addEvent (bytes, size, p);
        }
    }
}

void QuantizerNode::release()
{
    // Carried events move on by the length of the block just processed: they
    // were counted from its start. (The block before it would misplace them
    // when the host changes its block size.)
    for (const auto event : scheduled)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto g = event.samplePosition;

        if (g >= blockLength)
        {
            carried.addEvent (bytes, size, g - blockLength);
            continue;
        }

        if (midi_kinds::isNoteEvent (bytes, size))
        {
            if (const auto found = noteStates.find (keyOf (bytes)); found != noteStates.end())
            {
                auto& state = found->second;

                if (midi_kinds::isNoteOn (bytes, size))
                {
                    state.onScheduled = juce::jmax (0, state.onScheduled - 1);
                    ++state.sounding;
                }
                else
                {
                    state.offScheduled = juce::jmax (0, state.offScheduled - 1);
                    state.sounding = juce::jmax (0, state.sounding - 1);
                }
            }
        }

        blockOutput.addEvent (bytes, size, g);
    }
}
} // namespace vq_touchfield
