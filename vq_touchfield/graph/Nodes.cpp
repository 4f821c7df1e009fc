/*
 * Turns MIDI events that pass through a pipeline into messages for SEND elements or a sound
 * source. The action node reads the incoming stream, while the sound source node takes notes and
 * controllers out of the outgoing one. Where events must leave a stream, the remaining ones are
 * gathered in a preallocated buffer that is swapped in at the end, so no stream is edited while it
 * is iterated. The monitor node only stores its prefix.
 */
#include "vq_touchfield/graph/Nodes.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/messages/NodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
namespace
{
    bool boolOf (const juce::ValueTree& element, const juce::Identifier& property, bool fallback)
    {
        return element.hasProperty (property) ? (bool)element.getProperty (property) : fallback;
    }

    /** SEND children go last, once the node has declared what it emits. */
    void createSendsOf (Actionable& node, const juce::ValueTree& element)
    {
        for (const auto& child : element)
            if (child.hasType (IDs::SEND))
                node.createSend (child);
    }

    const char* const noteOn = "/note-on";
    const char* const noteOff = "/note-off";
} // namespace

//==============================================================================
ActionNode::ActionNode (SystemicProcessor& session, const juce::ValueTree& element, std::optional<int> noteToUse,
                        std::optional<int> ccxToUse, std::optional<int> ccyToUse)
    : PipelineNode (session)
    , note (noteToUse)
    , ccx (ccxToUse)
    , ccy (ccyToUse)
    , passthru (boolOf (element, IDs::passthru, true))
{
    for (const auto* address : {noteOn, noteOff, "/ccx", "/ccy"})
        declareOutgoingAddress (address);

    createSendsOf (*this, element);

    // Room for a busy block, so that the audio thread rarely has to grow it.
    kept.ensureSize (2048);
}

void ActionNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer&, int, juce::AudioPlayHead*)
{
    // The swap at the end of an earlier block leaves that block's events in here, so they have to
    // go first.
    kept.clear();

    for (const auto event : in)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;
        // Called only after a kind check has shown that the event has at least three bytes.
        // Without a pad note, every note matches.
        const auto ofPadNote = [&] { return !note.has_value() || *note == (int)bytes[1]; };

        // The first match wins: if both axes use the same controller number, only the ccx message
        // goes out.
        if (midi_kinds::isNoteOn (bytes, size) && ofPadNote())
            actionOut (NoteOnMessage (event.getMessage(), position));
        else if (midi_kinds::isNoteOff (bytes, size) && ofPadNote())
            actionOut (NoteOffMessage (event.getMessage(), position));
        else if (midi_kinds::isController (bytes, size) && ccx.has_value() && *ccx == (int)bytes[1])
            actionOut (CcxMessage (event.getMessage(), position));
        else if (midi_kinds::isController (bytes, size) && ccy.has_value() && *ccy == (int)bytes[1])
            actionOut (CcyMessage (event.getMessage(), position));
        else if (!passthru)
            kept.addEvent (bytes, size, position);
    }

    // With passthru on, nothing was gathered, and a swap would empty the stream for the nodes that
    // follow.
    if (!passthru)
        in.swapWith (kept);
}

MidiMonitorNode::MidiMonitorNode (SystemicProcessor& session, const juce::ValueTree& element)
    : PipelineNode (session)
    , prefix (element.getProperty (IDs::prefix).toString())
{
}

SoundSourceNode::SoundSourceNode (SystemicProcessor& session, const juce::ValueTree& element)
    : PipelineNode (session)
    , id (element.getProperty (IDs::id).toString())
{
    for (const auto* address : {noteOn, noteOff, "/controller"})
        declareOutgoingAddress (address);

    // Its own SEND children are not read: it forwards everything to its engine.
    for (const auto* trigger : {"note-on", "note-off", "controller"})
    {
        // Each trigger gets a send element made in code, in the same form as one from the map; an
        // id of "piano" gives the destination "sound-source:piano".
        juce::ValueTree send (IDs::SEND);
        send.setProperty (IDs::on, trigger, nullptr);
        send.setProperty (IDs::message, "@forward", nullptr);
        send.setProperty (IDs::destination, "sound-source:" + id, nullptr);
        createSend (send);
    }

    // The direct route needs an id that parses as a sound source address and exactly one sender on
    // each note address, the one created above. Otherwise the target stays empty and notes travel
    // as messages.
    if (const auto address = NodeAddress::fromString ("sound-source:" + id))
        if (const auto* soundSource = std::get_if<SoundSourceAddress> (&*address))
            if (getNumSendersFor (noteOn) == 1 && getNumSendersFor (noteOff) == 1)
                directTarget = *soundSource;

    kept.ensureSize (2048);
}

void SoundSourceNode::processBlock (juce::MidiBuffer&, juce::MidiBuffer& out, int, juce::AudioPlayHead*)
{
    kept.clear();

    for (const auto event : out)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;

        const bool on = midi_kinds::isNoteOn (bytes, size);

        // A note that is delivered directly is finished and leaves the stream. When there is no
        // target, or delivery returns false, the same note falls through to the message branches
        // below. Controllers do not take this route.
        if ((on || midi_kinds::isNoteOff (bytes, size)) && directTarget.has_value() &&
            deliverNoteToSoundSource (*directTarget, on, juce::MidiMessage (bytes, size), event.samplePosition))
            continue;

        if (on)
            actionOut (NoteOnMessage (event.getMessage(), event.samplePosition));
        else if (midi_kinds::isNoteOff (bytes, size))
            actionOut (NoteOffMessage (event.getMessage(), event.samplePosition));
        else if (midi_kinds::isController (bytes, size))
            actionOut (ControllerMessage (event.getMessage(), event.samplePosition));
        else
            kept.addEvent (bytes, size, event.samplePosition);
    }

    // What remains is the events that are neither notes nor controllers; they keep their sample
    // positions.
    out.swapWith (kept);
}
} // namespace vq_touchfield
