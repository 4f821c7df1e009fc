/*
 * Packs an OSC message into one whose address also carries a target, and unpacks it again. When
 * sending, a derived class builds prefix and fields as text, and ActionWrapper appends the inner
 * address and copies the arguments. When receiving, fromMessage tests the prefix and calls the
 * private constructor, which reads the fields from fixed segment positions; getInnerMessage then
 * restores what was wrapped. Writing and reading have to agree on these positions.
 */
#include "vq_touchfield/messages/ActionWrappers.h"

#include "vq_touchfield/map/LeadingInteger.h"
#include "vq_touchfield/messages/AddressText.h"

namespace vq_touchfield
{
namespace
{
    // Runs inside a base class initialiser, which needs a pattern and cannot report failure by its
    // result, so refused text becomes an exception here.
    juce::OSCAddressPattern wrapperPattern (const juce::String& addressText)
    {
        if (auto pattern = makeAddressPattern (addressText))
            return *pattern;

        throw juce::OSCFormatError ("OSC format error: encountered characters not allowed in address string.");
    }
} // namespace

// The inner pattern brings its own leading slash: "/group-action/3" and "/choke" make
// "/group-action/3/choke".
ActionWrapper::ActionWrapper (const juce::String& addressText, const vq_networking::OSCMessage& inner)
    : vq_networking::OSCMessage (wrapperPattern (addressText + inner.getAddressPattern().toString()))
{
    for (const auto& argument : inner)
        addArgument (argument);
}

ActionWrapper::ActionWrapper (const vq_networking::OSCMessage& received)
    : vq_networking::OSCMessage (received)
{
}

// "/pipeline-action/7/2/steps-incr" splits into an empty text, "pipeline-action", "7", "2" and
// "steps-incr", so the fields begin at index 2.
juce::StringArray ActionWrapper::segments() const
{
    juce::StringArray parts;
    parts.addTokens (getAddressPattern().toString(), "/", "'");
    return parts;
}

int ActionWrapper::intSegment (const juce::StringArray& parts, int index)
{
    return index < parts.size() ? leadingIntegerOf (parts[index], LeadingIntegerRule::likeGetIntValue) : 0;
}

bool ActionWrapper::hasPrefix (const vq_networking::OSCMessage& message, const char* prefix)
{
    return message.getAddressPattern().toString().startsWith (prefix);
}

vq_networking::OSCMessage ActionWrapper::getInnerMessage() const
{
    // Taking the last segment works for all wrappers, however many fields stand before it: from
    // "/pipeline-action/7/2/steps-incr" it makes "/steps-incr".
    const auto parts = segments();
    const auto innerText = "/" + parts[parts.size() - 1];

    // The wrapper's own address was accepted, so its last segment is too;
    // an empty one gives "/".
    vq_networking::OSCMessage inner (makeAddressPattern (innerText).value_or (juce::OSCAddressPattern ("/")));

    for (const auto& argument : *this)
        inner.addArgument (argument);

    return inner;
}

//==============================================================================
PipelineActionMessage::PipelineActionMessage (int pipelineToUse, int nodeToUse, const vq_networking::OSCMessage& inner)
    : ActionWrapper (juce::String (prefix) + "/" + juce::String (pipelineToUse) + "/" + juce::String (nodeToUse), inner)
    , pipeline (pipelineToUse)
    , node (nodeToUse)
{
}

PipelineActionMessage::PipelineActionMessage (const vq_networking::OSCMessage& received)
    : ActionWrapper (received)
{
    // The fields are set in the body because segments() reads the address held by the base class.
    const auto parts = segments();
    pipeline = intSegment (parts, 2);
    node = intSegment (parts, 3);
}

// Only the prefix decides whether there is a result; fields that are missing do not prevent one.
// None of the four prefixes is the beginning of another, so a message matches at most one wrapper
// type and the order of trying them does not matter.
std::optional<PipelineActionMessage> PipelineActionMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!hasPrefix (message, prefix))
        return std::nullopt;

    return PipelineActionMessage (message);
}

//==============================================================================
GroupActionMessage::GroupActionMessage (int groupToUse, const vq_networking::OSCMessage& inner)
    : ActionWrapper (juce::String (prefix) + "/" + juce::String (groupToUse), inner)
    , group (groupToUse)
{
}

GroupActionMessage::GroupActionMessage (const vq_networking::OSCMessage& received)
    : ActionWrapper (received)
{
    group = intSegment (segments(), 2);
}

std::optional<GroupActionMessage> GroupActionMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!hasPrefix (message, prefix))
        return std::nullopt;

    return GroupActionMessage (message);
}

//==============================================================================
WidgetActionMessage::WidgetActionMessage (int pluginToUse, int widgetToUse, const vq_networking::OSCMessage& inner)
    : ActionWrapper (juce::String (prefix) + "/" + juce::String (pluginToUse) + "/" + juce::String (widgetToUse), inner)
    , plugin (pluginToUse)
    , widget (widgetToUse)
{
}

WidgetActionMessage::WidgetActionMessage (const vq_networking::OSCMessage& received)
    : ActionWrapper (received)
{
    // This wrapper also names the plug-in, at index 2, which moves the widget to index 3.
    const auto parts = segments();
    plugin = intSegment (parts, 2);
    widget = intSegment (parts, 3);
}

std::optional<WidgetActionMessage> WidgetActionMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!hasPrefix (message, prefix))
        return std::nullopt;

    return WidgetActionMessage (message);
}

//==============================================================================
SoundSourceActionMessage::SoundSourceActionMessage (const juce::String& idToUse, const vq_networking::OSCMessage& inner)
    : ActionWrapper (juce::String (prefix) + "/" + idToUse, inner)
    , id (idToUse)
{
}

SoundSourceActionMessage::SoundSourceActionMessage (const vq_networking::OSCMessage& received)
    : ActionWrapper (received)
{
    // The id stays text and is not parsed as a number: "/sound-source-action/kick/choke" gives
    // "kick".
    const auto parts = segments();
    id = parts.size() > 2 ? parts[2] : juce::String();
}

std::optional<SoundSourceActionMessage> SoundSourceActionMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    if (!hasPrefix (message, prefix))
        return std::nullopt;

    return SoundSourceActionMessage (message);
}

// To be asked before constructing the message. An id with a space would make the constructor
// throw, while "a/b" would pass it but be read back as "a".
bool SoundSourceActionMessage::canCarryId (const juce::String& id)
{
    // A quote would join segments when the receiver splits the address.
    return isAcceptedAddressText (id) && !id.containsAnyOf ("/'");
}
} // namespace vq_touchfield
