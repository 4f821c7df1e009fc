/*
 * Checks where new sounds come from when an instrument is rolled, and how that choice is saved.
 * saveRollSource takes a wanted source, drops folders the text format cannot hold, compares the
 * rest with the current source and, only for a real change, writes the file, hands the source to
 * dicePool and notifies listeners. The other two tests set a source this way and then roll one
 * instrument, from its saved kits or from indexed sample folders. Their data leaves a single
 * possible result, so the random choice cannot make them flaky.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
using klom_test::InstanceRoots;

// Counts notifications, so that a test can tell one change from none or from two.
struct ChangeCounter : juce::ChangeListener
{
    int changes = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
};

// Compares as raw bytes, so line endings and encoding are checked too; reading the file as text
// could hide a difference. A file that cannot be read gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (RollSourceSaving, WritesExactBytesOnlyForAChangeAndLeavesOutUnwritableFolders)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    ChangeCounter counter;
    // Registered before the first save, so a notification for an unchanged source would be
    // counted.
    processor->rollSourceChanged.addChangeListener (&counter);
    const auto file = klom::userDataFolder().getChildFile ("rollSource.txt");

    // No file: folder mode over the default folders. Saving it unchanged writes
    // nothing and tells nobody.
    ASSERT_FALSE (file.exists());
    const auto loaded = processor->rollSource;
    EXPECT_EQ (loaded.mode, klom::RollSource::sampleFolders);
    saveRollSource (*processor, loaded);
    // The condition is never true, so this runs the message loop for the whole time limit.
    // Notifications can arrive through that loop, and checking at once would miss a late one.
    vq_test::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (counter.changes, 0);

    klom::RollSource changed;
    changed.mode = klom::RollSource::sampleFolders;
    changed.instruments = false;
    // The file holds one entry per line with a tab between key and value, so a path with a tab,
    // line feed or carriage return could not be read back. Those three are dropped, from the
    // switched-off list as well.
    changed.folders = {"/samples/a", "/samples/b", "/bad\tfolder", "/bad\nfolder", "/bad\rfolder", "/samples/ü"};
    changed.foldersOff = {"/samples/b", "/bad\tfolder"};
    saveRollSource (*processor, changed);

    // A switched-off folder keeps its place in the list and only its key changes to folderoff. The
    // two bytes near the end are the UTF-8 form of the u umlaut.
    const juce::String expected ("mode\tfolders\r\ninstruments\t0\r\nlist\t1\r\nfolder\t/samples/a\r\n"
                                 "folderoff\t/samples/b\r\nfolder\t/samples/\xc3\xbc\r\n");
    const auto utf8 = expected.toStdString();
    EXPECT_EQ (bytesOf (file), juce::MemoryBlock (utf8.data(), utf8.size()));
    EXPECT_EQ (processor->rollSource.folders, juce::StringArray ({"/samples/a", "/samples/b", "/samples/ü"}));
    EXPECT_EQ (processor->rollSource.foldersOff, juce::StringArray ("/samples/b"));
    EXPECT_EQ (processor->dicePool.copyConfig(), processor->rollSource);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return counter.changes == 1; }));
    EXPECT_TRUE (processor->dicePool.isThreadRunning());

    // What was written reads back as the same source.
    EXPECT_EQ (klom::loadRollSource (klom::userDataFolder(), {}, {}, {}), processor->rollSource);

    // The same source again (the unwritable folders are still dropped): nothing.
    file.deleteFile();
    saveRollSource (*processor, changed);
    vq_test::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (counter.changes, 1);

    // Saved kits: the file says so.
    auto kits = processor->rollSource;
    kits.mode = klom::RollSource::savedKits;
    saveRollSource (*processor, kits);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("mode\tsaved kits\r\ninstruments\t0\r\n"));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return counter.changes == 2; }));

    // The counter is destroyed before the processor, so it has to be unregistered first or the
    // broadcaster would keep a dangling pointer.
    processor->rollSourceChanged.removeChangeListener (&counter);
}

TEST (RollSourceSaving, SavedKitModeRollsAnotherSavedKit)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    auto rolling = processor->rollSource;
    rolling.mode = klom::RollSource::savedKits;
    saveRollSource (*processor, rolling);

    auto plugin = klom_test::ownPlugin (*processor);
    klom_test::GroupBuilder builder ("inst_1");
    builder.sound ("/x/one.wav", 36);
    plugin.appendChild (builder.build(), nullptr);
    auto source = processor->findInstrumentGroup (plugin, "inst_1");
    ASSERT_TRUE (source.isValid());

    auto kits = source.getOrCreateChildWithName (klom::IDs::KITS, nullptr);
    // A is current and B is the only other kit, so a roll that avoids the current one must end at
    // B.
    kits.setProperty (klom::IDs::current, "A", nullptr);

    for (const auto& [name, path] : {std::pair{"A", "/x/one.wav"}, std::pair{"B", "/x/two.wav"}})
    {
        juce::ValueTree preset (klom::IDs::KIT_PRESET, {{klom::IDs::name, name}});
        preset.appendChild (
            juce::ValueTree (klom::IDs::KIT_SAMPLE, {{klom::SoundIDs::soundId, 1}, {klom::SoundIDs::samplePath, path}}),
            nullptr);
        kits.appendChild (preset, nullptr);
    }

    processor->rollInstrumentSounds ("inst_1");
    EXPECT_EQ (kits[klom::IDs::current].toString(), "B");
    // Switching the current name is not enough: the path of the chosen kit must also arrive in the
    // live KIT, from which the instrument takes its sounds.
    EXPECT_EQ (source.getChildWithName (klom::SoundIDs::KIT).getChild (0)[klom::SoundIDs::samplePath].toString(),
               "/x/two.wav");

    // An unknown id has nothing to roll; the test only asks that the call returns.
    processor->rollInstrumentSounds ("no_such_instrument");
}

TEST (RollSourceSaving, FolderModeRollsIndexedSamplesOfTheSlotType)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    vq_test::TemporaryFolder samples ("klom-dice-samples");
    const auto snare = klom_test::writeToneWav (samples / "Acoustic/snare-crack.wav");
    klom_test::writeToneWav (samples / "Acoustic/kick-thump.wav");
    // Indexing finishes later, so the generation is read before the folder is added. Read
    // afterwards, it might already include the new folder and the wait would never end.
    const auto generation = processor->sampleIndex.getGeneration();
    ASSERT_TRUE (processor->sampleIndex.addFolder (samples.folder));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return processor->sampleIndex.getGeneration() > generation; }));

    klom::RollSource folders;
    folders.mode = klom::RollSource::sampleFolders;
    folders.folders = {samples.folder.getFullPathName()};
    saveRollSource (*processor, folders);

    auto plugin = klom_test::ownPlugin (*processor);
    klom_test::GroupBuilder builder ("inst_1");
    builder.sound ("", 36).sourceProperty (vq_touchfield::IDs::type, "snare");
    plugin.appendChild (builder.build(), nullptr);
    auto source = processor->findInstrumentGroup (plugin, "inst_1");
    auto sound = source.getChildWithName (klom::SoundIDs::KIT).getChild (0);
    // The path leads to no file, so it gives no hint what kind of sound belongs here, and the type
    // "snare" set on the instrument has to decide.
    sound.setProperty (klom::SoundIDs::samplePath, "/no/such/sample.wav", nullptr);

    processor->undoManager.beginNewTransaction ("Roll sounds");
    processor->rollInstrumentSounds ("inst_1");
    // A missing sample and no wanted type: the instrument's type picks the slot's samples.
    EXPECT_EQ (sound[klom::SoundIDs::samplePath].toString(), snare.getFullPathName());
    EXPECT_EQ (sound[klom::SoundIDs::name].toString(), "snare-crack");
    EXPECT_EQ (source[klom::IDs::kitLabel].toString(), "Snare 1");
}
