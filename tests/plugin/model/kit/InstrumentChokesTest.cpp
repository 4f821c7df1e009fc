/*
 * Checks the links by which one instrument chokes another. A link is a choke SEND in an ACTION
 * that sits beside the choking instrument's SOUND_SOURCE, with the target named in its
 * destination. The tests switch links through rewire, read them with chokes, chokeSends and
 * chokeTargets, rebuild them from stored `cuts` texts and strip them from a copied instrument.
 * Builders make a minimal plugin tree, and shape() turns the children around a sound source into a
 * short text, so content and order are compared together.
 */
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/IDs.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <functional>

namespace TF = vq_touchfield::IDs;
namespace K = klom::IDs;
using namespace klom::instrument_chokes;

namespace
{
// The positions matter: PAD is child 0 and PIPELINE child 1 of the group, and the stripping test
// reaches them by index. The quantizer ahead of the sound source shows where a new ACTION is put.
juce::ValueTree instrument (const juce::String& id)
{
    juce::ValueTree group (TF::GROUP);
    group.appendChild (juce::ValueTree (TF::PAD, {{TF::widgetId, 1}}), nullptr);
    juce::ValueTree pipeline (TF::PIPELINE);
    pipeline.appendChild (juce::ValueTree (TF::QUANTIZER), nullptr);
    pipeline.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, id}}), nullptr);
    group.appendChild (pipeline, nullptr);
    return group;
}

juce::ValueTree plugin (std::initializer_list<const char*> ids)
{
    juce::ValueTree node (TF::PLUGIN);

    for (const auto* id : ids)
        node.appendChild (instrument (id), nullptr);

    return node;
}

// findInstrument yields the SOUND_SOURCE node, so its parent is the PIPELINE in which the actions
// are kept.
juce::ValueTree holderOf (const juce::ValueTree& root, const juce::String& id)
{
    return findInstrument (root, id).getParent();
}

juce::ValueTree chokeSendTo (const juce::String& destination, const juce::String& message = "choke")
{
    return juce::ValueTree (TF::SEND, {{TF::on, "note-on"}, {TF::message, message}, {TF::destination, destination}});
}

/** The holder's children as a short text: Q, S (sound source), or A[...] with
    each send's target ("?" for one without) or "m" for another message. */
juce::String shape (const juce::ValueTree& holder)
{
    // Child types other than these three leave no trace in the text. An ACTION with a choke send
    // to b and a macro send reads as A[b,m].
    juce::StringArray parts;

    for (const auto& child : holder)
    {
        if (child.hasType (TF::QUANTIZER))
            parts.add ("Q");
        else if (child.hasType (TF::SOUND_SOURCE))
            parts.add ("S");
        else if (child.hasType (TF::ACTION))
        {
            juce::StringArray sends;

            for (const auto& s : child)
                sends.add (isChokeSend (s) ? (chokeSendTarget (s).isEmpty() ? "?" : chokeSendTarget (s)) : "m");

            parts.add ("A[" + sends.joinIntoString (",") + "]");
        }
    }

    return parts.joinIntoString (" ");
}
} // namespace

TEST (InstrumentChokes, SwitchingChokes)
{
    // Edits made with a null undo manager prepare the tree outside the history, which leaves the
    // switch under test as the one that can be undone.
    const struct
    {
        const char* what;
        std::function<void (juce::ValueTree&, juce::UndoManager*)> edit;
        const char* holderOfA;
    } cases[] = {
        {"on", [] (auto& r, auto* u) { rewire (r, "a", "b", true, u); }, "Q A[b] S"},
        {"on twice: one send",
         [] (auto& r, auto* u)
         {
             // The second call must recognise the send to b that is already there; adding blindly
             // would give A[b,b].
             rewire (r, "a", "b", true, u);
             rewire (r, "a", "b", true, u);
         },
         "Q A[b] S"},
        {"two targets share the choke action",
         [] (auto& r, auto* u)
         {
             // The action made for b holds nothing but choke sends, so c joins it and no second
             // ACTION appears.
             rewire (r, "a", "b", true, u);
             rewire (r, "a", "c", true, u);
         },
         "Q A[b,c] S"},
        {"self: nothing", [] (auto& r, auto* u) { rewire (r, "a", "a", true, u); }, "Q S"},
        {"a missing target: nothing", [] (auto& r, auto* u) { rewire (r, "a", "zz", true, u); }, "Q S"},
        {"a missing choking instrument: nothing", [] (auto& r, auto* u) { rewire (r, "zz", "a", true, u); }, "Q S"},
        {"off removes the send and its action",
         [] (auto& r, auto* u)
         {
             // With its last send gone the ACTION has to go too; an empty one would show as A[].
             rewire (r, "a", "b", true, nullptr);
             rewire (r, "a", "b", false, u);
         },
         "Q S"},
        {"off when not choking: nothing", [] (auto& r, auto* u) { rewire (r, "a", "b", false, u); }, "Q S"},
        {"a mixed action is no choke action, but its choke send counts",
         [] (auto& r, auto* u)
         {
             // The macro send keeps this ACTION from being used for new chokes. The link to b
             // inside it is still found, whereas c gets an ACTION of its own between this one and
             // the sound source.
             juce::ValueTree mixed (TF::ACTION);
             mixed.appendChild (chokeSendTo ("sound-source:b"), nullptr);
             mixed.appendChild (chokeSendTo ("sound-source:b", "set-sampler-macro"), nullptr);
             holderOf (r, "a").addChild (mixed, 1, nullptr);
             EXPECT_TRUE (chokes (r, "a", "b"));
             rewire (r, "a", "b", true, u); // present already: nothing
             rewire (r, "a", "c", true, u);
         },
         "Q A[b,m] A[c] S"},
        {"off with a foreign destination removes both, and empty actions",
         [] (auto& r, auto* u)
         {
             rewire (r, "a", "b", true, nullptr);
             rewire (r, "a", "c", true, nullptr);
             // This destination lacks the sound-source prefix, so the send is a choke without a
             // target and shows as "?". Switching b off sweeps it out as well and its ACTION
             // disappears, while the link to c stays.
             juce::ValueTree foreign (TF::ACTION);
             foreign.appendChild (chokeSendTo ("pad:7"), nullptr);
             holderOf (r, "a").addChild (foreign, 0, nullptr);
             EXPECT_EQ (shape (holderOf (r, "a")), "A[?] Q A[b,c] S");
             rewire (r, "a", "b", false, u);
         },
         "Q A[c] S"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto root = plugin ({"a", "b", "c"});
        juce::UndoManager undo;
        c.edit (root, &undo);
        EXPECT_EQ (shape (holderOf (root, "a")), c.holderOfA);
        // A link is stored on the choking side, so the target's own pipeline must look as it did
        // at the start.
        EXPECT_EQ (shape (holderOf (root, "b")), "Q S");

        // The sends carry their properties in the order of the wiring's definition.
        for (const auto& s : chokeSends (findInstrument (root, "a")))
            if (chokeSendTarget (s).isNotEmpty())
            {
                EXPECT_EQ (s.getPropertyName (0), TF::on);
                EXPECT_EQ (s.getPropertyName (2), TF::destination);
            }

        // Whatever the last switch did is one undo step.
        const auto after = root.toXmlString();
        // undo() returns false when a case recorded nothing, as with an instrument choking itself.
        // Otherwise redo must lead back to exactly the same XML.
        if (undo.undo())
        {
            undo.redo();
            EXPECT_EQ (root.toXmlString(), after);
        }
    }
}

TEST (InstrumentChokes, ReadingTargetsAndLookups)
{
    auto root = plugin ({"a", "b", "c"});
    auto holder = holderOf (root, "a");
    // Four choke sends: c twice, b once, and one whose destination has another prefix.
    juce::ValueTree action (TF::ACTION);
    action.appendChild (chokeSendTo ("sound-source:c"), nullptr);
    action.appendChild (chokeSendTo ("sound-source:b"), nullptr);
    action.appendChild (chokeSendTo ("sound-source:c"), nullptr);
    action.appendChild (chokeSendTo ("elsewhere:b"), nullptr);
    holder.addChild (action, 0, nullptr);

    // Targets are listed once each in the order first met, so c comes before b, and the foreign
    // destination adds none. chokeSends, by contrast, counts all four sends.
    EXPECT_EQ (chokeTargets (findInstrument (root, "a")), juce::StringArray ({"c", "b"}));
    EXPECT_EQ (chokeSends (findInstrument (root, "a")).size(), 4u);
    // What follows the prefix is kept whole, even when it contains a colon itself.
    EXPECT_EQ (chokeSendTarget (chokeSendTo ("sound-source:x:y")), "x:y");
    EXPECT_TRUE (chokes (root, "a", "b"));
    EXPECT_FALSE (chokes (root, "b", "a"));
    EXPECT_FALSE (chokes (root, "nobody", "a"));
    EXPECT_FALSE (findInstrument (root, "").isValid());

    // Removing the last send of an action takes the action with it.
    removeChokeSend (chokeSends (findInstrument (root, "a"))[0], nullptr);
    // Four sends less one leaves three, so the ACTION is not empty yet and must stay.
    EXPECT_EQ (action.getNumChildren(), 3);
    for (auto s : chokeSends (findInstrument (root, "a")))
        removeChokeSend (s, nullptr);
    // The local handle keeps the node alive after its removal, so its missing parent can still be
    // asked for.
    EXPECT_FALSE (action.getParent().isValid());
    EXPECT_EQ (shape (holder), "Q S");
}

TEST (InstrumentChokes, RestoringStoredCutsLists)
{
    // Two plugins sit under one touchfield, to show that the restore reaches both and looks for
    // targets within the plugin that holds the list.
    juce::ValueTree state (TF::SYSTEMIC_PROCESSOR);
    juce::ValueTree map (TF::MAP);
    juce::ValueTree touchfield (TF::TOUCHFIELD);
    auto own = plugin ({"a", "b"});
    auto other = plugin ({"x", "y"});
    // Of "b, c,,b" one link remains: c does not exist in this plugin, the blank piece is skipped
    // and the second b is a repeat.
    findInstrument (own, "a").setProperty (K::cuts, "b, c,,b", nullptr);
    findInstrument (own, "b").setProperty (K::cuts, "b", nullptr);
    findInstrument (other, "y").setProperty (K::cuts, "x", nullptr);
    touchfield.appendChild (own, nullptr);
    touchfield.appendChild (other, nullptr);
    map.appendChild (touchfield, nullptr);
    state.appendChild (map, nullptr);

    restoreFromCuts (state);

    EXPECT_EQ (shape (holderOf (own, "a")), "Q A[b] S");
    EXPECT_EQ (shape (holderOf (own, "b")), "Q S"); // no self choke
    EXPECT_EQ (shape (holderOf (other, "y")), "Q A[x] S");
    // The stored list goes away once it has been read, in b as well, where it led to no link.
    for (const auto* id : {"a", "b"})
        EXPECT_FALSE (findInstrument (own, id).hasProperty (K::cuts));
}

TEST (InstrumentChokes, StrippingLinks)
{
    auto root = plugin ({"a", "b", "c"});
    rewire (root, "a", "b", true, nullptr);
    rewire (root, "a", "c", true, nullptr);
    auto group = root.getChild (0);
    auto source = findInstrument (root, "a");
    // Three settings on the sound source that must not survive in the copy, next to the id, which
    // must.
    source.setProperty (K::outputBus, 2, nullptr)
        .setProperty (K::cuts, "b", nullptr)
        .setProperty (K::cutBlock, 1, nullptr);

    // A pad action with a choke send and a macro send keeps the macro send.
    juce::ValueTree padAction (TF::ACTION);
    padAction.appendChild (chokeSendTo ("sound-source:b"), nullptr);
    padAction.appendChild (chokeSendTo ("sound-source:a", "set-sampler-macro"), nullptr);
    juce::ValueTree touch (TF::TOUCH);
    touch.appendChild (padAction, nullptr);
    group.getChild (0).appendChild (touch, nullptr);

    // createCopy gives a separate tree without a parent, so stripping it cannot reach the original
    // that is compared at the end.
    auto copy = group.createCopy();
    klom::stripInstrumentLinks (copy);

    const auto strippedSource = copy.getChild (1).getChildWithName (TF::SOUND_SOURCE);
    EXPECT_EQ (strippedSource.getNumProperties(), 1); // only its id
    EXPECT_EQ (shape (copy.getChild (1)), "Q S");
    // The three steps lead from the pad over its TOUCH to the ACTION. Its choke send is gone, but
    // the macro send keeps it from being removed as empty.
    const auto keptAction = copy.getChild (0).getChild (0).getChild (0);
    ASSERT_TRUE (keptAction.hasType (TF::ACTION));
    ASSERT_EQ (keptAction.getNumChildren(), 1);
    EXPECT_EQ (keptAction.getChild (0)[TF::message].toString(), "set-sampler-macro");
    // The original is untouched.
    EXPECT_EQ (shape (holderOf (root, "a")), "Q A[b,c] S");
}
