/*
 * Checks the actions that fill or change a map from the instrument library: generating a set,
 * browsing to the next instrument of a type, rolling and clearing. Each test writes small
 * instrument files into the user's library folder, picks whole instruments or just sounds through
 * useSavedKits, runs the action on the instance's own plugin element and reads the resulting tree
 * back. Replacing an instrument gives back an id that the caller must use from then on. Most of
 * the checks concern what has to survive a replacement, what happens when the notes run out, and
 * that one undo takes back one action.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

/** An instrument file with one 0.1 square pad per x, one touch note each, saved at anchor (ax, 0.5). */
juce::String instrumentXml (const juce::String& name, const juce::String& type, std::vector<float> padXs = {0.0f},
                            float anchorX = 0.5f)
{
    juce::String pads;
    int note = 0;

    for (const auto x : padXs)
    {
        pads << "<PAD widgetId=\"" << note + 1 << "\" x=\"" << x
             << "\" y=\"0\" width=\"0.1\" height=\"0.1\"><TOUCH pipelineId=\"" << 50 + note << "\" note=\"" << note
             << "\"/></PAD>";
        ++note;
    }

    return "<KLOM_INSTRUMENT version=\"1\"><LAYOUT anchor=\"" + juce::String (anchorX) +
           " 0.5\"/><GROUP groupId=\"7\">" + pads + "<PIPELINE pipelineId=\"3\"><SOUND_SOURCE id=\"inst_9\" name=\"" +
           name + "\" type=\"" + type + "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>";
}

juce::File writeInstrument (const juce::String& fileName, const juce::String& xml)
{
    const auto file = klom::userInstrumentsFolder().getChildFile (fileName + ".instrument.xml");
    // The library folder may not exist yet in a fresh data folder, and the text can be written
    // only once it does.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (xml);
    return file;
}

/** (id, name, type) of every instrument of the own element, in child order. */
std::vector<std::array<juce::String, 3>> instrumentsOf (PluginProcessor& processor)
{
    std::vector<std::array<juce::String, 3>> result;

    // Loose pads are direct children too and are skipped. The sound source sits one level deeper,
    // inside the group's PIPELINE, hence the recursive search.
    for (const auto& child : klom_test::ownPlugin (processor))
        if (child.hasType (TF::GROUP))
        {
            const auto source = klom::findChildOfTypeRecursively (child, TF::SOUND_SOURCE);
            result.push_back ({source[TF::id].toString(), source[TF::name].toString(), source[TF::type].toString()});
        }

    return result;
}

float firstPadX (PluginProcessor& processor, const juce::String& id)
{
    // findInstrumentGroup returns the SOUND_SOURCE node, so two steps up, past the PIPELINE, lead
    // to the group that holds the pads.
    const auto group = processor.findInstrumentGroup (klom_test::ownPlugin (processor), id).getParent().getParent();
    return (float)group.getChildWithName (TF::PAD)[TF::x];
}

// Starts from the current source, so the folder lists stay as they are. With wholeInstruments set,
// generating and rolling take instruments from the library; without it, generating keeps the
// instruments and changes only their sounds.
void useSavedKits (PluginProcessor& processor, bool wholeInstruments)
{
    auto source = processor.rollSource;
    source.mode = klom::RollSource::savedKits;
    source.instruments = wholeInstruments;
    saveRollSource (processor, source);
}
} // namespace

TEST (GenerateAndBrowse, GenerateFillsAnEmptyMapInOneStep)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, true);

    writeInstrument ("Hat", instrumentXml ("Hat", "hat", {0.0f}, 0.25f));
    writeInstrument ("Kick", instrumentXml ("Kick", "kick", {0.0f, 0.2f}, 0.7f));
    klom_test::ownPlugin (*processor);

    processor->generateInstruments (true);
    const auto added = instrumentsOf (*processor);
    ASSERT_EQ (added.size(), 2u);
    EXPECT_EQ (added[0][1], "Kick"); // kick first, then hat; no snare or perc exists
    EXPECT_EQ (added[1][1], "Hat");
    // The file's pad has x 0, so its place on the map is the anchor itself: 0.7 for the kick and
    // 0.25 for the hat.
    EXPECT_NEAR (firstPadX (*processor, added[0][0]), 0.7f, 1e-4); // at the file's anchor
    EXPECT_NEAR (firstPadX (*processor, added[1][0]), 0.25f, 1e-4);
    EXPECT_TRUE (klom_test::ownPlugin (*processor).getChild (0).hasProperty ("placed"));

    // Both instruments belong to one transaction, so the single undo below must remove the two of
    // them.
    EXPECT_EQ (processor->undoManager.getUndoDescriptions()[0], "Generate");
    processor->undoManager.undo();
    EXPECT_TRUE (instrumentsOf (*processor).empty());
}

TEST (GenerateAndBrowse, BrowseWrapsAndKeepsStackBusAndChokes)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, true);

    writeInstrument ("A", instrumentXml ("Snare A", "snare"));
    writeInstrument ("B", instrumentXml ("Snare B", "snare"));
    const auto c = writeInstrument ("C", instrumentXml ("Snare C", "snare"));
    const auto kick = writeInstrument ("K", instrumentXml ("Kick", "kick"));
    auto plugin = klom_test::ownPlugin (*processor);

    // Starts from the last of the three snare files, so that one step forward has to wrap. The
    // kick is of another type and is no candidate.
    const auto snareId = processor->addInstrumentFromFile (c, {0.3f, 0.3f}, 1.0f, 0.0f, false);
    const auto kickId = processor->addInstrumentFromFile (kick, {0.7f, 0.7f}, 1.0f, 0.0f, false);
    ASSERT_TRUE (snareId.isNotEmpty() && kickId.isNotEmpty());
    processor->applyInstrumentOrder (snareId, 1); // the snare on top
    processor->setInstrumentOutputBus (snareId, 3);
    // A choke is wired for one direction at a time. Wiring both checks that a replacement takes
    // over the chokes it gives and that the other instrument's choke is pointed at the new id.
    processor->rewireInstrumentChokes (plugin, snareId, kickId, true, nullptr);
    processor->rewireInstrumentChokes (plugin, kickId, snareId, true, nullptr);
    // Taken before browsing, because the replacement is looked up by its own id and only the
    // positions in the two lists can be compared.
    const auto stack = processor->instrumentOrder();

    // +1 from the last candidate wraps to the first.
    const auto a = processor->browseInstrument (snareId, 1);
    ASSERT_TRUE (a.isNotEmpty());
    const auto source = processor->findInstrumentGroup (plugin, a);
    EXPECT_EQ (source[TF::name].toString(), "Snare A");
    EXPECT_EQ ((int)source[klom::IDs::outputBus], 3);
    EXPECT_EQ (processor->instrumentOrder().indexOf (a), stack.indexOf (snareId));
    EXPECT_TRUE (processor->instrumentChokesOf (plugin, a, kickId));
    EXPECT_TRUE (processor->instrumentChokesOf (plugin, kickId, a));
    EXPECT_NEAR (firstPadX (*processor, a), 0.3f, 1e-4); // in the old one's place
    EXPECT_EQ (processor->undoManager.getCurrentTransactionName(), "Browse instrument");

    // -1 from the first wraps to the last.
    const auto back = processor->browseInstrument (a, -1);
    EXPECT_EQ (processor->findInstrumentGroup (plugin, back)[TF::name].toString(), "Snare C");

    // Nothing of the type, or no such instrument: nothing changes.
    EXPECT_EQ (processor->browseInstrument ("inst_99", 1), "");
    // No file in the library has the type clap, so there is no candidate and the empty id reports
    // that nothing was replaced.
    processor->findInstrumentGroup (plugin, kickId).setProperty (TF::type, "clap", nullptr);
    EXPECT_EQ (processor->browseInstrument (kickId, 1), "");
}

TEST (GenerateAndBrowse, RollFallsBackToSoundsAndClearIsOneStep)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, true);

    const auto tom = writeInstrument ("Tom", instrumentXml ("Tom", "tom"));
    auto plugin = klom_test::ownPlugin (*processor);
    // Opens a fresh transaction before counting, so an entry added by clearing could not hide
    // inside an earlier one.
    processor->undoManager.beginNewTransaction();
    const auto stepsBefore = processor->undoManager.getUndoDescriptions().size();
    processor->clearMap();
    EXPECT_EQ (processor->undoManager.getUndoDescriptions().size(), stepsBefore); // an empty element records nothing

    const auto first = processor->addInstrumentFromFile (tom, {0.3f, 0.3f}, 1.0f, 0.0f, false);
    const auto second = processor->addInstrumentFromFile (tom, {0.6f, 0.3f}, 1.0f, 0.0f, false);
    // A pad outside any instrument: clearing has to remove it as well, and undo has to bring it
    // back.
    plugin.appendChild (juce::ValueTree (TF::PAD, {{TF::widgetId, 99}}), &processor->undoManager);

    // The only tom file is the instrument's own: a random browse loads it again.
    const auto rolled = processor->rollSounds (first);
    EXPECT_FALSE (rolled.isEmpty());
    EXPECT_EQ (processor->findInstrumentGroup (plugin, rolled)[TF::name].toString(), "Tom");

    // No library instrument of the type: the sounds are rolled in place.
    processor->findInstrumentGroup (plugin, second).setProperty (TF::type, "clap", nullptr);
    EXPECT_EQ (processor->rollSounds (second), second);

    // Separates clearing from the edits above, so the one undo returns to two instruments and the
    // loose pad and goes no further back.
    processor->undoManager.beginNewTransaction();
    processor->clearMap();
    EXPECT_EQ (plugin.getNumChildren(), 0);
    EXPECT_EQ (processor->undoManager.getUndoDescriptions()[0], "Clear playground");
    processor->undoManager.undo();
    EXPECT_EQ (instrumentsOf (*processor).size(), 2u);
    EXPECT_TRUE (plugin.getChildWithName (TF::PAD).isValid());
}

TEST (GenerateAndBrowse, GenerateOnAFullMapReplacesByPadCountAndKeepsWhatDoesNotFit)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, true);

    juce::StringArray messages;
    // Collects the texts meant for the user, which are checked at the end and also printed when a
    // run fails.
    processor->userMessageHook = [&] (const juce::String& text) { messages.add (text); };

    // 129 pads on notes 0..127 and 0 again: more than the 128 notes there are.
    std::vector<float> bigPads;

    for (int i = 0; i < 129; ++i)
        bigPads.push_back (0.001f * (float)i);

    auto big = instrumentXml ("Big", "kick", bigPads);

    // Only 128 really changes, to 128 % 128 = 0; every other number is replaced by itself. The
    // quotes in the pattern keep a short number from matching the start of a longer one. Big now
    // holds 128 different notes but needs 129, since needs count occurrences.
    for (int note = 128; note >= 0; --note)
        big = big.replace ("note=\"" + juce::String (note) + "\"", "note=\"" + juce::String (note % 128) + "\"");

    writeInstrument ("Big", big);
    const auto small = writeInstrument ("Single", instrumentXml ("Single", "snare"));
    writeInstrument ("Multi", instrumentXml ("Multi", "snare", {0.0f, 0.2f}));
    // Saved as a clap and turned into a kick only after loading. Big is then the only kick in the
    // library, so generating has to try it and cannot pick Pair again.
    const auto kickPair = writeInstrument ("Pair", instrumentXml ("Pair", "clap", {0.0f, 0.2f}));

    auto plugin = klom_test::ownPlugin (*processor);
    const auto snareId = processor->addInstrumentFromFile (small, {0.3f, 0.3f}, 1.0f, 0.0f, false);
    const auto kickId = processor->addInstrumentFromFile (kickPair, {0.6f, 0.6f}, 1.0f, 0.0f, false);
    ASSERT_TRUE (snareId.isNotEmpty() && kickId.isNotEmpty());
    processor->findInstrumentGroup (plugin, kickId).setProperty (TF::type, "kick", nullptr);

    // The pick is random, so a single run could miss a wrong choice of the two-pad Multi for the
    // one-pad snare; repeating makes that likely to show.
    for (int run = 0; run < 8; ++run)
    {
        processor->generateInstruments (true);
        const auto now = instrumentsOf (*processor);
        ASSERT_EQ (now.size(), 2u) << run << ": " << (now.empty() ? juce::String() : now[0][1]) << " / "
                                   << messages.joinIntoString (" | ");

        // The one-pad snare only ever becomes the one-pad library snare.
        EXPECT_EQ (now[0][1] == "Pair" ? now[1][1] : now[0][1], "Single");
        // The two-pad kick cannot take Big even with its own numbers back: it stays.
        EXPECT_TRUE (now[0][1] == "Pair" || now[1][1] == "Pair");
    }

    ASSERT_FALSE (messages.isEmpty());
    // The capacity text is reused with its "Can't add" opening cut off, because here an existing
    // instrument is kept and nothing was being added.
    EXPECT_TRUE (messages[0].startsWith ("Kept an instrument: Big: it needs 129 gesture notes")) << messages[0];
    EXPECT_FALSE (messages[0].contains ("Can't add"));
}

TEST (GenerateAndBrowse, GenerateWithTheSwitchOffRollsEverySoundInOneStep)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, false);
    // A library kick that would be a candidate if whole instruments were generated; with the
    // switch off it must be ignored.
    writeInstrument ("Other", instrumentXml ("Other", "kick"));

    auto plugin = klom_test::ownPlugin (*processor);
    std::vector<juce::ValueTree> kitsOfEach;

    for (int i = 1; i <= 3; ++i)
    {
        const auto id = "inst_" + juce::String (i);
        klom_test::GroupBuilder builder (id, i);
        builder.sound ("/x/a.wav", 36).sourceProperty (TF::type, "kick").pad (i, 0, {60 + i});
        plugin.appendChild (builder.build(), nullptr);

        // The handle kept in kitsOfEach refers to the live node, so the checks below see the
        // result of the roll and of the undo without another search.
        auto kits = processor->findInstrumentGroup (plugin, id).getOrCreateChildWithName (klom::IDs::KITS, nullptr);
        kits.setProperty (klom::IDs::current, "A", nullptr);

        for (const auto* name : {"A", "B"})
            kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, name}}), nullptr);

        kitsOfEach.push_back (kits);
    }

    // Empties the history, so the comparison with a list of exactly one entry proves that all
    // three rolls share one step.
    processor->undoManager.clearUndoHistory();
    processor->generateInstruments (true);

    for (const auto& kits : kitsOfEach)
        EXPECT_EQ (kits[klom::IDs::current].toString(), "B"); // the only other saved kit

    EXPECT_EQ (instrumentsOf (*processor)[0][1], "inst_1"); // the instruments themselves stay
    EXPECT_EQ (processor->undoManager.getUndoDescriptions(), juce::StringArray ("Generate"));
    processor->undoManager.undo();

    for (const auto& kits : kitsOfEach)
        EXPECT_EQ (kits[klom::IDs::current].toString(), "A");
}

TEST (GenerateAndBrowse, BrowseCountsTheReplacedInstrumentsNumbersAsFree)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    useSavedKits (*processor, false);

    // The pads lie 0.001 apart and overlap heavily, which does not matter: only their number
    // counts here.
    const auto padsAt = [] (int count)
    {
        std::vector<float> xs;

        for (int i = 0; i < count; ++i)
            xs.push_back (0.001f * (float)i);

        return xs;
    };

    const auto old = writeInstrument ("A Old", instrumentXml ("Old", "snare", padsAt (100)));
    writeInstrument ("B Wide", instrumentXml ("Wide", "snare", padsAt (100)));
    // This file uses notes 0 to 19, which the old snare's file uses too. That 120 different notes
    // are in use afterwards shows that loading gives out new numbers where they clash.
    const auto other = writeInstrument ("C Other", instrumentXml ("Other", "kick", padsAt (20)));

    auto plugin = klom_test::ownPlugin (*processor);
    const auto oldId = processor->addInstrumentFromFile (old, {0.3f, 0.3f}, 1.0f, 0.0f, false);
    ASSERT_TRUE (processor->addInstrumentFromFile (other, {0.7f, 0.7f}, 1.0f, 0.0f, false).isNotEmpty());

    // 120 notes in use, 8 free: the new 100 fit only with the old instrument's 100 back.
    ASSERT_EQ (processor->freeNotesAndControllers (plugin).first, 120);
    juce::StringArray messages;
    processor->userMessageHook = [&] (const juce::String& text) { messages.add (text); };
    // Wide is the only other snare. Its need of 100 is met by 8 free + 100 handed back = 108;
    // without that credit it would be refused and the id would come back empty.
    const auto wide = processor->browseInstrument (oldId, 1);
    ASSERT_TRUE (wide.isNotEmpty()) << messages.joinIntoString (" | ");
    EXPECT_EQ (processor->findInstrumentGroup (plugin, wide)[TF::name].toString(), "Wide");
    EXPECT_TRUE (messages.isEmpty());
}
