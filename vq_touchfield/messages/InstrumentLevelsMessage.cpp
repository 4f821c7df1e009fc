/*
 * Packs the levels of one plug-in's instruments into a flat argument list whose groups vary in
 * length, and parses it back. The note count written before each instrument's notes is what lets
 * fromMessage find the next instrument. The parser moves one index through the list and gives up
 * at the first group that does not fit.
 */
#include "vq_touchfield/messages/InstrumentLevelsMessage.h"

namespace vq_touchfield
{
InstrumentLevelsMessage::InstrumentLevelsMessage (int pluginIdToSend, std::vector<Instrument> instrumentsToSend)
    : vq_networking::OSCMessage (fixedAddress().getPattern())
    , pluginId (pluginIdToSend)
    , instruments (std::move (instrumentsToSend))
{
    addInt32 (pluginId);

    for (const auto& instrument : instruments)
    {
        addString (instrument.id);
        addFloat32 (instrument.level);
        addInt32 ((juce::int32)instrument.notes.size());

        for (const auto& note : instrument.notes)
        {
            addInt32 (note.note);
            addFloat32 (note.level);
            addFloat32 (note.secondValue);
        }
    }
}

const vq_networking::FixedAddress& InstrumentLevelsMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/instrumentLevels");
    return address;
}

std::optional<InstrumentLevelsMessage> InstrumentLevelsMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // The plug-in id alone is a valid message with no instruments.
    if (!fixedAddress().isMatchedBy (message) || message.isEmpty() || !message[0].isInt32())
        return std::nullopt;

    std::vector<Instrument> instruments;
    const auto count = message.size();
    int i = 1;

    while (i < count)
    {
        if (i + 3 > count || !message[i].isString() || !message[i + 1].isFloat32() || !message[i + 2].isInt32())
            return std::nullopt;

        Instrument instrument{message[i].getString(), message[i + 1].getFloat32(), {}};
        // Widened to 64 bits because three times a large count, say 1,000,000,000, would overflow
        // an int in the bound check below.
        const auto notes = (juce::int64)message[i + 2].getInt32();
        i += 3;

        if (notes < 0 || (juce::int64)i + 3 * notes > (juce::int64)count)
            return std::nullopt;

        // The check above keeps i + 2 in range; afterwards i stands at the next instrument's id or
        // at count.
        for (juce::int64 n = 0; n < notes; ++n, i += 3)
        {
            if (!message[i].isInt32() || !message[i + 1].isFloat32() || !message[i + 2].isFloat32())
                return std::nullopt;

            instrument.notes.push_back (
                {message[i].getInt32(), message[i + 1].getFloat32(), message[i + 2].getFloat32()});
        }

        instruments.push_back (std::move (instrument));
    }

    return InstrumentLevelsMessage (message[0].getInt32(), std::move (instruments));
}
} // namespace vq_touchfield
