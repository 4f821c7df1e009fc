/*
 * Stores which instrument silences which as "choke" SEND nodes inside ACTION nodes that are
 * siblings of the silencing instrument. No list is kept besides the tree: chokeTargets reads the
 * sends anew, and rewire compares them with the wanted list and removes or adds sends.
 * restoreFromCuts turns `cuts` texts into such sends through rewire, and stripInstrumentLinks
 * takes links out of a subtree in both forms.
 */
#include "plugin/model/kit/InstrumentChokes.h"

#include "plugin/model/IDs.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

namespace klom::instrument_chokes
{
namespace
{
    namespace TF = vq_touchfield::IDs;
    namespace K = klom::IDs;

    const juce::String chokeMessage{"choke"};

    juce::ValueTree makeChokeSend (const juce::String& target)
    {
        juce::ValueTree send (TF::SEND);
        send.setProperty (TF::on, "note-on", nullptr);
        send.setProperty (TF::message, chokeMessage, nullptr);
        send.setProperty (TF::destination, soundSourcePrefix + target, nullptr);
        return send;
    }
} // namespace

bool isChokeSend (const juce::ValueTree& send)
{
    return send.hasType (TF::SEND) && send[TF::message].toString() == chokeMessage;
}

bool isChokeAction (const juce::ValueTree& action)
{
    // An ACTION without children has to be refused here, as the loop below would accept it. rewire
    // relies on this test to put new sends only into actions that hold nothing but chokes.
    if (!action.hasType (TF::ACTION) || action.getNumChildren() == 0)
        return false;

    for (const auto& child : action)
        if (!isChokeSend (child))
            return false;

    return true;
}

juce::String chokeSendTarget (const juce::ValueTree& send)
{
    const auto destination = send[TF::destination].toString();

    if (!destination.startsWith (soundSourcePrefix))
        return {};

    return destination.fromFirstOccurrenceOf (":", false, false);
}

std::vector<juce::ValueTree> chokeSends (const juce::ValueTree& soundSource)
{
    // The handles are gathered first, so rewire can remove nodes while it walks the result.
    std::vector<juce::ValueTree> sends;

    for (const auto& node : soundSource.getParent())
        if (node.hasType (TF::ACTION))
            for (const auto& child : node)
                if (isChokeSend (child))
                    sends.push_back (child);

    return sends;
}

juce::StringArray chokeTargets (const juce::ValueTree& soundSource)
{
    juce::StringArray targets;

    for (const auto& send : chokeSends (soundSource))
        if (const auto target = chokeSendTarget (send); target.isNotEmpty())
            targets.addIfNotAlreadyThere (target);

    return targets;
}

void removeChokeSend (juce::ValueTree send, juce::UndoManager* undoManager)
{
    // Fetched before the removal, after which the send has no parent to ask.
    auto parent = send.getParent();

    if (!parent.isValid())
        return;

    parent.removeChild (send, undoManager);

    if (parent.hasType (TF::ACTION) && parent.getNumChildren() == 0)
        if (auto holder = parent.getParent(); holder.isValid())
            holder.removeChild (parent, undoManager);
}

juce::ValueTree findInstrument (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& source : klom::instrumentsOf (root))
        if (source[TF::id].toString() == id)
            return source;

    return {};
}

void rewire (const juce::ValueTree& root, const juce::String& a, const juce::String& b, bool on,
             juce::UndoManager* undoManager)
{
    auto source = findInstrument (root, a);

    if (!source.isValid() || a == b)
        return;

    // Only adding needs the target to exist, so a link to an instrument that is gone can still be
    // switched off.
    if (on && !findInstrument (root, b).isValid())
        return;

    auto list = chokeTargets (source);

    if (on == list.contains (b))
        return;

    if (on)
        list.add (b);
    else
        list.removeString (b);

    // When switching off, every send to b goes, repeats included. Sends whose destination yields
    // no target are dropped too, since chokeTargets leaves empty ids out.
    for (auto& send : chokeSends (source))
        if (!list.contains (chokeSendTarget (send)))
            removeChokeSend (send, undoManager);

    // Read again after the removals: with x linked and y being added, the list is x and y, present
    // is x, and only y gets a new send.
    const auto present = chokeTargets (source);
    const auto ownId = source[TF::id].toString();

    for (const auto& id : list)
    {
        if (id == ownId || present.contains (id))
            continue;

        auto holder = source.getParent();

        if (!holder.isValid())
            continue;

        auto send = makeChokeSend (id);
        juce::ValueTree chokeAction;

        for (const auto& child : holder)
            if (isChokeAction (child))
            {
                chokeAction = child;
                break;
            }

        if (chokeAction.isValid())
        {
            chokeAction.appendChild (send, undoManager);
        }
        else
        {
            // Filled without undo while detached, then inserted right before the instrument as one
            // recorded step.
            juce::ValueTree action (TF::ACTION);
            action.appendChild (send, nullptr);
            holder.addChild (action, holder.indexOf (source), undoManager);
        }
    }
}

bool chokes (const juce::ValueTree& root, const juce::String& a, const juce::String& b)
{
    const auto source = findInstrument (root, a);
    return source.isValid() && chokeTargets (source).contains (b);
}

void restoreFromCuts (const juce::ValueTree& tree)
{
    if (tree.hasType (TF::PLUGIN))
    {
        for (auto source : klom::instrumentsOf (tree))
        {
            if (!source.hasProperty (K::cuts))
                continue;

            const auto list = klom::splitCuts (source[K::cuts].toString());
            // Taken off once the text is split, whether or not its ids are found; rewire skips
            // those that name no instrument of this PLUGIN. None of it goes through an undo
            // manager.
            source.removeProperty (K::cuts, nullptr);

            for (const auto& id : list)
                rewire (tree, source[TF::id].toString(), id, true, nullptr);
        }

        return;
    }

    for (const auto& child : tree)
        restoreFromCuts (child);
}
} // namespace klom::instrument_chokes

namespace klom
{
// Works without undo and may remove the very node it is given, when that is an ACTION left empty
// under a parent. An ACTION passed in without a parent stays, empty.
void stripInstrumentLinks (juce::ValueTree tree)
{
    namespace TF = vq_touchfield::IDs;
    namespace K = klom::IDs;

    if (tree.hasType (TF::SOUND_SOURCE))
        for (const auto& property : {K::outputBus, K::cuts, K::cutBlock})
            tree.removeProperty (property, nullptr);

    if (tree.hasType (TF::ACTION))
    {
        // Backwards, because removing a child shifts those after it.
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (instrument_chokes::isChokeSend (tree.getChild (i)))
                tree.removeChild (i, nullptr);

        if (tree.getNumChildren() == 0)
        {
            if (auto parent = tree.getParent(); parent.isValid())
                parent.removeChild (tree, nullptr);

            return;
        }
    }

    // Also backwards: the call can take the child out of this tree, and lower indices keep their
    // place.
    for (int i = tree.getNumChildren(); --i >= 0;)
        stripInstrumentLinks (tree.getChild (i));
}
} // namespace klom
