#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/OSCMessage.h"

#include <optional>
#include <vector>

namespace vq_touchfield
{
/** "/instrumentLevels": how loud the instruments of one plug-in instance and
    their notes are, so that every touch field of the room can light the pads
    that play them. After the plug-in id, per instrument: id, level, note count
    K, then K times note, level, second value. */
class InstrumentLevelsMessage : public vq_networking::OSCMessage
{
public:
    struct Note
    {
        int note = 0;
        float level = 0.0f;
        float secondValue = 0.0f;
    };

    struct Instrument
    {
        juce::String id;
        float level = 0.0f;
        std::vector<Note> notes;
    };

    InstrumentLevelsMessage (int pluginId, std::vector<Instrument> instruments);

    static const vq_networking::FixedAddress& fixedAddress();

    /** Takes the message only when every instrument and note is complete and of
        the right kinds, and nothing follows the last instrument. */
    static std::optional<InstrumentLevelsMessage> fromMessage (const vq_networking::OSCMessage& message);

    int pluginId = 0;
    std::vector<Instrument> instruments;
};
} // namespace vq_touchfield
