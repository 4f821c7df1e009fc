#pragma once

// --engine ID of vq_peer_probe: a recording endpoint in a sampler engine's
// place, which prints one flushed line for each message it handles.

#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <cstdio>
#include <functional>
#include <mutex>

namespace vq_probe
{
/** The line for a note: "VQ_ENDPOINT <id> /note-on 90 3c 64 pos=12". */
inline juce::String noteLine (const juce::String& id, const juce::String& address, const juce::MidiMessage& midi,
                              int samplePosition)
{
    return "VQ_ENDPOINT " + id + " " + address + " " +
           juce::String::toHexString (midi.getRawData(), midi.getRawDataSize()) +
           " pos=" + juce::String (samplePosition);
}

inline juce::String macroLine (const juce::String& id, int macroIndex, float value)
{
    return "VQ_ENDPOINT " + id + " /set-sampler-macro " + juce::String (macroIndex) + " " + juce::String (value, 4);
}

/** Registers the four handlers of a sampler engine; the lines go to `print`,
    from whatever thread delivers the message. */
class ProbeEngine final : public vq_touchfield::Actionable
{
public:
    ProbeEngine (vq_touchfield::SystemicProcessor& session, juce::String idToUse,
                 std::function<void (const juce::String&)> printToUse)
        : Actionable (session)
        , id (std::move (idToUse))
        , print (std::move (printToUse))
    {
        registerActionIn<vq_touchfield::NoteOnMessage> ([this] (const auto& m)
                                                        { say (noteLine (id, "/note-on", m.midi, m.samplePosition)); });
        registerActionIn<vq_touchfield::NoteOffMessage> (
            [this] (const auto& m) { say (noteLine (id, "/note-off", m.midi, m.samplePosition)); });
        registerActionIn<vq_touchfield::ChokeMessage> ([this] (const auto&) { say ("VQ_ENDPOINT " + id + " /choke"); });
        registerActionIn<vq_touchfield::SetSamplerMacroMessage> ([this] (const auto& m)
                                                                 { say (macroLine (id, m.macroIndex, m.value)); });
    }

    const juce::String id;

private:
    void say (const juce::String& line)
    {
        const std::lock_guard<std::mutex> sl (lock);
        print (line);
    }

    std::function<void (const juce::String&)> print;
    std::mutex lock;
};
} // namespace vq_probe
