/*
 * Follows a controller while the pad is held and plays a hit each time its movement turns around
 * by more than the threshold. processBlock() tracks the movement; for a turn it calls
 * sendNoteOff() and then hit(), which put a single event into the scratch input and let
 * runCurrent() pass it through a sub-pipeline. `current` remembers which sub-pipeline played last,
 * so that the note-off reaches the same nodes as its note-on.
 */
#include "vq_touchfield/graph/ShakeNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/graph/NodeProperties.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
ShakeNode::ShakeNode (SystemicProcessor& session, const juce::ValueTree& element, int padNoteToUse, int axisCcToUse)
    : PipelineNode (session)
    , padNote (padNoteToUse)
    , axisCc (axisCcToUse)
    , threshold (node_properties::intOf (element, IDs::threshold, 0))
{
    for (const auto& direction : {IDs::UP, IDs::DOWN})
    {
        const auto child = element.getChildWithName (direction);

        if (!child.isValid() || !child.hasProperty (IDs::pipelineId))
            continue;

        // The pipeline is handed over to the session, so the pointer kept here has to be looked up
        // there afterwards, not taken from the temporary.
        const auto id = (int)child.getProperty (IDs::pipelineId);
        session.addPipeline (id, Pipeline (session, child, padNote, std::nullopt, std::nullopt, true, std::nullopt));
        session.setShakeOwner (id, this);
        (direction == IDs::UP ? up : down) = session.findPipeline (id);
    }

    // Room for what a hit's sub-pipeline puts out, so the audio thread rarely grows them.
    scratchIn.ensureSize (256);
    scratchOut.ensureSize (1024);
}

void ShakeNode::prepareToPlay (double sampleRate, int blockSize)
{
    for (auto* pipeline : {up, down})
        if (pipeline != nullptr)
            for (auto* node : pipeline->nodes)
                node->prepareToPlay (sampleRate, blockSize);
}

void ShakeNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                              juce::AudioPlayHead* playHead)
{
    // No note event can match -1, so the node would otherwise never be armed.
    if (padNote == -1)
        armed = true;

    for (const auto event : in)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;

        if (midi_kinds::isNoteEvent (bytes, size) && (int)bytes[1] == padNote)
        {
            if (midi_kinds::isNoteOn (bytes, size))
            {
                armed = true;
                // -1 marks that no controller value has been seen since the press: the first one
                // only sets the reference and cannot cause a hit.
                lastCc = -1;
                direction = 0;
                velocity = bytes[2];
            }
            else
            {
                armed = false;
                sendNoteOff (out, numSamples, playHead, position);
            }
        }
        else if (armed && midi_kinds::isController (bytes, size) && (axisCc == -1 || (int)bytes[1] == axisCc))
        {
            const auto value = (int)bytes[2];

            if (lastCc < 0)
            {
                lastCc = value;
                continue;
            }

            // lastCc is the furthest point reached in the current direction, and turns are
            // measured from it. With threshold 10 and a start at 60, 65 does nothing and leaves
            // the reference at 60; 71 is 11 away and hits upward; 80 moves the reference along; 72
            // is only 8 back and is ignored; 69 is 11 back and hits downward.
            const auto distance = value - lastCc;

            if (distance < 0)
            {
                if (direction < 0)
                {
                    lastCc = value;
                }
                else if (distance < -threshold)
                {
                    lastCc = value;
                    // The note-off has to go first: hit() changes `current`, and the old hit would
                    // then be ended in the wrong sub-pipeline.
                    sendNoteOff (out, numSamples, playHead, position);
                    hit (out, numSamples, playHead, position, -1);
                }
            }
            else if (distance > 0)
            {
                if (direction > 0)
                {
                    lastCc = value;
                }
                else if (distance > threshold)
                {
                    lastCc = value;
                    // As above, end the old hit while `current` still points to its sub-pipeline.
                    sendNoteOff (out, numSamples, playHead, position);
                    hit (out, numSamples, playHead, position, +1);
                }
            }
        }
    }
}

void ShakeNode::hit (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead, int samplePosition,
                     int newDirection)
{
    direction = newDirection;
    current = newDirection > 0 ? up : down;

    scratchIn.clear();
    scratchOut.clear();
    // The mask and the cap keep both data bytes within 0 to 127.
    const juce::uint8 noteOn[] = {0x90, (juce::uint8) (padNote & 0x7f), (juce::uint8)juce::jmin<int> (velocity, 127)};
    scratchIn.addEvent (noteOn, 3, samplePosition);
    runCurrent (out, numSamples, playHead);
}

void ShakeNode::sendNoteOff (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead, int samplePosition)
{
    scratchIn.clear();
    scratchOut.clear();
    const juce::uint8 noteOff[] = {0x80, (juce::uint8) (padNote & 0x7f), 0};
    scratchIn.addEvent (noteOff, 3, samplePosition);
    runCurrent (out, numSamples, playHead);
}

void ShakeNode::runCurrent (juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead* playHead)
{
    // Null before the first hit, when there is nothing to end, and after a turn toward a direction
    // without a sub-pipeline, which therefore stays silent.
    if (current == nullptr)
        return;

    // The nodes share both buffers, so each one finds in scratchOut what the nodes before it left
    // there.
    for (auto* node : current->nodes)
        node->processBlock (scratchIn, scratchOut, numSamples, playHead);

    for (const auto event : scratchOut)
        if (event.samplePosition >= 0)
            out.addEvent (event.data, event.numBytes, event.samplePosition);
}
} // namespace vq_touchfield
