/*
 * Plays notes from a scale while a finger slides: the pad's note events start and stop the note,
 * and the axis controller picks it from one list when rising and another when falling.
 * updateNote() makes the choice and, if a note is held, swaps it for the new one. The lists can be
 * replaced from another thread while audio runs. They live in two slots with an active index, and
 * readingCount tells the replacing thread when the audio thread has let go of the old slot, so the
 * audio thread never waits for a lock.
 */
#include "vq_touchfield/graph/SlideScaleNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/DecimalText.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/map/LeadingInteger.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <cmath>
#include <thread>

namespace vq_touchfield
{
SlideScaleNode::SlideScaleNode (SystemicProcessor& session, const juce::ValueTree& element, int padNoteToUse,
                                int axisCcToUse)
    : PipelineNode (session)
    , padNote (padNoteToUse)
    , axisCc (axisCcToUse)
{
    scaleSlots[0].up = getIntArray (element.getProperty (IDs::scaleUp).toString());
    scaleSlots[0].down = getIntArray (element.getProperty (IDs::scaleDown).toString());

    registerActionIn<SetAttributeMessage> (
        [this] (const SetAttributeMessage& message)
        {
            if (message.attribute == "scaleUp")
                replaceScale (&Scales::up, getIntArray (message.value));
            else if (message.attribute == "scaleDown")
                replaceScale (&Scales::down, getIntArray (message.value));
        });
}

std::vector<int> SlideScaleNode::getIntArray (const juce::String& text)
{
    std::vector<int> values;

    // Without this an empty text would give one entry instead of an empty list.
    if (text.isEmpty())
        return values;

    const auto isSeparator = [] (juce::juce_wchar c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    auto pieceStart = text.getCharPointer();

    for (auto s = pieceStart;; ++s)
    {
        const auto c = *s;

        if (c == 0 || isSeparator (c))
        {
            // Every separator ends a piece, even an empty one, so "60  64" with two spaces gives
            // three entries.
            values.push_back (leadingIntegerOf (juce::String (pieceStart, s), LeadingIntegerRule::likeAtoi));

            if (c == 0)
                break;

            pieceStart = s + 1;
        }
    }

    return values;
}

// Writes the new list into the inactive slot, switches to it, then waits out a reading already
// under way. readingCount is odd during a reading, so an odd value that has changed means that
// this reading is over; one begun after the switch uses the new slot. The lock admits one
// replacement at a time and must not be taken by the audio thread.
void SlideScaleNode::replaceScale (std::vector<int> Scales::*scale, std::vector<int>&& replacement)
{
    {
        const std::lock_guard<std::mutex> lock (replacementLock);

        // Nobody reads the inactive slot: the last replacement waited for that.
        const auto next = 1 - activeScales.load();
        // Copy both lists first, so that the direction not being replaced keeps its scale.
        scaleSlots[(size_t)next] = scaleSlots[(size_t)(1 - next)];
        scaleSlots[(size_t)next].*scale = std::move (replacement);
        activeScales = next;

        // A reading that began before the switch may still use the other slot.
        if (const auto reading = readingCount.load(); (reading & 1) != 0)
            while (readingCount.load() == reading)
                std::this_thread::yield();
    }

    // Set after the switch, so that a block which sees the flag finds the new lists.
    scaleChanged = true;
}

std::vector<int> SlideScaleNode::getScaleUp() const
{
    // The lock keeps a replacement from rewriting the slot while it is copied.
    const std::lock_guard<std::mutex> lock (replacementLock);
    return scaleSlots[(size_t)activeScales.load()].up;
}

std::vector<int> SlideScaleNode::getScaleDown() const
{
    const std::lock_guard<std::mutex> lock (replacementLock);
    return scaleSlots[(size_t)activeScales.load()].down;
}

void SlideScaleNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int, juce::AudioPlayHead*)
{
    // A changed scale reaches a held note at the start of the block, without waiting for the
    // finger to move.
    if (scaleChanged.load())
        updateNote (out, 1, 0);

    for (const auto event : in)
    {
        const auto* bytes = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;

        if (midi_kinds::isNoteOn (bytes, size) && (int)bytes[1] == padNote && !noteActive)
        {
            noteActive = true;
            lastVelocity = bytes[2];
            // The pad note is only the trigger. What sounds is currentNote, which follows the
            // controller even while no note is held.
            const juce::uint8 noteOn[] = {bytes[0], (juce::uint8) (currentNote & 0x7f), bytes[2]};
            out.addEvent (noteOn, 3, position);
        }
        else if (midi_kinds::isNoteOff (bytes, size) && (int)bytes[1] == padNote && noteActive)
        {
            const juce::uint8 noteOff[] = {bytes[0], (juce::uint8) (currentNote & 0x7f), bytes[2]};
            out.addEvent (noteOff, 3, position);
            noteActive = false;
        }
        else if (midi_kinds::isController (bytes, size) && (int)bytes[1] == axisCc)
        {
            const auto value = (int)bytes[2];

            // An equal value keeps the direction, so a resting finger does not switch lists.
            if (lastCc < value)
                direction = up;
            else if (value < lastCc)
                direction = down;

            lastCc = value;
            updateNote (out, (bytes[0] & 0x0f) + 1, position);
        }
    }
}

void SlideScaleNode::updateNote (juce::MidiBuffer& out, int channel, int samplePosition)
{
    readingCount.fetch_add (1);
    const auto& scales = scaleSlots[(size_t)activeScales.load()];
    const auto& list = direction == down ? scales.down : scales.up;
    const auto count = (juce::int64)list.size();
    // Spreads 0 to 127 over the list: with 8 entries a controller value of 64 gives 7 * 64 / 127 =
    // 3.53, so index 4, and 127 gives index 7. An empty list has no valid index and yields note 0.
    const auto index = (juce::int64)std::round ((double)((count - 1) * lastCc) / 127.0);
    const auto newNote = index >= 0 && index < count ? list[(size_t)index] : 0;
    // The note has been copied out by now; `scales` and `list` must not be used past this point,
    // since their slot may be rewritten.
    readingCount.fetch_add (1);

    if (noteActive && newNote != currentNote)
    {
        const auto nibble = channelNibble (channel);
        const juce::uint8 noteOff[] = {(juce::uint8) (0x80 | nibble), (juce::uint8) (currentNote & 0x7f), 0};
        const juce::uint8 noteOn[] = {(juce::uint8) (0x90 | nibble), (juce::uint8) (newNote & 0x7f),
                                      (juce::uint8)juce::jmin<int> (lastVelocity, 127)};
        // Both events share a position and keep the order in which they are added, so the old note
        // ends before the new one starts.
        out.addEvent (noteOff, 3, samplePosition);
        out.addEvent (noteOn, 3, samplePosition);
    }

    // Stored last, because the note-off above needs the old note.
    currentNote = newNote;
    scaleChanged = false;
}
} // namespace vq_touchfield
