/*
 * Logs the notes, chokes and macro changes that reach it, so that a test can check them
 * afterwards. Messages come in through the handlers registered in the constructor, direct notes
 * through takeNote; both paths end in record, which appends under a lock. received copies the log
 * under the same lock.
 */
#pragma once

#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <mutex>
#include <vector>

namespace vq_test
{
/** Stands where a sampler engine stands: registers the engine's four handlers
    and records what reaches them, in order, from whatever thread. */
class RecordingEngine final : public vq_touchfield::Actionable
{
public:
    // Fields that an event does not carry stay empty or zero: a choke has just its address, a
    // macro change no MIDI bytes.
    struct Received
    {
        juce::String address;
        std::vector<juce::uint8> midi;
        int samplePosition = 0;
        int macroIndex = 0;
        float value = 0.0f;
        bool direct = false; // handed over without a message
    };

    /** With takesNotesDirectly, notes from sound sources of the session come
        through takeNote, as the sampler engine takes them. */
    explicit RecordingEngine (vq_touchfield::SystemicProcessor& session, bool takesNotesDirectly = false)
        : Actionable (session)
        , direct (takesNotesDirectly)
    {
        registerActionIn<vq_touchfield::NoteOnMessage> ([this] (const auto& m) { recordNote ("/note-on", m); });
        registerActionIn<vq_touchfield::NoteOffMessage> ([this] (const auto& m) { recordNote ("/note-off", m); });
        registerActionIn<vq_touchfield::ChokeMessage> ([this] (const auto&) { record ({"/choke", {}, 0, 0, 0.0f}); });
        registerActionIn<vq_touchfield::SetSamplerMacroMessage> (
            [this] (const auto& m) {
                record ({"/set-sampler-macro", {}, 0, m.macroIndex, m.value});
            });
    }

    // Returning false leaves the note untaken and unlogged. A direct note is logged under the same
    // address as its message would be, and the `direct` field tells the two apart.
    bool takeNote (bool noteOn, const juce::MidiMessage& midi, int samplePosition) override
    {
        if (!direct)
            return false;

        record ({noteOn ? "/note-on" : "/note-off",
                 std::vector<juce::uint8> (midi.getRawData(), midi.getRawData() + midi.getRawDataSize()),
                 samplePosition, 0, 0.0f, true});
        return true;
    }

    std::vector<Received> received() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return log;
    }

private:
    const bool direct;

    template <typename Msg>
    void recordNote (const char* address, const Msg& message)
    {
        const auto& midi = message.midi;
        // Copies the raw bytes, so the entry does not depend on the message's lifetime. The fields
        // left out keep their defaults, `direct` = false among them.
        record ({address, std::vector<juce::uint8> (midi.getRawData(), midi.getRawData() + midi.getRawDataSize()),
                 message.samplePosition});
    }

    void record (Received entry)
    {
        const std::lock_guard<std::mutex> sl (lock);
        log.push_back (std::move (entry));
    }

    // Mutable so that the const method received can lock it.
    mutable std::mutex lock;
    std::vector<Received> log;
};
} // namespace vq_test
