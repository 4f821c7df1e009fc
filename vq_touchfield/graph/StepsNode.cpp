/*
 * Plays incoming events through one of several sub-pipelines and moves a shared position between
 * them. Construction stores one pipeline per accepted STEP child in the session and keeps pointers
 * to them. Each block is then handled event by event: a step is chosen, its nodes run on that
 * event alone, the result is copied out, and the position may move. The message handlers change
 * the same atomic position through goTo and advance, so a move from either side takes effect at
 * the next event that reads it.
 */
#include "vq_touchfield/graph/StepsNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/graph/NodeProperties.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/messages/NodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
using node_properties::boolOf;
using node_properties::intOf;

StepsNode::StepsNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> note,
                      std::optional<int> ccx, std::optional<int> ccy)
    : PipelineNode (session)
    , advanceOnNoteOn (intOf (element, IDs::advanceOnNoteOn, 1))
    , advanceOnNoteOff (intOf (element, IDs::advanceOnNoteOff, 0))
    , advanceOnControlChange (intOf (element, IDs::advanceOnControlChange, 0))
    , loop (boolOf (element, IDs::loop, false))
    , loopStart (intOf (element, IDs::loopStart, 0))
    , loopEnd (intOf (element, IDs::loopEnd, 1))
{
    // The array has no values of its own until filled, and 0 would name a real step.
    stepOfNote.fill (-1);

    registerActionIn<GotoStepMessage> ([this] (const GotoStepMessage& message) { goTo (message.index); });
    registerActionIn<IncrStepMessage> ([this] (const IncrStepMessage& message) { advance (message.amount); });
    declareOutgoingAddress ("/note-on");
    declareOutgoingAddress ("/note-off");

    // A step's SEND elements belong to the nodes inside it, never to this node.
    for (const auto& step : element)
    {
        // Skipped children take no index, so step numbers count only the accepted ones.
        if (!step.hasType (IDs::STEP) || !step.hasProperty (IDs::pipelineId))
            continue;

        const auto id = (int)step.getProperty (IDs::pipelineId);
        session.addPipeline (id, Pipeline (session, step, note, ccx, ccy, true, std::nullopt));
        session.setStepOwner (id, this);
        // Looked up after storing, because the pipeline passed in above is a temporary.
        steps.push_back (session.findPipeline (id));
    }

    scratchIn.ensureSize (256);
    scratchOut.ensureSize (1024);
}

void StepsNode::prepareToPlay (double sampleRate, int blockSize)
{
    for (auto* step : steps)
        if (step != nullptr)
            for (auto* node : step->nodes)
                node->prepareToPlay (sampleRate, blockSize);
}

void StepsNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                              juce::AudioPlayHead* playHead)
{
    // Also keeps the upper limit below from becoming -1.
    if (steps.empty())
        return;

    for (const auto event : in)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto isNoteOn = midi_kinds::isNoteOn (bytes, size);
        const auto isNoteOff = midi_kinds::isNoteOff (bytes, size);

        // Read once per event, so a handler's move cannot split an event between two steps.
        auto step = juce::jlimit (0, (int)steps.size() - 1, currentStep.load());

        // With advanceOnNoteOn at 1, note 60 played by step 0 moves the position to 1, yet its
        // note-off returns to step 0. A note-off without an entry takes the current step.
        if (isNoteOff && stepOfNote[bytes[1]] >= 0)
            step = stepOfNote[bytes[1]];

        scratchIn.clear();
        scratchIn.addEvent (bytes, size, event.samplePosition);
        scratchOut.clear();

        if (auto* pipeline = steps[(size_t)step])
            for (auto* node : pipeline->nodes)
                node->processBlock (scratchIn, scratchOut, numSamples, playHead);

        // Events that the nodes placed before the block's start are dropped.
        for (const auto played : scratchOut)
            if (played.samplePosition >= 0)
                out.addEvent (played.data, played.numBytes, played.samplePosition);

        if (isNoteOn)
            stepOfNote[bytes[1]] = step;
        else if (isNoteOff)
            stepOfNote[bytes[1]] = -1;

        // Moving after the event has played means the next event, even in this block, is the first
        // to use the new step. An amount of 0 switches a trigger off.
        if (advanceOnNoteOn != 0 && isNoteOn)
            advance (advanceOnNoteOn);
        else if (advanceOnNoteOff != 0 && isNoteOff)
            advance (advanceOnNoteOff);
        else if (advanceOnControlChange != 0 && midi_kinds::isController (bytes, size))
            advance (advanceOnControlChange);
    }
}

void StepsNode::advance (int amount)
{
    // A handler and the audio thread may move the step at once: neither move is lost.
    auto step = currentStep.load();

    // A failed exchange reloads `step`, so the retry counts from the newer position.
    while (!currentStep.compare_exchange_weak (step, stepAfter (step, amount)))
    {
    }
}

void StepsNode::goTo (int index) { currentStep = juce::jlimit (0, juce::jmax ((int)steps.size() - 1, 0), index); }

int StepsNode::stepAfter (int step, int amount) const noexcept
{
    const auto count = (juce::int64)steps.size();
    const auto current = (juce::int64)step;
    // Summed in 64 bits, so extreme amounts from a message cannot overflow.
    const auto target = current + amount;
    const auto limitToSteps = [count] (juce::int64 x)
    { return (int)juce::jlimit<juce::int64> (0, juce::jmax<juce::int64> (count - 1, 0), x); };

    if (count == 0 || !loop || loopStart > loopEnd)
        return limitToSteps (target);

    // With 4 steps, a loop of 1 to 9 becomes 1 to 3. The end never falls below the start, so the
    // length is at least 1 and the modulo is defined.
    const auto start = loopStart < 0 ? (juce::int64)0 : juce::jmin<juce::int64> (loopStart, count - 1);
    const auto end = loopEnd < start ? start : juce::jmin<juce::int64> (loopEnd, count - 1);
    const auto length = end - start + 1;
    // C++'s % keeps the sign, hence the second one: in a loop of 1 to 3, going back 2 from 1 gives
    // target -1, remainder -2, then 1, so step 2.
    const auto wrapped = [&] { return (int)(start + (((target - start) % length) + length) % length); };

    if (start <= current && current <= end)
        return wrapped();

    // From outside the loop, steps up to its end are reached directly, so a lead-in before it
    // plays through once.
    if (target <= end)
        return limitToSteps (target);

    return wrapped();
}
} // namespace vq_touchfield
