/*
 * Works out what the page draws for an instrument's macros, from its tree and the engine
 * registered under the tree's `id`. The value functions prefer the engine and fall back to the
 * tree; tints and rings come from the tree's mappings. Rings get live values only through the
 * function passed in, so modulationsFor() takes no engine lock itself. The tree is only read here.
 */
#include "plugin/editor/instrument_page/MacroTints.h"

#include "plugin/processor/PluginProcessor.h"

#include <algorithm>

namespace klom::macro_tints
{
float liveValue (PluginProcessor& processor, const juce::ValueTree& soundSource, int macro)
{
    {
        static const juce::Identifier idProperty{"id"};
        const auto id = soundSource.getProperty (idProperty).toString();
        // Held across both the lookup and the load, so the map entry stays put until the value is
        // out; the block ends the lock before the tree fallback.
        const std::scoped_lock hold (processor.enginesLock);

        // With an engine only its eight values count: another number reads 0,
        // whatever a stray MACRO of that id stores.
        if (const auto engine = processor.engines.find (id);
            engine != processor.engines.end() && engine->second != nullptr)
            return macro >= 1 && macro <= macros::numMacros
                       ? engine->second->liveMacroValues[(size_t)macro - 1].load (std::memory_order_relaxed)
                       : 0.0f;
    }

    return macros::macroValue (soundSource, macro);
}

std::array<float, 8> liveValues (PluginProcessor& processor, const juce::ValueTree& soundSource)
{
    static const juce::Identifier idProperty{"id"};
    std::array<float, 8> values{};
    const auto id = soundSource.getProperty (idProperty).toString();

    {
        const std::scoped_lock hold (processor.enginesLock);

        if (const auto engine = processor.engines.find (id);
            engine != processor.engines.end() && engine->second != nullptr)
        {
            // Eight separate relaxed loads: they are not guaranteed to be a snapshot of one
            // moment.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = engine->second->liveMacroValues[i].load (std::memory_order_relaxed);

            return values;
        }
    }

    // Macros count from 1 and the array from 0: values[0] is macro 1.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = macros::macroValue (soundSource, (int)i + 1);

    return values;
}

std::optional<juce::Colour> tintFor (const juce::ValueTree& soundSource, const macros::ParamRef& reference, int linking,
                                     juce::Colour colour)
{
    const auto driving = macros::macrosDriving (soundSource, reference);

    // While linking there is a tint for every parameter: with macro 3 linked, drivers {1, 3} give
    // the full colour and {1} the faint one.
    if (linking > 0)
        return std::find (driving.begin(), driving.end(), linking) != driving.end()
                   ? colour
                   : colour.withAlpha ((juce::uint8)0x73);

    if (!driving.empty())
        return colour.withAlpha ((juce::uint8)0xCC);

    return std::nullopt;
}

std::vector<Knob::Modulation> modulationsFor (const juce::ValueTree& soundSource, const macros::ParamRef& reference,
                                              int linking, juce::Colour colour,
                                              const std::function<float (int)>& liveValue)
{
    std::vector<Knob::Modulation> rings;

    for (int n = 1; n <= macros::numMacros; ++n)
    {
        // Two mappings of one macro to the same parameter give two rings.
        for (const auto& mapping : macros::mappingsOf (soundSource, n))
        {
            if (macros::parseParamRef (mapping.getProperty ("parameter").toString()) != reference)
                continue;

            Knob::Modulation ring;
            ring.amount = juce::jlimit (-1.0f, 1.0f, (float)mapping.getProperty ("amount", 0.0f));
            ring.macroValue = liveValue ? liveValue (n) : macros::macroValue (soundSource, n);
            // With `linking` 0 each ring has the full colour and none is focused, as n starts at
            // 1.
            ring.colour = (n == linking || linking == 0) ? colour : colour.withAlpha ((juce::uint8)0xB2);
            ring.focused = n == linking;
            rings.push_back (ring);
        }
    }

    return rings;
}
} // namespace klom::macro_tints
