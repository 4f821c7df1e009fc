/*
 * Exercises the instrument library and the adding of instruments to the map, using small XML files
 * written on the spot. InstanceRoots comes first in each test, then a processor, then the files,
 * which instrumentLibrary() lists or addInstrumentFromFile() turns into a group under the plugin
 * element. That call returns the new id, or an empty string when nothing was added, and groupOf()
 * and padX() use the id to read the result back from the tree. The element from ownPlugin() has to
 * be there before an instrument can be added.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

/** An instrument file of pads at the given x (relative to its anchor), each
    0.1 square with one touch note. */
juce::String instrumentXml (const juce::String& name, const juce::String& type, std::vector<float> padXs = {0.0f},
                            const juce::String& extraSource = {})
{
    juce::String pads;
    int note = 0;

    // Note, widget and pipeline numbers come from one counter, so they stay distinct within a
    // file: the first pad gets widget 1, pipeline 50 and note 0, the second gets 2, 51 and 1.
    for (const auto x : padXs)
    {
        pads << "<PAD widgetId=\"" << note + 1 << "\" x=\"" << x
             << "\" y=\"0\" width=\"0.1\" height=\"0.1\"><TOUCH pipelineId=\"" << 50 + note << "\" note=\"" << note
             << "\"/></PAD>";
        ++note;
    }

    // Group 7, pipeline 3 and inst_9 are the same in every file written here. The ids returned by
    // addInstrumentFromFile() start at inst_1 instead, so an id in a file is not the one the map
    // uses.
    return "<KLOM_INSTRUMENT version=\"1\"><LAYOUT anchor=\"0.5 0.5\"/><GROUP groupId=\"7\">" + pads +
           "<PIPELINE pipelineId=\"3\"><SOUND_SOURCE id=\"inst_9\" name=\"" + name + "\" type=\"" + type + "\" " +
           extraSource + "/></PIPELINE></GROUP></KLOM_INSTRUMENT>";
}

void write (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // A failed ASSERT leaves just this helper, not the calling test, which then runs on without
    // the file.
    ASSERT_TRUE (file.replaceWithText (text));
}

juce::ValueTree groupOf (PluginProcessor& processor, const juce::String& id)
{
    // findInstrumentGroup() yields the sound source node, so two steps up, over its pipeline, lead
    // to the group. For an unknown id the tree is invalid and so are its parents.
    return processor.findInstrumentGroup (klom_test::ownPlugin (processor), id).getParent().getParent();
}

// Counts pads alone: seen++ runs after the type check has passed, so layout or pipeline nodes
// among the children don't shift the index. Returns -1 when there are too few pads, a value none
// of the expected positions come near.
float padX (const juce::ValueTree& group, int index = 0)
{
    int seen = 0;

    for (const auto& child : group)
        if (child.hasType (TF::PAD) && seen++ == index)
            return (float)child[TF::x];

    return -1.0f;
}
} // namespace

TEST (InstrumentLibrary, UserHidesFactoryAndChangesShowUp)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    const auto user = klom::userInstrumentsFolder();
    const auto factory = klom::factoryInstrumentsFolder();
    EXPECT_EQ (factory, roots.sharedRoot().getChildFile ("Factory Instruments"));
    write (factory.getChildFile ("Kick.instrument.xml"), instrumentXml ("Kick", "kick"));
    write (factory.getChildFile ("Hat.instrument.xml"), instrumentXml ("Hat", "hat"));
    // Same name as the factory Kick but another type, so the type tells which of the two files was
    // listed.
    write (user.getChildFile ("My Kick.instrument.xml"), instrumentXml ("Kick", "perc"));

    auto library = processor->instrumentLibrary();
    // Three files give two entries: the user's Kick stands in for the factory one and comes before
    // the Hat.
    ASSERT_EQ (library.size(), 2u);
    EXPECT_EQ (library[0].name, "Kick");
    EXPECT_EQ (library[0].type, "perc");
    EXPECT_EQ (library[1].name, "Hat");

    // Rewritten in place (the folder's time stays): seen once 5 s have passed.
    const auto listedAt = juce::Time::getMillisecondCounterHiRes();
    {
        juce::FileOutputStream out (user.getChildFile ("My Kick.instrument.xml"));
        ASSERT_TRUE (out.openedOk());
        // An output stream on an existing file starts at its end. Going back to 0 and truncating
        // replaces the content while the file itself stays in place, so the folder sees no file
        // come or go.
        out.setPosition (0);
        out.truncate();
        out << instrumentXml ("Kick", "tom");
    }

    library = processor->instrumentLibrary();

    // The old type is expected just while well under the 5 s have gone by. On a slow machine the
    // rewrite may take longer, and then either type would be right.
    if (juce::Time::getMillisecondCounterHiRes() - listedAt < 4000.0)
    {
        EXPECT_EQ (library[0].type, "perc");
    }

    // Polls rather than sleeping for a fixed time. The limit of 20 s keeps a change that never
    // shows from hanging the run, and the check after the loop then reports it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;

    while (processor->instrumentLibrary()[0].type != "tom" && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (50);

    EXPECT_EQ (processor->instrumentLibrary()[0].type, "tom");

    // A file added: at once. A Tom.Low factory file lists under its own name.
    write (factory.getChildFile ("Tom.Low.instrument.xml"), instrumentXml ("Low Tom", "tom"));
    library = processor->instrumentLibrary();
    ASSERT_EQ (library.size(), 3u);
    EXPECT_EQ (library[2].name, "Low Tom");
}

TEST (InstrumentLibrary, AddingFromFiles)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    const auto factoryFile = klom::factoryInstrumentsFolder().getChildFile ("Tom.Low.instrument.xml");
    // Two pads at equal distances from the anchor make scaling visible in both directions. The bus
    // and the cuts link belong to the map the file came from and must not survive the addition.
    write (factoryFile, instrumentXml ("Low Tom", "tom", {-0.1f, 0.1f}, "outputBus=\"3\" cuts=\"inst_2\""));
    const auto userFile = roots.userRoot().getChildFile ("Elsewhere/Clap.instrument.xml");
    write (userFile, instrumentXml ("Clap", "clap", {0.0f}, "libraryOrigin=\"user:x\""));

    // No own element: nothing.
    EXPECT_EQ (processor->addInstrumentFromFile (userFile, {0.5f, 0.5f}, 1.0f, 0.0f, false), "");
    // The same user file was refused just above and is accepted further down, once this element
    // exists.
    auto plugin = klom_test::ownPlugin (*processor);
    EXPECT_EQ (processor->addInstrumentFromFile (userFile.getSiblingFile ("none.instrument.xml"), {0.5f, 0.5f}, 1.0f,
                                                 0.0f, false),
               "");

    // The failed attempts used up no id, so the first instrument added is inst_1.
    const auto tom = processor->addInstrumentFromFile (factoryFile, {0.4f, 0.3f}, 2.0f, 0.0f, false);
    ASSERT_EQ (tom, "inst_1");
    auto group = groupOf (*processor, tom);
    auto source = processor->findInstrumentGroup (plugin, tom);
    // The origin holds the file name up to its first dot, "Tom", and not the listed name "Low
    // Tom".
    EXPECT_EQ (source[klom::IDs::libraryOrigin].toString(), "factory:Tom");
    EXPECT_FALSE (source.hasProperty (klom::IDs::outputBus));
    EXPECT_FALSE (source.hasProperty (klom::IDs::cuts));
    EXPECT_NEAR (padX (group, 0), 0.4f - 0.2f, 1e-5f); // doubled, then placed at 0.4
    EXPECT_NEAR (padX (group, 1), 0.4f + 0.2f, 1e-5f);
    // Sizes scale along with positions: 0.1 doubled is 0.2.
    EXPECT_NEAR ((float)group.getChild (0)[TF::width], 0.2f, 1e-6f);
    EXPECT_TRUE (group.hasProperty ("placed"));

    // 1.00005: no rescaling; the user file keeps its own origin.
    const auto clap = processor->addInstrumentFromFile (userFile, {0.1f, 0.1f}, 1.00005f, 0.0f, false);
    ASSERT_EQ (clap, "inst_2");
    // Applying the factor would give 0.100005, which is 5e-6 off and far outside this tolerance,
    // so the check does notice a rescale.
    EXPECT_NEAR ((float)groupOf (*processor, clap).getChild (0)[TF::width], 0.1f, 1e-7f);
    EXPECT_EQ (processor->findInstrumentGroup (plugin, clap)[klom::IDs::libraryOrigin].toString(), "user:x");

    // One undo step takes the addition away when the caller opened one.
    processor->undoManager.beginNewTransaction ("Add");
    ASSERT_EQ (processor->addInstrumentFromFile (userFile, {0.8f, 0.8f}, 1.0f, 0.0f, false), "inst_3");
    // Beginning a transaction without changing anything adds no step, so undo() takes back "Add".
    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_FALSE (processor->findInstrumentGroup (plugin, "inst_3").isValid());
}

TEST (InstrumentLibrary, AnAddedInstrumentIsStackedAndCountsAsSaved)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    // Called for its effect alone, since an instrument can't be added without the plugin element.
    klom_test::ownPlugin (*processor);
    const auto file = roots.userRoot().getChildFile ("Snare.instrument.xml");
    write (file, instrumentXml ("Snare", "snare", {0.0f, 0.2f}));

    // Right after its addition each counts as saved in the form it has in the
    // map, its gesture quantizers included.
    const auto countsAsSaved = [&] (const juce::String& id)
    {
        const auto group = groupOf (*processor, id);
        // Checked before at(), which throws on a missing key.
        ASSERT_EQ (processor->savedInstrumentFingerprints.count (id), 1u) << id;
        EXPECT_EQ (processor->savedInstrumentFingerprints.at (id), klom::instrumentFingerprint (group)) << id;
        // The written XML has no quantizer, so it is put in during the addition. The fingerprint
        // must be taken after that, or a new instrument would at once look changed.
        EXPECT_TRUE (klom::findChildOfTypeRecursively (group, TF::QUANTIZER).isValid()) << id;
    };

    // No pending position: each goes on top.
    ASSERT_EQ (processor->addInstrumentFromFile (file, {0.2f, 0.2f}, 1.0f, 0.0f, false), "inst_1");
    countsAsSaved ("inst_1");
    ASSERT_EQ (processor->addInstrumentFromFile (file, {0.2f, 0.6f}, 1.0f, 0.0f, false), "inst_2");
    countsAsSaved ("inst_2");
    EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), "inst_1,inst_2");

    // A pending position is taken, then cleared.
    processor->pendingInstrumentStackIndex = 0;
    ASSERT_EQ (processor->addInstrumentFromFile (file, {0.6f, 0.2f}, 1.0f, 0.0f, false), "inst_3");
    countsAsSaved ("inst_3");
    EXPECT_EQ (processor->pendingInstrumentStackIndex, -1);
    EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), "inst_3,inst_1,inst_2");
    // The numbers follow the order inst_3, inst_1, inst_2, so the older instruments are renumbered
    // too.
    EXPECT_EQ ((int)groupOf (*processor, "inst_3")[TF::zOrder], 0);
    EXPECT_EQ ((int)groupOf (*processor, "inst_2")[TF::zOrder], 2);
}

TEST (InstrumentLibrary, FreeSpotsAndCapacity)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = klom_test::ownPlugin (*processor);
    const auto file = roots.userRoot().getChildFile ("One.instrument.xml");
    write (file, instrumentXml ("One", "perc", {-0.05f}));

    // Nothing near: the requested position. (Pad box -0.05..0.05 around the point.)
    plugin.appendChild (juce::ValueTree (TF::PAD, {{TF::x, 0.9}, {TF::y, 0.9}, {TF::width, 0.05}, {TF::height, 0.05}}),
                        nullptr);
    // The last argument asks for a free spot. The pad lies at -0.05 from the anchor, so x is 0.2 -
    // 0.05 = 0.15 when the requested point is taken.
    auto id = processor->addInstrumentFromFile (file, {0.2f, 0.2f}, 1.0f, 0.0f, true);
    EXPECT_NEAR (padX (groupOf (*processor, id)), 0.15f, 1e-5f);

    // At the same point again: the first ring's first spot is above (0, -1).
    id = processor->addInstrumentFromFile (file, {0.2f, 0.2f}, 1.0f, 0.0f, true);
    auto group = groupOf (*processor, id);
    EXPECT_NEAR (padX (group), 0.15f, 1e-5f);
    // The step of 0.13 is the pad's 0.1 plus a gap of 0.03: the new pad spans y 0.07 to 0.17,
    // clear of the first one at 0.2.
    EXPECT_NEAR ((float)group.getChild (0)[TF::y], 0.2f - 0.13f, 1e-5f);

    // Then to the right (1, 0).
    id = processor->addInstrumentFromFile (file, {0.2f, 0.2f}, 1.0f, 0.0f, true);
    EXPECT_NEAR (padX (groupOf (*processor, id)), 0.15f + 0.13f, 1e-5f);

    // Capacity: fill the notes up to 126 in use; a two-pad instrument fits no more.
    // (Built apart and added once: every change of the map reloads the session.)
    juce::ValueTree filler (TF::GROUP);

    // Takes notes 0 to 125. Of the 128 MIDI notes at most 126 and 127 are left, too few for the
    // three pads of Big.
    for (int n = 0; n < 126; ++n)
    {
        juce::ValueTree pad (TF::PAD, {{TF::x, 2.0}, {TF::y, 2.0}});
        pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, n}}), nullptr);
        filler.appendChild (pad, nullptr);
    }

    plugin.appendChild (filler, nullptr);

    const auto big = roots.userRoot().getChildFile ("Big.Kit.instrument.xml");
    write (big, instrumentXml ("Big", "perc", {0.0f, 0.2f, 0.4f}));
    // Counted after the filler went in, so the last check shows that a refused instrument leaves
    // no group behind.
    const auto count = plugin.getNumChildren();
    EXPECT_EQ (processor->addInstrumentFromFile (big, {0.5f, 0.5f}, 1.0f, 0.0f, false), ""); // no hook: silent
    juce::String told;
    processor->userMessageHook = [&] (const juce::String& text) { told = text; };
    EXPECT_EQ (processor->addInstrumentFromFile (big, {0.5f, 0.5f}, 1.0f, 0.0f, false), "");
    EXPECT_TRUE (told.startsWith ("Can't add Big:")) << told;
    EXPECT_EQ (plugin.getNumChildren(), count);
}
