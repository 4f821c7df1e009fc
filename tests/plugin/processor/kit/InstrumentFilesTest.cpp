/*
 * Covers saving an instrument to a library file and knowing later whether the live one still
 * matches it. `userLibraryFileFor` picks the file and may rename a factory instrument first;
 * `exportInstrumentTree` then writes a cleaned copy of the group, taking samples into the library
 * on the way. The saved text is remembered per instrument, and both `hasInstrumentDrifted` and
 * `persistKitsToLibrary` depend on it. The tests read the written files back and also compare the
 * live tree before and after, since an export must not change it.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/InstrumentSave.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom_test::GroupBuilder;
using klom_test::InstanceRoots;

// Records what the processor reports: notices go to `messages`, and each library change raises
// `libraryChanges`.
struct InstrumentFiles : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        processor->userMessageHook = [this] (const juce::String& text) { messages.add (text); };
        processor->onInstrumentLibraryChanged = [this] { ++libraryChanges; };
    }

    void TearDown() override
    {
        if (processor != nullptr)
        {
            // Both hooks capture `this` and touch members that are destroyed before the processor,
            // so they are cleared first.
            processor->userMessageHook = nullptr;
            processor->onInstrumentLibraryChanged = nullptr;
        }
    }

    // The returned tree refers to the node now in the live map, so setting a property on it edits
    // the live instrument. No undo manager is used, hence no undo step.
    juce::ValueTree add (const GroupBuilder& builder)
    {
        auto group = builder.build();
        plugin.appendChild (group, nullptr);
        return group;
    }

    /** A factory instrument file whose listed name is the given one. */
    void writeFactoryInstrument (const juce::String& name)
    {
        const auto file = klom::factoryInstrumentsFolder().getChildFile (name + ".instrument.xml");
        ASSERT_TRUE (file.replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><LAYOUT origin=\"center\"/><GROUP>"
                                           "<PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" height=\"0.1\">"
                                           "<TOUCH pipelineId=\"5\" note=\"0\"/></PAD><PIPELINE pipelineId=\"3\">"
                                           "<SOUND_SOURCE id=\"inst_1\" name=\"" +
                                           name + "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>"));
    }

    // Gives null when the text is not well-formed XML, so callers assert on the result before
    // using it.
    static std::unique_ptr<juce::XmlElement> readXml (const juce::File& file)
    {
        return juce::parseXML (file.loadFileAsString());
    }

    /** Every `samplePath` of the file's `SOUND`s and `KIT_SAMPLE`s, in document order. */
    static juce::StringArray samplePathsIn (const juce::File& file)
    {
        juce::StringArray paths;
        const auto tree = juce::ValueTree::fromXml (file.loadFileAsString());

        // Named as a `std::function` so that the lambda can call itself through the captured
        // reference; with `auto` it could not name itself in its own body.
        std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
        {
            if (node.hasProperty (S::samplePath))
                paths.add (node.getType().toString() + ":" + node[S::samplePath].toString());

            for (const auto& child : node)
                walk (child);
        };

        walk (tree);
        return paths;
    }

    // Comes before `processor`, so the folders are set up before the instance is created and go
    // after it.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin;
    juce::StringArray messages;
    int libraryChanges = 0;
};
} // namespace

TEST_F (InstrumentFiles, FactoryInstrumentIsSavedAsAUserCopyOnceAndAfterwardsIntoThatCopy)
{
    writeFactoryInstrument ("Kick");
    // The `libraryOrigin` value "factory:" plus the name is what ties a live instrument to the
    // factory file written above.
    auto group = add (GroupBuilder ("inst_1", 1)
                          .pad (1, 0, {60})
                          .sourceProperty (TF::name, "Kick")
                          .sourceProperty (klom::IDs::libraryOrigin, "factory:Kick"));
    auto source = klom_test::soundSourceIn (group);

    EXPECT_TRUE (processor->isFactoryInstrumentName ("Kick"));
    // Factory names are compared with upper and lower case kept apart.
    EXPECT_FALSE (processor->isFactoryInstrumentName ("kick"));

    // More than a query: for a factory instrument it also renames the live sound source and sends
    // a notice. The file itself is written only by the export further down.
    const auto target = processor->userLibraryFileFor ("inst_1");
    EXPECT_EQ (target, klom::userInstrumentsFolder().getChildFile ("Kick mod.instrument.xml"));
    EXPECT_EQ (source[TF::name].toString(), "Kick mod");
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Saved as \"Kick mod\" in your instruments. The factory \"Kick\" is untouched.");
    EXPECT_FALSE (processor->undoManager.canUndo()); // the rename is no undo step

    // The export takes its target from the caller, so the file chosen above has to be passed on.
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_1", target));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (libraryChanges, 1);
    EXPECT_TRUE (klom::factoryInstrumentsFolder()
                     .getChildFile ("Kick.instrument.xml")
                     .loadFileAsString()
                     .contains ("name=\"Kick\""));

    // Saved again: the same copy, nothing said.
    EXPECT_EQ (processor->userLibraryFileFor ("inst_1"), target);
    // After the rename the instrument counts as a user one, so asking again gives neither a second
    // " mod" nor a second notice.
    EXPECT_EQ (messages.size(), 1);

    // A second factory Kick while "Kick mod" belongs to the first: "Kick mod 2".
    auto second = add (GroupBuilder ("inst_2", 2)
                           .pad (2, 0, {61})
                           .sourceProperty (TF::name, "Kick")
                           .sourceProperty (klom::IDs::libraryOrigin, "factory:Kick"));
    // The name "Kick mod" is taken by now, so counting starts at 2.
    EXPECT_EQ (processor->userLibraryFileFor ("inst_2"),
               klom::userInstrumentsFolder().getChildFile ("Kick mod 2.instrument.xml"));
    EXPECT_EQ (klom_test::soundSourceIn (second)[TF::name].toString(), "Kick mod 2");
    EXPECT_EQ (messages[1], "Saved as \"Kick mod 2\" in your instruments. The factory \"Kick\" is untouched.");

    // A user instrument, and one without a name, are saved under their own name or id.
    add (GroupBuilder ("inst_3", 3).pad (3, 0, {62}).sourceProperty (TF::name, "Snare: dry"));
    // `createLegalFileName` drops the colon, so the file is called "Snare dry.instrument.xml"
    // while the instrument's own name is a separate matter.
    EXPECT_EQ (processor->userLibraryFileFor ("inst_3"),
               klom::userInstrumentsFolder().getChildFile (juce::File::createLegalFileName ("Snare: dry") +
                                                           ".instrument.xml"));
    add (GroupBuilder ("inst_4", 4).pad (4, 0, {63}).sourceProperty (TF::name, ""));
    EXPECT_EQ (processor->userLibraryFileFor ("inst_4").getFileName(), "inst_4.instrument.xml");
    // An unknown id gives an empty `File`, and an export for it fails even with a usable target.
    EXPECT_EQ (processor->userLibraryFileFor ("nobody"), juce::File());
    EXPECT_FALSE (processor->exportInstrumentTree ("nobody", target));
    // Only the two factory instruments caused a notice; the user ones are saved silently.
    EXPECT_EQ (messages.size(), 2);
}

TEST_F (InstrumentFiles, FileTextLayoutNumbersLineEndsAndWiring)
{
    // The three source properties are session wiring, put here so that their absence from the file
    // means something.
    auto group = add (GroupBuilder ("inst_1", 1)
                          .pad (1, 0, {60})
                          .pad (2, 0, {61})
                          .sourceProperty (klom::IDs::outputBus, 3)
                          .sourceProperty (klom::IDs::cuts, "inst_2")
                          .sourceProperty (klom::IDs::cutBlock, true));
    add (GroupBuilder ("inst_2", 2).pad (3, 0, {62}));
    // Adds a real choke action to the live group; without it the later search for "choke" in the
    // text would pass on its own.
    processor->rewireInstrumentChokes (plugin, "inst_1", "inst_2", true, nullptr);
    group.setProperty ("slotBox", "0 0 1 1", nullptr);

    // Pads of a twelve by one box whose middle is at (6, 0.5): widths 1/3.
    auto pad1 = group.getChild (0), pad2 = group.getChild (1);
    pad1.setProperty (TF::x, 0.0, nullptr).setProperty (TF::y, 0.0, nullptr);
    pad1.setProperty (TF::width, 1.0 / 3.0, nullptr).setProperty (TF::height, 1.0, nullptr);
    // The right pad ends at 12 - 1/3 + 1/3 = 12, so the box spans 0 to 12 across and 0 to 1 down.
    pad2.setProperty (TF::x, 12.0 - 1.0 / 3.0, nullptr).setProperty (TF::y, 0.0, nullptr);
    pad2.setProperty (TF::width, 1.0 / 3.0, nullptr).setProperty (TF::height, 1.0, nullptr);
    // Taken after the last edit, as the later comparison must see only what the export does.
    const auto liveBefore = group.toXmlString();

    const auto file = roots.temp.folder.getChildFile ("out/Mine.instrument.xml");
    // The export does not create folders. The failed attempt must not report a library change
    // either.
    EXPECT_FALSE (processor->exportInstrumentTree ("inst_1", file)); // no such folder: nothing written
    EXPECT_EQ (libraryChanges, 0);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_1", file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Built from the raw bytes, so that the line ends and the very first byte are checked as they
    // stand on disk.
    const juce::String text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_TRUE (
        text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KLOM_INSTRUMENT version=\"1\">\r\n"))
        << text;
    // With all CR LF pairs removed, a CR or LF that is still found must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in CR LF";
    // 0xef is the first byte of the UTF-8 byte-order mark.
    EXPECT_NE ((unsigned char)text[0], 0xef) << "no byte-order mark";

    const auto xml = readXml (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KLOM_INSTRUMENT");
    const auto* layout = xml->getFirstChildElement();
    ASSERT_NE (layout, nullptr);
    EXPECT_EQ (layout->getTagName(), "LAYOUT");
    EXPECT_EQ (layout->getStringAttribute ("origin"), "center");
    // The middle of the box, (0 + 12) / 2 and (0 + 1) / 2. Together with `bounds` it keeps the
    // place and size that the centred pads no longer show.
    EXPECT_EQ (layout->getStringAttribute ("anchor"), "6 0.5");
    EXPECT_EQ (layout->getStringAttribute ("bounds"), "12 1");
    // Both pads measure 1/3 by 1, and numbers are written with at most five decimals.
    EXPECT_EQ (layout->getStringAttribute ("padRef"), "0.33333 1");

    const auto* copy = layout->getNextElement();
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getTagName(), "GROUP");
    EXPECT_FALSE (copy->hasAttribute ("slotBox"));
    const auto* firstPad = copy->getChildByName ("PAD");
    ASSERT_NE (firstPad, nullptr);
    // Pad positions are stored relative to the anchor: 0 - 6 = -6 and 0 - 0.5 = -0.5.
    EXPECT_EQ (firstPad->getStringAttribute ("x"), "-6.0");
    EXPECT_EQ (firstPad->getStringAttribute ("y"), "-0.5");
    EXPECT_EQ (firstPad->getStringAttribute ("width"), "0.33333");

    // The file has no session wiring; the live map keeps all of it.
    const auto* source = copy->getChildByName ("PIPELINE")->getChildByName ("SOUND_SOURCE");
    ASSERT_NE (source, nullptr);
    EXPECT_FALSE (source->hasAttribute ("outputBus"));
    EXPECT_FALSE (source->hasAttribute ("cuts"));
    EXPECT_FALSE (source->hasAttribute ("cutBlock"));
    EXPECT_FALSE (text.contains ("\"choke\""));
    // The cleaning, centring and rounding were done on a copy; the live group is the same to the
    // letter.
    EXPECT_EQ (group.toXmlString(), liveBefore);
    EXPECT_TRUE (processor->instrumentChokesOf (plugin, "inst_1", "inst_2"));

    // A group without pads: the layout holds only its origin.
    add (GroupBuilder ("inst_5", 5));
    const auto bare = roots.temp.folder.getChildFile ("out/Bare.instrument.xml");
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_5", bare));
    const auto bareXml = readXml (bare);
    ASSERT_NE (bareXml, nullptr);
    // With no pads there is no box to measure, so `anchor`, `bounds` and `padRef` are left out
    // instead of being written as zeros.
    EXPECT_EQ (bareXml->getFirstChildElement()->getNumAttributes(), 1);
    EXPECT_EQ (bareXml->getFirstChildElement()->getStringAttribute ("origin"), "center");
}

// Covers the ways a sample path can go: copied, reused, renamed because of a clash, already in the
// library, or left as it is.
TEST_F (InstrumentFiles, SamplesAreCopiedIntoTheLibraryOnceUnderNamesThatNeverCollide)
{
    const auto imported = klom::importedSamplesFolder();
    const auto hitA = klom_test::writeToneWav (roots.temp.folder.getChildFile ("a/hit.wav"), 0.25f);
    // Same file name as `hitA` but a different tone, so the two clash by name and differ by
    // content.
    const auto hitB = klom_test::writeToneWav (roots.temp.folder.getChildFile ("b/hit.wav"), 0.75f);
    const auto inLibrary = klom_test::writeToneWav (imported.getChildFile ("drums/in.wav"));
    const auto notes = roots.temp.folder.getChildFile ("a/notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not a sample"));
    // An extension in capitals must still count as an audio file, and the name must keep its case.
    const auto upper = klom_test::writeToneWav (roots.temp.folder.getChildFile ("c/LOUD.WAV"));

    // Note 1 repeats `hitA`, which must not cause a second copy. Notes 3 and 4 name one library
    // file, once by full path and once by its `USER_LIB/` form. Notes 5 and 6, a text file and a
    // file that does not exist, cannot be copied.
    auto group = add (GroupBuilder ("inst_1", 1)
                          .pad (1, 0, {0})
                          .sound (hitA, 0)
                          .sound (hitA, 1)
                          .sound (hitB, 2)
                          .sound (inLibrary, 3)
                          .sound ("USER_LIB/drums/in.wav", 4)
                          .sound (notes, 5)
                          .sound (roots.temp.folder.getChildFile ("gone.wav"), 6)
                          .sound (upper, 7));
    auto source = klom_test::soundSourceIn (group);
    juce::ValueTree kits (klom::IDs::KITS, {{klom::IDs::current, "Live"}});
    // The preset "Live" is the current one and holds a stale sample with id 99, which the saved
    // file must not contain. "Old" refers to `hitB` by its full path.
    kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, "Live"}, {"tag", "keep"}},
                                       {juce::ValueTree (klom::IDs::KIT_SAMPLE, {{S::soundId, 99}})}),
                      nullptr);
    kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, "Old"}},
                                       {juce::ValueTree (klom::IDs::KIT_SAMPLE,
                                                         {{S::soundId, 1}, {S::samplePath, hitB.getFullPathName()}})}),
                      nullptr);
    source.appendChild (kits, nullptr);
    const auto liveBefore = group.toXmlString();

    const auto file = klom::userInstrumentsFolder().getChildFile ("Hits.instrument.xml");
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_1", file));

    const auto paths = samplePathsIn (file);
    // The two that cannot be copied keep their absolute paths; the others all come out in the
    // `USER_LIB/` form.
    const juce::StringArray sounds{"SOUND:USER_LIB/hit.wav",
                                   "SOUND:USER_LIB/hit.wav",
                                   "SOUND:USER_LIB/hit (2).wav",
                                   "SOUND:USER_LIB/drums/in.wav",
                                   "SOUND:USER_LIB/drums/in.wav",
                                   "SOUND:" + notes.getFullPathName(),
                                   "SOUND:" + roots.temp.folder.getChildFile ("gone.wav").getFullPathName(),
                                   "SOUND:USER_LIB/LOUD.WAV"};
    // At least as many, because the samples in the kit presets follow the sounds in the list.
    // Fatal, since the loop indexes it.
    ASSERT_GE (paths.size(), sounds.size());

    for (int i = 0; i < sounds.size(); ++i)
        EXPECT_EQ (paths[i], sounds[i]) << i;

    // The current kit preset is a fresh snapshot with the preset's own
    // properties; the other preset only has its paths rewritten.
    const auto tree = juce::ValueTree::fromXml (file.loadFileAsString());
    const auto savedKits = klom_test::soundSourceIn (tree).getChildWithName (klom::IDs::KITS);
    ASSERT_EQ (savedKits.getNumChildren(), 2);
    const auto live = savedKits.getChild (0);
    EXPECT_EQ (live[klom::IDs::name].toString(), "Live");
    EXPECT_EQ (live["tag"].toString(), "keep");
    // Eight samples, one for each sound in the kit; the old entry with id 99 is gone.
    ASSERT_EQ (live.getNumChildren(), 8);
    EXPECT_EQ ((int)live.getChild (0)[S::soundId], 1);
    EXPECT_EQ (live.getChild (0)[S::samplePath].toString(), "USER_LIB/hit.wav");
    EXPECT_EQ (live.getChild (2)[S::samplePath].toString(), "USER_LIB/hit (2).wav");
    EXPECT_EQ (live.getChild (0)[S::name].toString(), "Sound 1");
    // The old preset gets the same new path as the sound on note 2, as both named `hitB`.
    EXPECT_EQ (savedKits.getChild (1).getChild (0)[S::samplePath].toString(), "USER_LIB/hit (2).wav");

    // Copied once each; the text file was not taken; the live map is unchanged.
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (imported, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (imported));
    // Sorted without regard to case, as directory order is not fixed. The space in "hit (2).wav"
    // sorts before the dot in "hit.wav".
    names.sort (true);
    EXPECT_EQ (names.joinIntoString ("|"), "drums|drums/in.wav|hit (2).wav|hit.wav|LOUD.WAV");
    EXPECT_TRUE (imported.getChildFile ("hit.wav").hasIdenticalContentTo (hitA));
    EXPECT_TRUE (imported.getChildFile ("hit (2).wav").hasIdenticalContentTo (hitB));
    EXPECT_EQ (group.toXmlString(), liveBefore);

    // Saved again: the copies are found by their bytes, nothing new is made.
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_1", file));
    // `hitB` still meets "hit.wav" with other content first, and must then recognise its own copy
    // under the number 2 instead of taking 3.
    EXPECT_EQ (samplePathsIn (file)[2], "SOUND:USER_LIB/hit (2).wav");
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (imported, true))
        count += entry.getFile().existsAsFile() ? 1 : 0;
    // in.wav, hit.wav, hit (2).wav and LOUD.WAV; folders are not counted.
    EXPECT_EQ (count, 4);
}

// Calls the copying step directly, without a processor. The names tried are "hit.wav" and then
// "hit (2).wav" to "hit (999).wav".
TEST (InstrumentSave, ANameWithEveryCandidateTakenKeepsItsPathAndNothingIsOverwritten)
{
    vq_test::TemporaryFolder temp ("klom-save");
    const auto imported = temp / "Imported Samples";
    const auto source = klom_test::writeToneWav (temp / "src/hit.wav", 0.5f);
    ASSERT_TRUE (imported.createDirectory());
    ASSERT_TRUE (imported.getChildFile ("hit.wav").createDirectory()); // a folder is never a candidate

    // Fills the other 998 names with bytes that differ from the source, so none of them can be
    // taken for an earlier copy.
    for (int n = 2; n <= 999; ++n)
        ASSERT_TRUE (imported.getChildFile ("hit (" + juce::String (n) + ").wav").replaceWithText ("other"));

    juce::ValueTree sound (S::SOUND, {{S::samplePath, source.getFullPathName()}});
    // Maps an original path to its library path. The same map goes into both calls.
    klom::instrument_save::SamplePathMap map;
    klom::instrument_save::copySamplesIntoLibrary (sound, {}, imported, temp / "Factory Samples",
                                                   temp / "Session Samples", map);
    EXPECT_EQ (sound[S::samplePath].toString(), source.getFullPathName());
    // A sample that could not be copied leaves no entry, so the second call tries it afresh.
    EXPECT_TRUE (map.empty());
    EXPECT_EQ (imported.getChildFile ("hit (999).wav").loadFileAsString(), "other");

    // One free number later on: that one is taken.
    ASSERT_TRUE (imported.getChildFile ("hit (500).wav").deleteFile());
    // The names from 2 to 499 still hold other content, so the search has to pass them all to
    // reach 500.
    klom::instrument_save::copySamplesIntoLibrary (sound, {}, imported, temp / "Factory Samples",
                                                   temp / "Session Samples", map);
    EXPECT_EQ (sound[S::samplePath].toString(), "USER_LIB/hit (500).wav");
    EXPECT_EQ (map.at (source.getFullPathName()), "USER_LIB/hit (500).wav");
}

TEST_F (InstrumentFiles, DriftAndAutomaticResave)
{
    // The sample already lies in the library folder, so saving only rewrites its path and copies
    // nothing.
    const auto sample = klom_test::writeToneWav (klom::importedSamplesFolder().getChildFile ("k.wav"));
    auto group = add (GroupBuilder ("inst_1", 1).pad (1, 0, {0}).sound (sample, 0).sourceProperty (TF::name, "Mine"));
    auto source = klom_test::soundSourceIn (group);
    juce::ValueTree kits (klom::IDs::KITS, {{klom::IDs::current, "A"}});
    kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, "A"}}), nullptr);
    source.appendChild (kits, nullptr);

    // Never saved or loaded: not drifted, not re-saved.
    EXPECT_FALSE (processor->hasInstrumentDrifted ("inst_1"));
    // Without a remembered saved text there is nothing to keep up to date, so no file appears.
    processor->persistKitsToLibrary ("inst_1");
    const auto file = klom::userInstrumentFile ("Mine");
    EXPECT_FALSE (file.exists());

    // A successful export also remembers the saved text, which later drift checks compare against.
    ASSERT_TRUE (processor->exportInstrumentTree ("inst_1", processor->userLibraryFileFor ("inst_1")));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor->savedInstrumentTexts.count ("inst_1"), 1u);
    EXPECT_FALSE (processor->hasInstrumentDrifted ("inst_1"));

    // Session wiring is no drift; a kit change is.
    source.setProperty (klom::IDs::outputBus, 2, nullptr);
    // `outputBus` is stripped from what is saved, so changing it leaves the compared text as it
    // was.
    EXPECT_FALSE (processor->hasInstrumentDrifted ("inst_1"));
    auto sound = klom_test::kitIn (group).getChild (0);
    sound.setProperty (S::name, "Boom", nullptr);
    EXPECT_TRUE (processor->hasInstrumentDrifted ("inst_1"));

    // The kit edit is written into the same file, and the instrument matches it again.
    processor->persistKitsToLibrary ("inst_1");
    EXPECT_FALSE (processor->hasInstrumentDrifted ("inst_1"));
    const auto saved = juce::ValueTree::fromXml (file.loadFileAsString());
    const auto preset = klom_test::soundSourceIn (saved).getChildWithName (klom::IDs::KITS).getChild (0);
    EXPECT_EQ (preset.getChild (0)[S::name].toString(), "Boom");
    EXPECT_EQ (preset.getChild (0)[S::samplePath].toString(), "USER_LIB/k.wav");

    // A user instrument whose file is gone is not written again.
    ASSERT_TRUE (file.deleteFile());
    sound.setProperty (S::name, "Bam", nullptr);
    processor->persistKitsToLibrary ("inst_1");
    EXPECT_FALSE (file.exists());
    // An unknown id counts as not drifted and is no error.
    EXPECT_FALSE (processor->hasInstrumentDrifted ("nobody"));
}

// The automatic save must not end in the factory file: it goes through the same renaming to "Hat
// mod" as a save by hand, with the same single notice.
TEST_F (InstrumentFiles, FactoryInstrumentKitEditsAreSavedIntoItsUserCopy)
{
    writeFactoryInstrument ("Hat");
    auto group = add (GroupBuilder ("inst_1", 1)
                          .pad (1, 0, {0})
                          .sourceProperty (TF::name, "Hat")
                          .sourceProperty (klom::IDs::libraryOrigin, "factory:Hat"));
    // Remembers the present state as the saved one. Without it `persistKitsToLibrary` would do
    // nothing, as for an instrument that was never saved or loaded.
    processor->markInstrumentSaved ("inst_1"); // as when it was loaded from the library

    processor->persistKitsToLibrary ("inst_1");
    // The copy is created although no such file existed before, unlike a user instrument, whose
    // lost file is not written again.
    EXPECT_TRUE (klom::userInstrumentFile ("Hat mod").existsAsFile());
    EXPECT_EQ (klom_test::soundSourceIn (group)[TF::name].toString(), "Hat mod");
    EXPECT_EQ (messages.size(), 1);
    // No user file under the factory's own name was made.
    EXPECT_FALSE (klom::userInstrumentFile ("Hat").exists());
}

TEST_F (InstrumentFiles, OutputBusQuery)
{
    add (GroupBuilder ("inst_1", 1).pad (1, 0, {0}));
    add (GroupBuilder ("inst_2", 2).pad (2, 0, {1}).sourceProperty (klom::IDs::outputBus, 3));
    // Stored as text on purpose of the type check below: the query hands back the property as it
    // is held, without turning it into a number.
    add (GroupBuilder ("inst_3", 3).pad (3, 0, {2}).sourceProperty (klom::IDs::outputBus, "2"));

    // An instrument without the property answers with the integer 0, not with an empty value.
    EXPECT_TRUE (processor->instrumentOutputBus ("inst_1").isInt());
    EXPECT_EQ ((int)processor->instrumentOutputBus ("inst_1"), 0);
    EXPECT_EQ ((int)processor->instrumentOutputBus ("inst_2"), 3);
    // The caller has to convert, since the type depends on how the property was stored.
    EXPECT_TRUE (processor->instrumentOutputBus ("inst_3").isString());
    // An unknown id gets the same 0 as an instrument without the property, so the result does not
    // tell whether the instrument exists.
    EXPECT_EQ ((int)processor->instrumentOutputBus ("nobody"), 0);
}
