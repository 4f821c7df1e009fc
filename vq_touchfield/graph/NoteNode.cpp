/*
 * Plays notes into the outgoing stream from three sources: note messages, make-note requests and
 * the pad's own events. The message handlers only stamp and queue, or store an attribute;
 * processBlock later drains the queues and writes the MIDI. A note-on and its note-off are paired
 * through one atomic word, which a stamped note-on fills and the next other stamped event clears.
 * Made notes bypass that word, since their note-off is fixed at the moment the note starts.
 */
#include "vq_touchfield/graph/NoteNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/map/LeadingInteger.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

namespace vq_touchfield
{
namespace
{
    int intOf (const juce::ValueTree& element, const juce::Identifier& property, int fallback)
    {
        return element.hasProperty (property) ? (int)element.getProperty (property) : fallback;
    }

    // Rewrites the channel nibble in the message's own bytes, so it must be given a copy that may
    // change. Channel 10 turns 0x90 into 0x99; status bytes from 0xf0 up carry no channel and stay
    // as they are.
    void setStatusChannel (juce::MidiMessage& m, int channelNumber)
    {
        auto* bytes = const_cast<juce::uint8*> (m.getRawData());

        if (m.getRawDataSize() > 0 && bytes[0] < 0xf0)
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | ((channelNumber - 1) & 0x0f));
    }
} // namespace

NoteNode::NoteNode (SystemicProcessor& session, const juce::ValueTree& noteElement, std::optional<int> padNoteToUse)
    : PipelineNode (session)
    , padNote (padNoteToUse)
    , note (intOf (noteElement, IDs::note, -1))
    , velocity (intOf (noteElement, IDs::velocity, -1))
    , channel (intOf (noteElement, IDs::channel, 1))
{
    // Notes are stamped on arrival, not when their block is rendered, so they use the replacements
    // in force at that moment and update the open note at once.
    registerActionIn<NoteOnMessage> (
        [this] (const NoteOnMessage& m) {
            queuedNotes.enqueue ({stampNote (m.midi), m.samplePosition});
        });
    registerActionIn<NoteOffMessage> (
        [this] (const NoteOffMessage& m) {
            queuedNotes.enqueue ({stampNote (m.midi), m.samplePosition});
        });
    registerActionIn<MakeNoteMessage> ([this] (const MakeNoteMessage& m) { makeNote.push (m); });
    registerActionIn<SetAttributeMessage> (
        [this] (const SetAttributeMessage& m)
        {
            if (m.attribute == "note")
                note.store (leadingIntegerOf (m.value, LeadingIntegerRule::likeAtoi), std::memory_order_relaxed);
            else if (m.attribute == "velocity")
                velocity.store (leadingIntegerOf (m.value, LeadingIntegerRule::likeAtoi), std::memory_order_relaxed);
            else if (m.attribute == "channel")
                channel.store (leadingIntegerOf (m.value, LeadingIntegerRule::likeAtoi), std::memory_order_relaxed);
        });

    declareOutgoingAddress ("/note-on");
    declareOutgoingAddress ("/note-off");

    for (const auto& child : noteElement)
        if (child.hasType (IDs::SEND))
            createSend (child);
}

int NoteNode::playedChannel() const noexcept { return juce::jlimit (1, 16, channel.load (std::memory_order_relaxed)); }

juce::int64 NoteNode::packLast (int noteNumber, int channelNumber) noexcept
{
    // Both halves pass through 32-bit unsigned values, so a channel of -1 cannot spread its sign
    // bits over the note. Note 60 on channel 1 becomes 0x0000003c00000001.
    return (juce::int64) (((juce::uint64) (juce::uint32)noteNumber << 32) | (juce::uint32)channelNumber);
}

// Until this is called the rate is 0, which gives a made note no length: its note-off falls on the
// position of its note-on.
void NoteNode::prepareToPlay (double newSampleRate, int) { sampleRate = newSampleRate; }

juce::MidiMessage NoteNode::stampNote (const juce::MidiMessage& m)
{
    auto copy = m;
    auto* bytes = const_cast<juce::uint8*> (copy.getRawData());
    const auto size = copy.getRawDataSize();

    if (midi_kinds::isNoteOn (bytes, size))
    {
        // A negative replacement means that the incoming note number is kept.
        const auto replacement = note.load (std::memory_order_relaxed);
        const auto n = replacement >= 0 ? replacement : (int)bytes[1];
        const auto c = playedChannel();
        bytes[1] = (juce::uint8) (n & 0x7f);
        setStatusChannel (copy, c);

        if (const auto v = velocity.load (std::memory_order_relaxed); v >= 0)
            bytes[2] = (juce::uint8)juce::jmin (127, v);

        // The number is stored unmasked and masked again on release, so both events carry the same
        // byte: 200 plays, and is released, as 72.
        last.store (packLast (n, c));
        return copy;
    }

    // Whatever follows a note-on consumes it, as one step.
    const auto previous = last.exchange (packLast (-1, -1));
    // The signed casts bring 0xffffffff back to -1, the mark for no open note.
    const auto lastNote = (int)(juce::int32) (juce::uint32) ((juce::uint64)previous >> 32);
    const auto lastChannel = (int)(juce::int32) (juce::uint32) ((juce::uint64)previous & 0xffffffffu);
    int n, c;

    // Only the first event after a note-on finds the stored note. A further note-off takes the
    // replacement, or its own number, and the current channel.
    if (lastNote >= 0)
    {
        n = lastNote;
        c = lastChannel;
    }
    else
    {
        const auto replacement = note.load (std::memory_order_relaxed);
        n = replacement >= 0 ? replacement : (size > 1 ? (int)bytes[1] : 0);
        c = playedChannel();
    }

    // Only note-off, note-on and polyphonic aftertouch hold a note number in the second byte; for
    // other kinds that byte is data and must stay.
    if (size >= 2 && bytes[0] >= 0x80 && bytes[0] <= 0xaf)
        bytes[1] = (juce::uint8) (n & 0x7f);

    setStatusChannel (copy, c);
    return copy;
}

void NoteNode::continueFrom (PipelineNode& replaced)
{
    auto* before = dynamic_cast<NoteNode*> (&replaced);

    if (before == nullptr)
        return;

    std::pair<juce::MidiMessage, int> queued;

    // These notes were stamped when they arrived, so they move over unchanged; a second stamping
    // would disturb the open note.
    while (before->queuedNotes.try_dequeue (queued))
        queuedNotes.enqueue (queued);

    makeNote.continueFrom (before->makeNote);
    last.store (before->last.load());
}

bool NoteNode::isQuiet() const noexcept { return queuedNotes.size_approx() == 0 && makeNote.isIdle(); }

void NoteNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead*)
{
    std::pair<juce::MidiMessage, int> queued;

    while (queuedNotes.try_dequeue (queued))
        out.addEvent (queued.first, MakeNoteScheduler::positionInBlock (queued.second, numSamples));

    // Requests come before the release, so a note shorter than the rest of the block gets its
    // note-off in this same block.
    renderRequests (out, numSamples);
    makeNote.releaseDue (out, numSamples);

    if (!padNote.has_value())
        return;

    for (const auto event : in)
    {
        if (!midi_kinds::isNoteEvent (event.data, event.numBytes) || event.data[1] != *padNote)
            continue;

        // The incoming event stays in the input stream; only the stamped copy goes to the output.
        const auto incoming = event.getMessage();
        const auto stamped = stampNote (incoming);

        // Without SENDs nothing would take the message: it is not built.
        if (hasSends())
        {
            if (midi_kinds::isNoteOn (event.data, event.numBytes))
                actionOut (NoteOnMessage (stamped, event.samplePosition));
            else
                actionOut (NoteOffMessage (stamped, event.samplePosition));
        }

        out.addEvent (stamped, event.samplePosition);
    }
}

void NoteNode::renderRequests (juce::MidiBuffer& out, int numSamples)
{
    MakeNoteScheduler::Request request;

    while (makeNote.takeRequest (request))
    {
        int noteNumber = note.load (std::memory_order_relaxed);

        if (noteNumber < 0)
        {
            // With neither a replacement nor a pad note there is no pitch to play, and the request
            // is dropped.
            if (!padNote.has_value() || *padNote < 0)
                continue;

            noteNumber = *padNote;
        }

        noteNumber &= 0x7f;
        const auto replacement = velocity.load (std::memory_order_relaxed);
        const auto v = juce::jlimit (0, 127, replacement >= 0 ? replacement : request.velocity);
        const auto nibble = playedChannel() - 1;

        // A request for a note that still awaits its note-off is dropped, so each made note on a
        // channel has a single note-off waiting.
        if (makeNote.isNoteOffPending (noteNumber, nibble))
            continue;

        const auto position = MakeNoteScheduler::positionInBlock (request.samplePosition, numSamples);
        out.addEvent (juce::MidiMessage (0x90 | nibble, noteNumber, v), position);
        // At 48000 Hz, a 10 ms note at position 100 ends at 100 + 480 = 580. In blocks of 512 that
        // is sample 68 of the next block.
        makeNote.schedule (juce::MidiMessage (0x80 | nibble, noteNumber, 0),
                           MakeNoteScheduler::noteOffOffset (position, request.durationMs, sampleRate));
    }
}
} // namespace vq_touchfield
