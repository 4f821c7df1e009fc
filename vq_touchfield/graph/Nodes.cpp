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
    int intOf (const juce::ValueTree& element, const juce::Identifier& property, int fallback)
    {
        return element.hasProperty (property) ? (int)element.getProperty (property) : fallback;
    }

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

    template <typename Msg>
    void ignoreUntilRunning (Actionable& node)
    {
        node.registerActionIn<Msg> ([] (const Msg&) {});
    }

    const char* const noteOn = "/note-on";
    const char* const noteOff = "/note-off";
} // namespace

//==============================================================================
CcNode::CcNode (SystemicProcessor& session, const juce::ValueTree& element, int axisControllerToUse)
    : PipelineNode (session)
    , axisController (axisControllerToUse)
    , ccNumber (intOf (element, IDs::ccNumber, -1))
    , channel (intOf (element, IDs::channel, 1))
{
}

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
    kept.clear();

    for (const auto event : in)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;
        const auto ofPadNote = [&] { return !note.has_value() || *note == (int)bytes[1]; };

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

    if (!passthru)
        in.swapWith (kept);
}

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
    ignoreUntilRunning<GotoStepMessage> (*this);
    ignoreUntilRunning<IncrStepMessage> (*this);
    declareOutgoingAddress (noteOn);
    declareOutgoingAddress (noteOff);

    // A step's SEND elements belong to the nodes inside it, never to this node.
    for (const auto& step : element)
    {
        if (!step.hasType (IDs::STEP) || !step.hasProperty (IDs::pipelineId))
            continue;

        const auto id = (int)step.getProperty (IDs::pipelineId);
        session.addPipeline (id, Pipeline (session, step, note, ccx, ccy, true, std::nullopt));
        session.setStepOwner (id, this);
        steps.push_back (session.findPipeline (id));
    }
}

SlideScaleNode::SlideScaleNode (SystemicProcessor& session, const juce::ValueTree& element, int padNoteToUse,
                                int axisControllerToUse)
    : PipelineNode (session)
    , padNote (padNoteToUse)
    , axisController (axisControllerToUse)
    , scaleUp (readIntegerList (element.getProperty (IDs::scaleUp).toString()))
    , scaleDown (readIntegerList (element.getProperty (IDs::scaleDown).toString()))
{
    ignoreUntilRunning<SetAttributeMessage> (*this);
}

std::vector<int> SlideScaleNode::readIntegerList (const juce::String& text)
{
    std::vector<int> values;
    juce::StringArray tokens;
    tokens.addTokens (text, " ,;\t\r\n", "");
    tokens.removeEmptyStrings();

    for (const auto& token : tokens)
        if (token.containsOnly ("-0123456789") && token.containsAnyOf ("0123456789"))
            values.push_back (token.getIntValue());

    return values;
}

QuantizerNode::QuantizerNode (SystemicProcessor& session, const juce::ValueTree& element)
    : PipelineNode (session)
    , grid (intOf (element, IDs::grid, 16))
    , quantizeCc (boolOf (element, IDs::quantizeCc, false))
    , quantizeNoteOff (boolOf (element, IDs::quantizeNoteOff, false))
{
    ignoreUntilRunning<SetAttributeMessage> (*this);

    // It emits nothing, so any SEND written under it makes no sender.
    createSendsOf (*this, element);
}

MidiMonitorNode::MidiMonitorNode (SystemicProcessor& session, const juce::ValueTree& element)
    : PipelineNode (session)
    , prefix (element.getProperty (IDs::prefix).toString())
{
}

ShakeNode::ShakeNode (SystemicProcessor& session, const juce::ValueTree& element, int padNoteToUse,
                      int axisControllerToUse)
    : PipelineNode (session)
    , padNote (padNoteToUse)
    , axisController (axisControllerToUse)
    , threshold (intOf (element, IDs::threshold, 0))
{
    for (const auto& direction : {IDs::UP, IDs::DOWN})
    {
        const auto child = element.getChildWithName (direction);

        if (!child.isValid() || !child.hasProperty (IDs::pipelineId))
            continue;

        const auto id = (int)child.getProperty (IDs::pipelineId);
        session.addPipeline (id, Pipeline (session, child, padNote, std::nullopt, std::nullopt, true, std::nullopt));
        session.setShakeOwner (id, this);
        (direction == IDs::UP ? up : down) = session.findPipeline (id);
    }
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
        juce::ValueTree send (IDs::SEND);
        send.setProperty (IDs::on, trigger, nullptr);
        send.setProperty (IDs::message, "@forward", nullptr);
        send.setProperty (IDs::destination, "sound-source:" + id, nullptr);
        createSend (send);
    }

    kept.ensureSize (2048);
}

void SoundSourceNode::processBlock (juce::MidiBuffer&, juce::MidiBuffer& out, int, juce::AudioPlayHead*)
{
    kept.clear();

    for (const auto event : out)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;

        if (midi_kinds::isNoteOn (bytes, size))
            actionOut (NoteOnMessage (event.getMessage(), event.samplePosition));
        else if (midi_kinds::isNoteOff (bytes, size))
            actionOut (NoteOffMessage (event.getMessage(), event.samplePosition));
        else if (midi_kinds::isController (bytes, size))
            actionOut (ControllerMessage (event.getMessage(), event.samplePosition));
        else
            kept.addEvent (bytes, size, event.samplePosition);
    }

    out.swapWith (kept);
}
} // namespace vq_touchfield
