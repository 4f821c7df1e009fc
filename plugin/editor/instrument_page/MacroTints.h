#pragma once

#include "plugin/model/macros/Macros.h"
#include "ui_toolkit/knob/Knob.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class PluginProcessor;

/** How the sound knobs show the instrument's macros: the tint of a driven
    knob and one ring per macro that drives it, brighter for the macro being
    linked. Also the live value of a macro, as the engine holds it while pads
    play it. The instrument page hands the first two to its sounds tab and the
    last to its macro strip. Message thread. */
namespace klom::macro_tints
{
/** Macro n's value as the instrument's engine holds it now (read under the
    processor's engine lock), or the stored `value` when the instrument has
    no engine. Never writes the model. */
float liveValue (PluginProcessor& processor, const juce::ValueTree& soundSource, int macro);

/** All eight live values at once (macros 1..8 in order): the instrument's id
    is read and the engine lock taken once, for pollers that ask every frame. */
std::array<float, 8> liveValues (PluginProcessor& processor, const juce::ValueTree& soundSource);

/** The knob's tint: while macro `linking` (1..8) is linked, the colour when
    it drives the parameter and the colour at alpha 0x73 otherwise; with no
    macro linked, alpha 0xCC when any macro drives it; else none. */
std::optional<juce::Colour> tintFor (const juce::ValueTree& soundSource, const klom::macros::ParamRef& reference,
                                     int linking, juce::Colour colour);

/** One ring per mapping of the parameter, macros 1..8 in order: the amount
    (clamped to -1..1), the macro's live value, the colour (alpha 0xB2 for a
    macro other than the linked one while one is linked) and whether it is the
    linked macro. */
std::vector<Knob::Modulation> modulationsFor (const juce::ValueTree& soundSource,
                                              const klom::macros::ParamRef& reference, int linking, juce::Colour colour,
                                              const std::function<float (int)>& liveValue);
} // namespace klom::macro_tints
