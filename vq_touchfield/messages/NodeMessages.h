#pragma once

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_touchfield
{
/** The action messages of the pad graph that carry no MIDI event: what SEND
    elements and widgets tell nodes to do. Each has one fixed address and a
    fixed argument list; a received argument of the wrong kind, or a missing
    one, reads as 0 or empty text (a float is never taken for an int). */

/** "/make-note": play a note of the receiving node's own note number, with
    this velocity, for this long. In a SEND expression: "velocity",
    "samplePosition" and "durationMs". Accepted under any address that begins
    with "/make-note". */
class MakeNoteMessage : public vq_networking::OSCMessage
{
public:
    MakeNoteMessage (int velocity, int samplePosition, int durationMs);

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<MakeNoteMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::Expression getSymbolValue (const juce::String& symbol) const override;

    int velocity = 0;
    int samplePosition = 0;
    int durationMs = 0;
};

/** "/set-attribute": set a named attribute of a node or widget to a value
    given as text. Accepted under any address that begins with
    "/set-attribute". */
class SetAttributeMessage : public vq_networking::OSCMessage
{
public:
    SetAttributeMessage (const juce::String& attribute, const juce::String& value);

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<SetAttributeMessage> fromMessage (const vq_networking::OSCMessage& message);

    juce::String attribute;
    juce::String value;
};

/** "/steps-incr": move a steps node on by `amount` steps. Accepted only under
    exactly that address. */
class IncrStepMessage : public vq_networking::OSCMessage
{
public:
    explicit IncrStepMessage (int amount);

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<IncrStepMessage> fromMessage (const vq_networking::OSCMessage& message);

    int amount = 0;
};

/** "/steps-goto": move a steps node to step `index`. Accepted only under
    exactly that address. */
class GotoStepMessage : public vq_networking::OSCMessage
{
public:
    explicit GotoStepMessage (int index);

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<GotoStepMessage> fromMessage (const vq_networking::OSCMessage& message);

    int index = 0;
};

/** "/enable" and "/disable": let a pipeline's input node pass touches on, or
    stop it. Accepted under any address that begins with the word; arguments
    are not looked at. */
class EnableMessage : public vq_networking::OSCMessage
{
public:
    EnableMessage();

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<EnableMessage> fromMessage (const vq_networking::OSCMessage& message);
};

class DisableMessage : public vq_networking::OSCMessage
{
public:
    DisableMessage();

    static const vq_networking::FixedAddress& fixedAddress();
    static std::optional<DisableMessage> fromMessage (const vq_networking::OSCMessage& message);
};
} // namespace vq_touchfield
