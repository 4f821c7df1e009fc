/*
 * Turns a SEND element into a sender that fires when its node emits the matching message.
 * createSend() does the costly work once: it checks the trigger and the destination, builds a
 * message template and parses the expressions among its arguments. Each firing then copies the
 * template, fills in the computed values or the trigger's own arguments, and passes the result to
 * sendAction(). Elements that fail a check are skipped without a report.
 */
#include "vq_touchfield/graph/Actionable.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/messages/AddressText.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vq_touchfield
{
namespace
{
    /** One argument of the message template that is computed at every firing. */
    struct ExpressionArgument
    {
        // Index of the argument in the template, which the computed value replaces.
        int position = 0;
        // The type letter from the marked text: 'f' gives a float, anything else an integer.
        char kind = 'i';
        juce::Expression expression;
    };

    /** Texts from any peer reach the expression parser, which recurses per
        bracket and per operator: beyond these limits a text does not parse. */
    bool isWithinExpressionLimits (const juce::String& text)
    {
        if (text.length() > Actionable::maxExpressionLength)
            return false;

        int depth = 0;

        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            // Counts only brackets open at the same time: "(1)+(2)" reaches depth 1, "((1))" depth
            // 2. A stray closing bracket stops at 0, so it cannot buy extra depth for what
            // follows.
            if (c == '(' && ++depth > Actionable::maxExpressionDepth)
                return false;

            if (c == ')')
                depth = juce::jmax (0, depth - 1);
        }

        return true;
    }

    std::optional<juce::Expression> parseExpression (const juce::String& text)
    {
        if (!isWithinExpressionLimits (text))
            return std::nullopt;

        auto characters = text.getCharPointer();
        juce::String error;
        auto expression = juce::Expression::parse (characters, error);

        if (error.isNotEmpty())
            return std::nullopt;

        return expression;
    }

    /** Truncated toward zero; values beyond the int range stop at its ends,
        since a plain conversion of them has no defined result. */
    juce::int32 truncatedInt (double value)
    {
        // NaN fails both range comparisons below and would reach the plain conversion.
        if (std::isnan (value))
            return 0;

        if (value >= (double)std::numeric_limits<juce::int32>::max())
            return std::numeric_limits<juce::int32>::max();

        if (value <= (double)std::numeric_limits<juce::int32>::min())
            return std::numeric_limits<juce::int32>::min();

        return (juce::int32)value;
    }

    // Adds one ARG to the template. A value that begins with '@' is an expression and is stored as
    // a string with its type letter put in: type "f" and "@x*2" become "@fx*2". With another type
    // such a value adds nothing, so a template string that begins with '@' always carries its type
    // in second place.
    void appendArgument (vq_networking::OSCMessage& message, const juce::String& type, const juce::var& value)
    {
        const auto text = value.toString();

        if (text.startsWithChar ('@'))
        {
            if (type == "i" || type == "f")
                message.addString ("@" + type + text.substring (1));

            return;
        }

        // Doubles and 64-bit integers can lie outside the 32-bit range, so they take the clamping
        // path; 3.9 becomes 3.
        if (type == "i")
            message.addInt32 (value.isDouble() || value.isInt64() ? truncatedInt ((double)value)
                                                                  : (juce::int32) (int)value);
        else if (type == "f")
            message.addFloat32 ((float)(double)value);
        else if (type == "s")
            message.addString (text);
    }
} // namespace

void Actionable::createSend (const juce::ValueTree& send)
{
    const auto on = send.getProperty (IDs::on).toString();
    const auto destinationText = send.getProperty (IDs::destination).toString();
    const auto destination = NodeAddress::fromString (destinationText);

    if (!destination.has_value())
        return;

    const auto trigger = "/" + on;

    // The node must have registered its outgoing address before it calls this, or the SEND is
    // ignored.
    if (outgoingAddresses.count (trigger) == 0)
        return;

    // A `message` the codec would refuse makes no address, and so no sender.
    const auto pattern = makeAddressPattern ("/" + send.getProperty (IDs::message).toString());

    if (!pattern.has_value())
        return;

    vq_networking::OSCMessage messageTemplate (*pattern);

    for (const auto& argument : send)
        if (argument.hasType (IDs::ARG))
            appendArgument (messageTemplate, argument.getProperty (IDs::type).toString(),
                            argument.getProperty (IDs::value));

    // A forwarding SEND takes its address and further arguments from the trigger, so its template
    // is not searched for expressions.
    const auto forwards = pattern->toString() == "/@forward";
    std::vector<ExpressionArgument> expressions;

    if (!forwards)
    {
        for (int k = 0; k < messageTemplate.size(); ++k)
        {
            const auto& argument = messageTemplate[k];

            if (!argument.isString() || !argument.getString().startsWithChar ('@'))
                continue;

            // For "@fx*2" the type is text[1], 'f', and the expression starts at index 2: "x*2".
            const auto text = argument.getString();

            // An expression that does not parse stays in the message as text.
            if (auto expression = parseExpression (text.substring (2)))
                expressions.push_back ({k, (char)text[1], *expression});
        }
    }

    // The sender holds its own copies of the template, the expressions and the target, but a plain
    // `this`, so it must not be called once the node is gone.
    auto sender = [this, messageTemplate = std::move (messageTemplate), forwards, expressions = std::move (expressions),
                   target = *destination] (const vq_networking::OSCMessage& triggerMessage)
    {
        // Runs on the audio thread: nothing may escape it.
        try
        {
            // Work on a copy: the template must still be intact for the next firing.
            auto message = messageTemplate;

            if (forwards)
            {
                message.setAddressPattern (triggerMessage.getAddressPattern());

                // Arguments written in the SEND come first, the trigger's follow them.
                for (const auto& argument : triggerMessage)
                    message.addArgument (argument);
            }
            else
            {
                for (const auto& argument : expressions)
                {
                    juce::String error; // an unknown symbol or function evaluates to 0
                    const auto value = argument.expression.evaluate (triggerMessage, error);

                    if (argument.kind == 'f')
                        message[argument.position] = juce::OSCArgument ((float)value);
                    else
                        message[argument.position] = juce::OSCArgument (truncatedInt (value));
                }
            }

            sendAction (std::move (message), target);
        }
        catch (...)
        {
        }
    };

    // Several SENDs may share a trigger; each adds its own sender.
    sends[trigger].add (new Sender (std::move (sender)));
}
} // namespace vq_touchfield
