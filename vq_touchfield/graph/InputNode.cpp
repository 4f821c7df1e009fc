/*
 * Gates the events entering a pipeline and adds the notes that messages ask for, editing the
 * incoming buffer in place. The handlers only set atomics or queue requests, and processBlock acts
 * on them at its next run.
 */
#include "vq_touchfield/graph/InputNode.h"

#include "vq_touchfield/graph/MidiEventKinds.h"

namespace vq_touchfield
{
InputNode::InputNode (SystemicProcessor& session, std::optional<int> widgetIdToUse, bool enabledAtStart,
                      std::optional<int> noteToUse)
    : PipelineNode (session)
    , widgetId (widgetIdToUse)
    , note (noteToUse)
    , enabled (enabledAtStart)
{
    registerActionIn<EnableMessage> ([this] (const EnableMessage&) { enabled = true; });

    registerActionIn<DisableMessage> (
        [this] (const DisableMessage&)
        {
            // A note still held when the gate closes would never be released.
            releasePending = noteHeld.load() == 1;
            // Set after releasePending: in the other order isQuiet could see a shut gate with no
            // release waiting.
            enabled = false;
        });

    registerActionIn<MakeNoteMessage> ([this] (const MakeNoteMessage& message) { makeNote.push (message); });
}

void InputNode::continueFrom (PipelineNode& replaced)
{
    auto* before = dynamic_cast<InputNode*> (&replaced);

    if (before == nullptr)
        return;

    makeNote.continueFrom (before->makeNote);
    noteHeld = before->noteHeld.load();
    // A held note closed in by a gate the map now shuts is released here.
    releasePending = before->releasePending.load() || (!enabled.load() && noteHeld.load() == 1);
}

void InputNode::prepareToPlay (double newSampleRate, int) { sampleRate = newSampleRate; }

// An open gate ignores releasePending, since processBlock takes it only while the gate is shut.
bool InputNode::isQuiet() const noexcept { return (enabled.load() || !releasePending.load()) && makeNote.isIdle(); }

void InputNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer&, int numSamples, juce::AudioPlayHead*)
{
    if (!enabled.load())
    {
        in.clear();

        // Added after the clear, which would remove it; the exchange takes the flag, so one
        // closing gives one note-off.
        if (releasePending.exchange (false) && note.has_value())
            in.addEvent (juce::MidiMessage (0x80, *note & 0x7f, 0), 0);
    }

    // Runs after the gate, so the release just added resets noteHeld, and before made notes are
    // added, so those do not count as held in this block.
    for (const auto event : in)
    {
        const auto* bytes = event.data;

        if (midi_kinds::isNoteOn (bytes, event.numBytes))
            noteHeld = 1;
        else if (midi_kinds::isNoteOff (bytes, event.numBytes))
            noteHeld = 0;
    }

    // Goes first, so that the note-offs it schedules are known when the due ones are released.
    renderRequests (in, numSamples);
    makeNote.releaseDue (in, numSamples);
}

void InputNode::renderRequests (juce::MidiBuffer& in, int numSamples)
{
    MakeNoteScheduler::Request request;

    while (makeNote.takeRequest (request))
    {
        // The request is already taken, so without a note the queue still empties.
        if (!note.has_value())
            continue;

        const auto noteNumber = *note & 0x7f;

        // A made note of the same number still sounds: a second one would be
        // cut short by the first one's note-off.
        if (makeNote.isNoteOffPending (noteNumber, 0))
            continue;

        const auto position = MakeNoteScheduler::positionInBlock (request.samplePosition, numSamples);
        in.addEvent (juce::MidiMessage (0x90, noteNumber, juce::jlimit (0, 127, request.velocity)), position);
        makeNote.schedule (juce::MidiMessage (0x80, noteNumber, 0),
                           MakeNoteScheduler::noteOffOffset (position, request.durationMs, sampleRate));
    }
}
} // namespace vq_touchfield
