#pragma once

// The edit lines that vq_peer_probe --sync takes on standard input, applied to
// its synchronised tree as ordinary local edits:
//
//   set PATH NAME TYPE VALUE   TYPE: int, int64, double, bool or string (to the end of the line)
//   unset PATH NAME
//   add PATH INDEX XML         the child as one line of XML; INDEX -1 appends
//   remove PATH INDEX
//   move PATH OLD NEW
//
// PATH is "-" for the root, or child indexes from the root joined by commas.
// A line that does not fit changes nothing and gives its reason.

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <optional>

namespace vq_probe
{

/** A whole number written plainly (an optional "-" and at most 18 digits), within [low, high]. */
inline std::optional<juce::int64> parseWhole (const juce::String& text, juce::int64 low, juce::int64 high)
{
    const auto negative = text.startsWithChar ('-');
    const auto digits = negative ? text.substring (1) : text;

    if (digits.isEmpty() || digits.length() > 18 || !digits.containsOnly ("0123456789"))
        return std::nullopt;

    const auto value = negative ? -digits.getLargeIntValue() : digits.getLargeIntValue();

    if (value < low || value > high)
        return std::nullopt;

    return value;
}

inline std::optional<juce::ValueTree> findPath (const juce::ValueTree& root, const juce::String& path)
{
    if (path == "-")
        return root;

    auto node = root;

    for (const auto& part : juce::StringArray::fromTokens (path, ",", {}))
    {
        const auto index = parseWhole (part, 0, node.getNumChildren() - 1);

        if (!index.has_value())
            return std::nullopt;

        node = node.getChild ((int)*index);
    }

    return node;
}

inline std::optional<juce::var> parseValue (const juce::String& type, const juce::String& text)
{
    if (type == "string")
        return juce::var (text);

    if (type == "int")
        if (const auto value = parseWhole (text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
            return juce::var ((int)*value);

    if (type == "int64")
        if (const auto value =
                parseWhole (text, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max()))
            return juce::var (*value);

    if (type == "double" && text.isNotEmpty() && text.containsOnly ("0123456789+-.eE"))
        return juce::var (text.getDoubleValue());

    if (type == "bool" && (text == "true" || text == "false"))
        return juce::var (text == "true");

    return std::nullopt;
}

/** Applies one line to root; an empty text on success, else the reason. */
inline juce::String applyEditLine (juce::ValueTree& root, const juce::String& line)
{
    auto rest = line.trimEnd();
    const auto nextWord = [&rest]
    {
        const auto word = rest.upToFirstOccurrenceOf (" ", false, false);
        rest = rest.fromFirstOccurrenceOf (" ", false, false);
        return word;
    };

    const auto command = nextWord();
    const auto node = findPath (root, nextWord());

    if (!node.has_value())
        return "no such path";

    auto target = *node;

    if (command == "set")
    {
        const auto name = nextWord();
        const auto type = nextWord();
        const auto value = parseValue (type, rest);

        if (name.isEmpty() || !value.has_value())
            return "bad property or value";

        target.setProperty (name, *value, nullptr);
        return {};
    }

    if (command == "unset")
    {
        const auto name = nextWord();

        if (name.isEmpty() || rest.isNotEmpty())
            return "bad property";

        target.removeProperty (name, nullptr);
        return {};
    }

    if (command == "add")
    {
        const auto index = parseWhole (nextWord(), -1, target.getNumChildren());
        const auto child = juce::ValueTree::fromXml (rest);

        if (!index.has_value() || !child.isValid())
            return "bad index or XML";

        target.addChild (child, (int)*index, nullptr);
        return {};
    }

    if (command == "remove")
    {
        const auto index = parseWhole (nextWord(), 0, target.getNumChildren() - 1);

        if (!index.has_value() || rest.isNotEmpty())
            return "bad index";

        target.removeChild ((int)*index, nullptr);
        return {};
    }

    if (command == "move")
    {
        const auto from = parseWhole (nextWord(), 0, target.getNumChildren() - 1);
        const auto to = parseWhole (nextWord(), 0, target.getNumChildren() - 1);

        if (!from.has_value() || !to.has_value() || rest.isNotEmpty())
            return "bad index";

        target.moveChild ((int)*from, (int)*to, nullptr);
        return {};
    }

    return "unknown command";
}

} // namespace vq_probe
