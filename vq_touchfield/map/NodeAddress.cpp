/*
 * Converts between the text of an address and the four address types. fromString splits the text,
 * takes off an optional plug-in prefix and lets the next word choose the type; toString writes the
 * same words back, so both directions share the constants below. The plug-in value -1 is dropped
 * on writing: "plugin:-1:group:3" comes back as "group:3".
 */
#include "vq_touchfield/map/NodeAddress.h"

#include "vq_touchfield/map/LeadingInteger.h"

namespace vq_touchfield
{
namespace
{
    const juce::String pluginWord{"plugin"};
    const juce::String pipelineWord{"pipeline"};
    const juce::String groupWord{"group"};
    const juce::String widgetWord{"widget"};
    const juce::String soundSourceWord{"sound-source"};
} // namespace

std::optional<NodeAddress> NodeAddress::fromString (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ":", "\"");

    // StringArray's operator[] gives an empty string past the end, so a short
    // address reads its missing segments as empty (and their numbers as 0).
    auto integerAt = [&tokens] (int index)
    { return leadingIntegerOf (tokens[index], LeadingIntegerRule::likeGetIntValue); };

    // `k` is the index of the word that names the type. "plugin:2:pipeline:7:1" gives plugin 2 and
    // k 2, then pipeline 7 and node 1; "pipeline:7:1" keeps -1 and 0. Segments beyond those a type
    // needs are ignored.
    int plugin = -1;
    int k = 0;

    if (tokens[0] == pluginWord)
    {
        plugin = integerAt (1);
        k = 2;
    }

    const auto& ending = tokens[k];

    if (ending == soundSourceWord)
    {
        const auto id = tokens[k + 1];

        if (id.isEmpty())
            return std::nullopt;

        return SoundSourceAddress{plugin, id};
    }

    if (ending == pipelineWord)
        return PipelineNodeAddress{plugin, integerAt (k + 1), integerAt (k + 2)};

    if (ending == groupWord)
        return GroupNodeAddress{plugin, integerAt (k + 1)};

    if (ending == widgetWord)
        return WidgetNodeAddress{plugin, integerAt (k + 1)};

    return std::nullopt;
}

juce::String NodeAddress::toString() const
{
    juce::StringArray segments;

    if (const auto plugin = getPlugin(); plugin != -1)
        segments.addArray ({pluginWord, juce::String (plugin)});

    // A type added to the variant would land in the last branch, which compiles only if it has an
    // `id`. The cast hands std::visit the std::variant base itself.
    std::visit (
        [&segments] (const auto& address)
        {
            using Address = std::decay_t<decltype (address)>;

            if constexpr (std::is_same_v<Address, PipelineNodeAddress>)
                segments.addArray ({pipelineWord, juce::String (address.pipeline), juce::String (address.node)});
            else if constexpr (std::is_same_v<Address, GroupNodeAddress>)
                segments.addArray ({groupWord, juce::String (address.group)});
            else if constexpr (std::is_same_v<Address, WidgetNodeAddress>)
                segments.addArray ({widgetWord, juce::String (address.widget)});
            else
                segments.addArray ({soundSourceWord, address.id});
        },
        static_cast<const variant&> (*this));

    return segments.joinIntoString (":");
}

int NodeAddress::getPlugin() const
{
    return std::visit ([] (const auto& address) { return address.plugin; }, static_cast<const variant&> (*this));
}
} // namespace vq_touchfield
