/*
 * Checks the tree edits that go with moving pads between instruments: changing notes through a
 * table, pointing sends at another destination, collecting the notes a pad plays and finding a pad
 * by its widget id. The helpers build a pad with one TOUCH that holds NOTE children and then an
 * ACTION of SENDs, and the tests read the same nodes back after the edit. Where undo matters, each
 * step gets its own transaction so that it can be taken back alone.
 */
#include "plugin/model/kit/InstrumentRegroup.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace regroup = klom::instrument_regroup;

juce::ValueTree noteNode (int note) { return juce::ValueTree (TF::NOTE, {{TF::note, note}}); }

juce::ValueTree sendTo (const juce::String& destination)
{
    return juce::ValueTree (TF::SEND, {{TF::destination, destination}});
}

/** A pad whose Touch plays the notes, with an action of sends to the destinations. */
juce::ValueTree padWith (int widgetId, std::initializer_list<int> notes, std::initializer_list<const char*> sends)
{
    juce::ValueTree pad (TF::PAD, {{TF::widgetId, widgetId}});
    juce::ValueTree touch (TF::TOUCH);

    for (const auto note : notes)
        touch.appendChild (noteNode (note), nullptr);

    juce::ValueTree action (TF::ACTION);

    for (const auto* destination : sends)
        action.appendChild (sendTo (destination), nullptr);

    // The action goes in even when it has no sends, so a TOUCH here holds a child that is no NOTE.
    touch.appendChild (action, nullptr);
    pad.appendChild (touch, nullptr);
    return pad;
}

std::vector<int> notesOf (const juce::ValueTree& pad)
{
    std::vector<int> notes;

    // Without a TOUCH this loops over an invalid tree, which has no children, and the list stays
    // empty.
    for (const auto& child : pad.getChildWithName (TF::TOUCH))
        if (child.hasType (TF::NOTE))
            notes.push_back ((int)child[TF::note]);

    return notes;
}
} // namespace

TEST (InstrumentRegroup, RemapRewritesOnlyNotesThatMoveAndRepeatsFollowTheTable)
{
    auto pad = padWith (1, {40, 41, 52, 7}, {});
    juce::UndoManager undo;
    // 40 moves to 52, 41 maps to itself, and 52 and 7 are no keys and must stay. Each note is
    // looked up once, so a moved note is not looked up again under its new number.
    const std::map<int, int> table{{40, 52}, {41, 41}};

    regroup::remapNotes (pad, table, &undo);
    EXPECT_EQ (notesOf (pad), (std::vector<int>{52, 41, 52, 7}));

    // Again with the same table: 52 is no key, so nothing moves.
    undo.beginNewTransaction();
    regroup::remapNotes (pad, table, &undo);
    EXPECT_EQ (notesOf (pad), (std::vector<int>{52, 41, 52, 7}));

    // A table where 52 is a key moves both 52s; a NOTE given as the tree counts too.
    undo.beginNewTransaction();
    regroup::remapNotes (pad, {{52, 60}}, &undo);
    EXPECT_EQ (notesOf (pad), (std::vector<int>{60, 41, 60, 7}));
    auto lone = noteNode (5);
    // Passing no undo manager keeps this change out of the history, so the undo below concerns the
    // pad alone.
    regroup::remapNotes (lone, {{5, 6}}, nullptr);
    EXPECT_EQ ((int)lone[TF::note], 6);

    // Takes back the last transaction, 52 to 60, and leaves the earlier move from 40 to 52 in
    // place.
    undo.undo();
    EXPECT_EQ (notesOf (pad), (std::vector<int>{52, 41, 52, 7}));
}

TEST (InstrumentRegroup, SendsAreRedirectedOnWholeTextsOnly)
{
    // Next to the exact text stand a longer one with the same beginning and one that differs in
    // case; neither may be redirected.
    auto pad = padWith (1, {}, {"sound-source:inst_1", "sound-source:inst_12", "sound-source:INST_1", ""});
    regroup::redirectSends (pad, "sound-source:inst_1", "sound-source:inst_3", nullptr);

    const auto action = pad.getChildWithName (TF::TOUCH).getChildWithName (TF::ACTION);
    EXPECT_EQ (action.getChild (0)[TF::destination].toString(), "sound-source:inst_3");
    EXPECT_EQ (action.getChild (1)[TF::destination].toString(), "sound-source:inst_12");
    EXPECT_EQ (action.getChild (2)[TF::destination].toString(), "sound-source:INST_1");

    // A send without a destination reads as the empty text.
    juce::ValueTree bare (TF::SEND);
    regroup::redirectSends (bare, "", "sound-source:inst_3", nullptr);
    EXPECT_EQ (bare[TF::destination].toString(), "sound-source:inst_3");
}

TEST (InstrumentRegroup, NotesPlayedAndPadLookup)
{
    auto pad = padWith (5, {40, 40, 43}, {});
    EXPECT_EQ (regroup::kitNotesPlayedBy (pad), (std::set<int>{40, 43}));
    // A missing note property would read as 0 when converted to int, so it has to be told apart
    // from a real note 0.
    EXPECT_TRUE (regroup::kitNotesPlayedBy (juce::ValueTree (TF::NOTE)).empty()) << "a NOTE without a note";

    juce::ValueTree plugin (TF::PLUGIN);
    juce::ValueTree first (TF::GROUP), second (TF::GROUP);
    first.appendChild (padWith (1, {}, {}), nullptr);
    second.appendChild (pad, nullptr);
    second.appendChild (padWith (5, {}, {}), nullptr);
    plugin.appendChild (padWith (5, {}, {}), nullptr); // a loose pad is not looked at
    plugin.appendChild (first, nullptr);
    plugin.appendChild (second, nullptr);

    // The results come back through the two output trees.
    juce::ValueTree foundPad, foundGroup;
    regroup::findPadByWidgetId (plugin, 5, foundPad, foundGroup);
    // Two pads in the second group have widgetId 5, and the first in child order wins.
    EXPECT_EQ (foundPad, pad);
    EXPECT_EQ (foundGroup, second);

    juce::ValueTree nonePad, noneGroup;
    regroup::findPadByWidgetId (plugin, 99, nonePad, noneGroup);
    EXPECT_FALSE (nonePad.isValid());
    EXPECT_FALSE (noneGroup.isValid());
}
