#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace vq_touchfield
{
/** The level cells through which pads watch how loud the instruments they play
    are: one cell per (plug-in, instrument, note), note -1 for the whole
    instrument. Holders keep a cell alive; the registry only remembers it, so a
    level for an instrument that no pad watches any more goes nowhere.

    Lookup, creation and writes take the registry's mutex; a cell's values are
    written without a lock and read by the pads and the renderer as they are. */
class InstrumentLevels
{
public:
    struct Cell
    {
        float x = 0.0f;
        float y = 0.0f;
        double lastWriteMs = -1.0e9;
    };

    /** The live cell of the key, or a new one. Every 64th creation also forgets
        the entries whose cells have gone. */
    std::shared_ptr<Cell> cellFor (int pluginId, const juce::String& instrumentId, int note);

    /** Sets the values of the key's cell when it is still alive; creates none. */
    void write (int pluginId, const juce::String& instrumentId, float x, int note, float y);

    /** The notes (0..127) that the NOTE nodes of the subtree play, each once, in
        the order they are first met depth first. */
    static std::vector<int> notesPlayedBy (const juce::ValueTree& subtree);

    /** How many entries the registry holds, live or not. */
    size_t getNumEntries() const;

private:
    struct Key
    {
        int pluginId;
        juce::String instrumentId;
        int note;

        bool operator<(const Key& other) const
        {
            if (pluginId != other.pluginId)
                return pluginId < other.pluginId;

            if (const auto c = instrumentId.compare (other.instrumentId); c != 0)
                return c < 0;

            return note < other.note;
        }
    };

    mutable std::mutex lock;
    std::map<Key, std::weak_ptr<Cell>> cells;
    juce::uint64 creations = 0;
};

/** The first SOUND_SOURCE element, depth first, the given element included; an
    invalid tree when there is none. */
juce::ValueTree findSoundSource (const juce::ValueTree& element);
} // namespace vq_touchfield
