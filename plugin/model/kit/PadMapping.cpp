/*
 * Finds and removes the SEND nodes that link a pad's gestures to targets, and tells whether a
 * Touch axis counts as mapped. An axis has a controller number stored on the gesture node, which
 * shakes, sends and a flag property can share. Removal therefore goes from the send to its emptied
 * ACTION and then to the controller, which is dropped once controllerInUse finds no other user.
 * The query functions read the same nodes without changing them.
 */
#include "plugin/model/kit/PadMapping.h"

#include "vq_touchfield/IDs.h"

#include <vector>

namespace TF = vq_touchfield::IDs;

namespace klom::pad_mapping
{
namespace
{
    const juce::String setSamplerMacro{"set-sampler-macro"};

    void collectSendsTo (const juce::ValueTree& node, const juce::String& target, std::vector<juce::ValueTree>& sends)
    {
        // Looks at descendants only; the node passed in is not tested itself.
        for (const auto& child : node)
        {
            if (child.hasType (TF::SEND) && child[TF::destination].toString() == target)
                sends.push_back (child);

            collectSendsTo (child, target, sends);
        }
    }
} // namespace

bool isAxisSend (const juce::ValueTree& send)
{
    // A send without a parent yields an invalid action, which fails the type tests below, so the
    // answer is false.
    const auto action = send.getParent();
    const auto on = send[TF::on].toString();
    return send.hasType (TF::SEND) && send[TF::message].toString() == setSamplerMacro && (on == "ccx" || on == "ccy") &&
           action.hasType (TF::ACTION) && action.getParent().hasType (TF::TOUCH);
}

void removeSendsTo (juce::ValueTree tree, const juce::String& target, juce::UndoManager* undoManager)
{
    // Collected before the first removal, because removing children while walking them would upset
    // the iteration.
    std::vector<juce::ValueTree> sends;
    collectSendsTo (tree, target, sends);

    for (auto& send : sends)
    {
        // These sends may be the last user of a controller, so they take the path that also
        // releases it.
        if (isAxisSend (send))
        {
            removeAxisSend (send, undoManager);
            continue;
        }

        auto parent = send.getParent();

        if (!parent.isValid())
            continue;

        parent.removeChild (send, undoManager);

        // An ACTION with two matching sends survives the first removal and goes with the second.
        // Parents of other types stay even when empty.
        if (parent.hasType (TF::ACTION) && parent.getNumChildren() == 0)
            if (auto grandparent = parent.getParent(); grandparent.isValid())
                grandparent.removeChild (parent, undoManager);
    }
}

void removeAxisSend (juce::ValueTree send, juce::UndoManager* undoManager)
{
    auto action = send.getParent();
    auto gesture = action.getParent();

    if (!action.isValid() || !gesture.isValid())
        return;

    const auto on = send[TF::on].toString();
    action.removeChild (send, undoManager);

    if (action.getNumChildren() == 0)
        gesture.removeChild (action, undoManager);

    // Text other than "ccx" is taken as ccy, so the send should have passed isAxisSend first.
    const auto& axis = on == "ccx" ? TF::ccx : TF::ccy;

    // Runs after the send is detached; otherwise the send would count as a user and keep its own
    // controller.
    if (!controllerInUse (gesture, axis, true))
        gesture.removeProperty (axis, undoManager);
}

bool controllerInUse (const juce::ValueTree& gesture, const juce::Identifier& axis, bool checkFlag)
{
    // The flag alone keeps a controller in use. Callers that test the flag themselves pass false
    // to learn about the child nodes alone.
    if (checkFlag && (bool)gesture[axisProperty (axis)])
        return true;

    const bool x = axis == TF::ccx;
    const auto word = x ? juce::String ("ccx") : juce::String ("ccy");

    for (const auto& child : gesture)
    {
        if (x ? (child.hasType (TF::SHAKE_X) || child.hasType (TF::CCX) || child.hasType (TF::SLIDE_SCALE_X))
              : (child.hasType (TF::SHAKE_Y) || child.hasType (TF::CCY) || child.hasType (TF::SLIDE_SCALE_Y)))
            return true;

        // A send counts whatever its message is, so the test is wider than the one for mappings.
        if (child.hasType (TF::ACTION))
            for (const auto& send : child)
                if (send.hasType (TF::SEND) && send[TF::on].toString() == word)
                    return true;
    }

    return false;
}

const juce::Identifier& axisProperty (const juce::Identifier& axis) { return axis == TF::ccx ? axisX : axisY; }

namespace
{
    const juce::Identifier& controllerOf (Axis axis) { return axis == Axis::X ? TF::ccx : TF::ccy; }
} // namespace

std::optional<Axis> mappingAxisOf (const juce::ValueTree& child)
{
    static const juce::String ccx{"ccx"}, ccy{"ccy"};

    // Unlike isAxisSend, this ignores where the node sits; mappingsOf supplies the place by
    // walking from Touch to its ACTION.
    if (!child.hasType (TF::SEND) || child[TF::message].toString() != setSamplerMacro)
        return std::nullopt;

    const auto on = child[TF::on].toString();
    return on == ccx ? std::optional (Axis::X) : on == ccy ? std::optional (Axis::Y) : std::nullopt;
}

std::vector<juce::ValueTree> mappingsOf (const juce::ValueTree& pad, Axis axis)
{
    std::vector<juce::ValueTree> sends;
    const auto action = pad.getChildWithName (TF::TOUCH).getChildWithName (TF::ACTION);

    // A missing Touch or ACTION gives an invalid tree without children, so the result is empty. An
    // empty optional does not equal an axis, so other sends are skipped.
    for (const auto& child : action)
        if (mappingAxisOf (child) == axis)
            sends.push_back (child);

    return sends;
}

bool axisIsMapped (const juce::ValueTree& pad, Axis axis)
{
    const auto touch = pad.getChildWithName (TF::TOUCH);

    if (!touch.isValid())
        return false;

    const auto& controller = controllerOf (axis);

    if ((int)touch.getProperty (controller, 0) < 1)
        return false;

    if (!mappingsOf (pad, axis).empty())
        return true;

    if ((bool)touch.getProperty (axisProperty (controller), false))
        return true;

    // A controller that nothing uses counts as mapped, while one held just by other users does
    // not. With ccx at 5, no mapping and no flag, the answer is true for a bare Touch and false
    // once it has a SHAKE_X child.
    return !controllerInUse (touch, controller, false);
}
} // namespace klom::pad_mapping
