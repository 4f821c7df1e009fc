#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_touchfield
{
/** An action for an endpoint in another plug-in instance travels wrapped: the
    wrapper's address is its prefix, its target fields and then the inner
    message's address ("/pipeline-action/7/2/steps-incr"), and its arguments
    are the inner message's. The receiver reads the fields back from the
    address segments and rebuilds the inner message from the LAST segment, so
    an inner address has one segment and a sound-source id holds no "/".

    Reading is lenient, as the receivers have always read: a field segment
    without digits reads 0, a missing one 0 (or empty), and numbers saturate
    at the int range. */
class ActionWrapper : public vq_networking::OSCMessage
{
public:
    /** The inner message: "/" and the last address segment, with the
        wrapper's arguments. */
    vq_networking::OSCMessage getInnerMessage() const;

protected:
    /** Throws juce::OSCFormatError when the address text is refused: callers
        check text that came from outside first. */
    ActionWrapper (const juce::String& addressText, const vq_networking::OSCMessage& inner);
    explicit ActionWrapper (const vq_networking::OSCMessage& received);

    /** The address split at "/" (text between single quotes stays whole);
        segment 0 is the empty text before the leading "/". */
    juce::StringArray segments() const;
    static int intSegment (const juce::StringArray& segments, int index);
    static bool hasPrefix (const vq_networking::OSCMessage& message, const char* prefix);
};

class PipelineActionMessage : public ActionWrapper
{
public:
    PipelineActionMessage (int pipeline, int node, const vq_networking::OSCMessage& inner);

    static constexpr const char* prefix = "/pipeline-action";
    static std::optional<PipelineActionMessage> fromMessage (const vq_networking::OSCMessage& message);

    int pipeline = 0;
    int node = 0;

private:
    explicit PipelineActionMessage (const vq_networking::OSCMessage& received);
};

class GroupActionMessage : public ActionWrapper
{
public:
    GroupActionMessage (int group, const vq_networking::OSCMessage& inner);

    static constexpr const char* prefix = "/group-action";
    static std::optional<GroupActionMessage> fromMessage (const vq_networking::OSCMessage& message);

    int group = 0;

private:
    explicit GroupActionMessage (const vq_networking::OSCMessage& received);
};

class WidgetActionMessage : public ActionWrapper
{
public:
    WidgetActionMessage (int plugin, int widget, const vq_networking::OSCMessage& inner);

    static constexpr const char* prefix = "/widget-action";
    static std::optional<WidgetActionMessage> fromMessage (const vq_networking::OSCMessage& message);

    int plugin = 0;
    int widget = 0;

private:
    explicit WidgetActionMessage (const vq_networking::OSCMessage& received);
};

class SoundSourceActionMessage : public ActionWrapper
{
public:
    /** The id must be accepted address text without "/" (`canCarryId`). */
    SoundSourceActionMessage (const juce::String& id, const vq_networking::OSCMessage& inner);

    static constexpr const char* prefix = "/sound-source-action";
    static std::optional<SoundSourceActionMessage> fromMessage (const vq_networking::OSCMessage& message);

    /** Whether an id can travel in the address and come back as it was. */
    static bool canCarryId (const juce::String& id);

    juce::String id;

private:
    explicit SoundSourceActionMessage (const vq_networking::OSCMessage& received);
};
} // namespace vq_touchfield
