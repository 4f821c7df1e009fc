/*
 * Turns a macro and a pad axis into a SEND node and reads such nodes back. mapAxisToMacro makes
 * sure of the Touch first, since the controller number and the ACTION are written into it, and
 * appends the send last. scaleExpression and readScaleExpression are the two directions of one
 * text form, with scaleNumberText fixing how numbers look in it. The drag readers only unpack a
 * description and touch no tree.
 */
#include "plugin/model/kit/AxisMacroMapping.h"

#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace klom::pad_mapping
{
namespace TF = vq_touchfield::IDs;

namespace
{
    constexpr int firstAxisController = 1;
    constexpr int lastAxisController = 119;

    std::optional<int> smallestFreeController (const juce::ValueTree& plugin)
    {
        const auto used = instrument_placement::collectUsedIds (plugin).controllers;

        for (int n = firstAxisController; n <= lastAxisController; ++n)
            if (used.count (n) == 0)
                return n;

        return std::nullopt;
    }

    /** A whole, finite number and nothing else, blanks around it allowed. */
    std::optional<float> finiteNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        // The end pointer has to reach the terminator, so "0.5x" is refused, as is text without
        // any digits. The finite test turns away "inf", "nan" and overflow such as "1e999", which
        // strtod itself accepts.
        if (end == utf8.c_str() || *end != '\0' || !std::isfinite (value))
            return std::nullopt;

        return (float)value;
    }
} // namespace

bool isPlainToken (const juce::String& id)
{
    return id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
}

juce::ValueTree mapAxisToMacro (juce::ValueTree pad, const juce::ValueTree& plugin, const juce::String& instrumentId,
                                Axis axis, int macro, const std::vector<int>& notes, juce::UndoManager* undoManager)
{
    if (!pad.isValid() || !isPlainToken (instrumentId))
        return {};

    if (!pad.getChildWithName (TF::TOUCH).isValid() &&
        !pad_gesture_edit::ensureGesture (pad, plugin, pad_gesture_edit::gestures::touch, true, notes, undoManager))
        return {};

    auto touch = pad.getChildWithName (TF::TOUCH);

    if (!touch.isValid())
        return {};

    const auto& controller = axis == Axis::X ? TF::ccx : TF::ccy;

    if ((int)touch.getProperty (controller, 0) <= 0)
    {
        const auto free = smallestFreeController (plugin);

        if (!free.has_value())
            return {};

        touch.setProperty (controller, *free, undoManager);
    }

    auto action = touch.getChildWithName (TF::ACTION);

    if (!action.isValid())
    {
        action = juce::ValueTree (TF::ACTION);
        // Without a QUANTIZER the lookup yields an invalid tree, indexOf gives -1, and addChild at
        // -1 appends.
        touch.addChild (action, touch.indexOf (touch.getChildWithName (TF::QUANTIZER)), undoManager);
    }

    // The send is filled in without undo while it hangs nowhere; appending it to the ACTION is the
    // recorded step, so undo takes it out whole. `on` holds the name of the controller property,
    // not its number.
    juce::ValueTree send (TF::SEND);
    send.setProperty (TF::on, controller.toString(), nullptr);
    send.setProperty (TF::message, "set-sampler-macro", nullptr);
    send.setProperty (TF::destination, "sound-source:" + instrumentId, nullptr);
    // The macro number has to stay the first ARG, because sendMacroNumber reads child 0.
    send.appendChild (juce::ValueTree (TF::ARG, {{TF::type, "i"}, {TF::value, macro}}), nullptr);
    send.appendChild (juce::ValueTree (TF::ARG, {{TF::type, "f"}, {TF::value, scaleExpression (0.0f, 1.0f, 0.0f)}}),
                      nullptr);
    action.appendChild (send, undoManager);
    return send;
}

int sendMacroNumber (const juce::ValueTree& send)
{
    if (!send.isValid() || send.getNumChildren() == 0)
        return 0;

    return (int)send.getChild (0)[TF::value];
}

juce::String scaleExpression (float a, float b, float c)
{
    return "@ scale(ccValue, 0, 127, " + scaleNumberText (a) + ", " + scaleNumberText (b) + ", " + scaleNumberText (c) +
           ")";
}

juce::String scaleNumberText (float x)
{
    if (!std::isfinite (x))
        x = 0.0f;

    // The largest float has 39 digits before the point; sign, point, four decimals and terminator
    // bring it to 46 bytes, within the 64.
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.4f", (double)x);
    juce::String text (buffer);

    // Trimmed in two passes: "10.0000" becomes "10." and then "10", where one pass over both
    // characters would leave "1". A tiny negative such as -0.00001 ends as "-0", hence the last
    // test.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

std::optional<ScaleRange> readScaleExpression (const juce::String& expression)
{
    const auto open = expression.indexOfChar ('(');
    const auto close = expression.lastIndexOfChar (')');

    if (open < 0 || close <= open)
        return std::nullopt;

    juce::StringArray parts;
    parts.addTokens (expression.substring (open + 1, close), ",", {});

    // "@ scale(ccValue, 0, 127, 0.2, 0.8, 0)" splits into six parts, and indices 3 to 5 give 0.2,
    // 0.8 and 0. The first three parts are not checked, and parts after the sixth are ignored.
    if (parts.size() < 6)
        return std::nullopt;

    const auto a = finiteNumber (parts[3]);
    const auto b = finiteNumber (parts[4]);
    const auto c = finiteNumber (parts[5]);

    if (!a || !b || !c)
        return std::nullopt;

    return ScaleRange{juce::jlimit (0.0f, 1.0f, *a), juce::jlimit (0.0f, 1.0f, *b), juce::jlimit (-1.0f, 1.0f, *c)};
}

bool isMacroDrag (const juce::var& description)
{
    return description.isObject() && (bool)description.getProperty ("klomMacro", false);
}

int dragMacroId (const juce::var& description)
{
    return description.isObject() ? (int)description.getProperty ("macroId", 0) : 0;
}

juce::String dragSoundSourceId (const juce::var& description)
{
    return description.isObject() ? description.getProperty ("soundSourceId", {}).toString() : juce::String();
}
} // namespace klom::pad_mapping
