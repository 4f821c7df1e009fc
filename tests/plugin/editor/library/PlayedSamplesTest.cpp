#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/library/SampleIndex.h"
#include "vq_touchfield/view/TouchField.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

/* The sample browser following what the instance plays: played files resolved
   to their factory or most populated twin, the used marks of the current
   instrument, the glow bookkeeping and the reveal. Audio fixtures are small
   WAV and AIFF files written here. */

namespace played_samples_test
{
/** Writes a silent mono file of the given length and rate; the format follows
    the extension (".wav" or ".aif"). */
void writeAudioFixture (const juce::File& file, int frames, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    juce::AudioBuffer<float> silence (1, frames);
    silence.clear();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, frames));
}

/** Files the index lists but nobody reads: they only populate a folder. */
void fillFolder (const juce::File& folder, int count, const juce::String& stem)
{
    folder.createDirectory();

    for (int i = 0; i < count; ++i)
        folder.getChildFile (stem + juce::String (i) + ".wav").replaceWithText ("x");
}

/** The plug-in's data roots in a temporary folder, the folders of a user's
    library, and a sample index over them that the test waits for. */
struct PlayedSamplesWorld : ::testing::Test
{
    void SetUp() override
    {
        factory = klom::factorySamplesFolder();
        userData = klom::userDataFolder();
        session = userData.getChildFile ("Session Samples");
        dice = userData.getChildFile ("Dice Picks");
        crateA = roots.temp.folder.getChildFile ("Crate A");
        crateB = roots.temp.folder.getChildFile ("Crate B");
    }

    /** Starts the index over the folders as they are now and waits for its scan. */
    void indexEverything()
    {
        juce::StringArray indexRoots{crateA.getFullPathName(), crateB.getFullPathName(), dice.getFullPathName(),
                                     factory.getFullPathName()};
        index = std::make_unique<klom::SampleIndex> (roots.temp.folder.getChildFile ("indexData"), indexRoots);
        ASSERT_TRUE (vq_test::pumpUntil ([this] { return index->copyEntries().size() == expectedEntries(); }));
        resolver = std::make_unique<PlayedSampleResolver> (*index, factory, userData);
    }

    size_t expectedEntries() const
    {
        size_t count = 0;

        for (const auto& folder : {crateA, crateB, dice, factory})
            for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
                count += klom::SampleIndex::isSupportedFile (item.getFile()) ? 1 : 0;

        return count;
    }

    klom_test::InstanceRoots roots;
    juce::File factory, userData, session, dice, crateA, crateB;
    std::unique_ptr<klom::SampleIndex> index;
    std::unique_ptr<PlayedSampleResolver> resolver;
};

TEST_F (PlayedSamplesWorld, PlayedCopiesResolveToTheirFactoryOrMostPopulatedTwin)
{
    // kick: a factory twin of another format with the same length and rate.
    writeAudioFixture (session.getChildFile ("kick.wav"), 1000, 44100.0);
    writeAudioFixture (factory.getChildFile ("Drums/kick.aif"), 1000, 44100.0);
    // snare: the factory twin has another rate, the played file stays.
    writeAudioFixture (session.getChildFile ("snare.wav"), 1000, 44100.0);
    writeAudioFixture (factory.getChildFile ("Drums/snare.aif"), 1000, 48000.0);
    // hat: equal copies in folders of 40 and 300 files (fillers and the other
    // fixtures of this test together); the crowded one wins
    // even though the smaller folder comes first in the index.
    fillFolder (crateA, 36, "a");
    fillFolder (crateB, 298, "b");
    writeAudioFixture (crateA.getChildFile ("hat.wav"), 700, 44100.0);
    writeAudioFixture (crateB.getChildFile ("hat.aif"), 700, 44100.0);
    writeAudioFixture (session.getChildFile ("hat.wav"), 700, 44100.0);
    // tom: "Dice Picks" holds the most files but never wins; the copy in the
    // 40-file folder does.
    fillFolder (dice, 500, "d");
    writeAudioFixture (dice.getChildFile ("tom.wav"), 300, 44100.0);
    writeAudioFixture (crateA.getChildFile ("tom.wav"), 300, 44100.0);
    writeAudioFixture (session.getChildFile ("tom.wav"), 300, 44100.0);
    // ride: only a "Dice Picks" copy exists, so the played file stays.
    writeAudioFixture (dice.getChildFile ("ride.wav"), 300, 44100.0);
    writeAudioFixture (session.getChildFile ("ride.wav"), 300, 44100.0);
    // clap: a twin of another length stays apart; a same-length twin in the
    // played file's own folder is no twin either.
    writeAudioFixture (crateB.getChildFile ("clap.wav"), 301, 44100.0);
    writeAudioFixture (crateA.getChildFile ("clap.wav"), 300, 44100.0);
    writeAudioFixture (crateA.getChildFile ("clap.aif"), 300, 44100.0);
    // A file outside every copy folder resolves like any other.
    writeAudioFixture (roots.temp.folder.getChildFile ("Desk/kick.wav"), 1000, 44100.0);
    indexEverything();

    struct Case
    {
        juce::File played;
        juce::File expected;
    };

    const Case cases[] = {
        {session.getChildFile ("kick.wav"), factory.getChildFile ("Drums/kick.aif")},
        {session.getChildFile ("snare.wav"), session.getChildFile ("snare.wav")},
        {session.getChildFile ("hat.wav"), crateB.getChildFile ("hat.aif")},
        {session.getChildFile ("tom.wav"), crateA.getChildFile ("tom.wav")},
        {session.getChildFile ("ride.wav"), session.getChildFile ("ride.wav")},
        {crateA.getChildFile ("clap.wav"), crateA.getChildFile ("clap.wav")},
        {roots.temp.folder.getChildFile ("Desk/kick.wav"), factory.getChildFile ("Drums/kick.aif")},
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolver->resolve (c.played), c.expected.getFullPathName()) << c.played.getFullPathName();
}

TEST_F (PlayedSamplesWorld, FactoryMissingAndFolderPathsAreTakenAsTheyAreWithoutReadingAHeader)
{
    writeAudioFixture (factory.getChildFile ("kick.aif"), 1000, 44100.0);
    writeAudioFixture (crateA.getChildFile ("kick.aif"), 1000, 44100.0);
    fillFolder (crateA, 10, "a");
    indexEverything();

    for (const auto& played :
         {factory.getChildFile ("kick.aif"), session.getChildFile ("gone.wav"), crateA, juce::File()})
    {
        EXPECT_EQ (resolver->resolve (played), played.getFullPathName());
    }

    EXPECT_EQ (resolver->headerReads, 0);
    EXPECT_TRUE (resolver->resolveCache.empty());
}

TEST_F (PlayedSamplesWorld, UnreadableFilesOfOneNameAreNoTwins)
{
    session.createDirectory();
    session.getChildFile ("noise.wav").replaceWithText ("not audio");
    crateA.createDirectory();
    crateA.getChildFile ("noise.wav").replaceWithText ("not audio either");
    indexEverything();

    EXPECT_EQ (resolver->resolve (session.getChildFile ("noise.wav")),
               session.getChildFile ("noise.wav").getFullPathName());
}

TEST_F (PlayedSamplesWorld, AResultIsKeptPerPlayedPathWhileTheNameTableFollowsTheIndex)
{
    writeAudioFixture (session.getChildFile ("kick.wav"), 1000, 44100.0);
    writeAudioFixture (factory.getChildFile ("kick.aif"), 1000, 44100.0);
    indexEverything();

    const auto played = session.getChildFile ("kick.wav");
    const auto twin = factory.getChildFile ("kick.aif").getFullPathName();
    ASSERT_EQ (resolver->resolve (played), twin);
    const auto reads = resolver->headerReads;
    EXPECT_EQ (reads, 2); // the played file once, its one candidate once

    EXPECT_EQ (resolver->resolve (played), twin);
    EXPECT_EQ (resolver->headerReads, reads);

    // A new index: the cached answer stays, a new played file sees the new table.
    writeAudioFixture (session.getChildFile ("snare.wav"), 500, 44100.0);
    writeAudioFixture (crateA.getChildFile ("snare.wav"), 500, 44100.0);
    factory.getChildFile ("kick.aif").deleteFile();
    const auto before = index->getGeneration();
    index->rescan();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return index->getGeneration() != before; }));

    EXPECT_EQ (resolver->resolve (played), twin);
    EXPECT_EQ (resolver->resolve (session.getChildFile ("snare.wav")),
               crateA.getChildFile ("snare.wav").getFullPathName());
    EXPECT_EQ (resolver->nameTableVersion, index->getGeneration());
}

/** A library panel on a real instance, open on its SAMPLES page, with the
    instance's map replaced by a small one of the test. */
struct PlayedSamplesPanel : PlayedSamplesWorld
{
    void SetUp() override
    {
        PlayedSamplesWorld::SetUp();
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<EditOverlay> (*instance, *field);
        panel = std::make_unique<LibraryPanel> (*instance, *field, *overlay);
        panel->ownPluginNode = [this] { return pluginNode; };
        panel->setBounds (0, 0, 320, 600);
        panel->setFolded (false);
        panel->showTab (0);
    }

    void TearDown() override
    {
        panel.reset();
        overlay.reset();
        field.reset();
        instance.reset();
    }

    /** Waits for the instance's own index to list the file. */
    void waitUntilIndexed (const juce::File& file)
    {
        instance->sampleIndex.rescan();
        ASSERT_TRUE (vq_test::pumpUntil (
            [&]
            {
                for (const auto& entry : instance->sampleIndex.copyEntries())
                    if (entry.file == file)
                        return true;
                return false;
            }));
    }

    SampleBrowser& browser() { return panel->sampleBrowser; }

    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<EditOverlay> overlay;
    std::unique_ptr<LibraryPanel> panel;
    juce::ValueTree pluginNode{"PLUGIN"};
};

TEST_F (PlayedSamplesPanel, PlaysGlowTheirResolvedTwinAndOnlyWhileTheSamplesPageIsOpen)
{
    const auto played = session.getChildFile ("kick.wav");
    const auto twin = factory.getChildFile ("kick.aif");
    writeAudioFixture (played, 1000, 44100.0);
    writeAudioFixture (twin, 1000, 44100.0);
    waitUntilIndexed (twin);

    // Folded, then open on INSTRUMENTS: nothing moves in the browser.
    panel->setFolded (true);
    panel->playedSample (played, juce::Colours::red, true);
    panel->setFolded (false);
    panel->showTab (1);
    panel->playedSample (played, juce::Colours::red, true);
    panel->locateSample (played);
    EXPECT_TRUE (browser().playedSamples.empty());
    EXPECT_TRUE (browser().lastRevealed.isEmpty());
    EXPECT_TRUE (browser().resolver.resolveCache.empty());
    EXPECT_EQ (browser().animationInterval(), 0);

    panel->showTab (0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    panel->playedSample (played, juce::Colours::red, false);

    ASSERT_EQ (browser().playedSamples.size(), 1u);
    const auto& glow = browser().playedSamples.at (twin.getFullPathName());
    EXPECT_EQ (glow.colour, juce::Colours::red);
    EXPECT_GE (glow.time, start);
    EXPECT_EQ (browser().animationInterval(), 16);
    EXPECT_TRUE (browser().lastRevealed.isEmpty());

    // A second play replaces colour and time under the same resolved path.
    const auto firstTime = glow.time;
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > firstTime + 2.0; }));
    panel->playedSample (played, juce::Colours::blue, false);
    ASSERT_EQ (browser().playedSamples.size(), 1u);
    EXPECT_EQ (browser().playedSamples.at (twin.getFullPathName()).colour, juce::Colours::blue);
    EXPECT_GT (browser().playedSamples.at (twin.getFullPathName()).time, firstTime);

    // The glow fades out and the animation stops by itself.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return browser().animationInterval() == 0; }));
}

TEST_F (PlayedSamplesPanel, PadPlaysRevealOnceAndTheInspectorRevealsEveryTime)
{
    const auto played = crateA.getChildFile ("snare.wav");
    writeAudioFixture (played, 400, 44100.0);
    instance->sampleIndex.addFolder (crateA);
    waitUntilIndexed (played);

    panel->playedSample (played, juce::Colours::green, true);
    EXPECT_EQ (browser().lastRevealed, played.getFullPathName());
    EXPECT_EQ (browser().currentFolder, crateA.getFullPathName());
    EXPECT_EQ (browser().anchorIndex, 0);
    EXPECT_EQ (browser().animationInterval(), 33);

    // The same sample again from a pad: its folder is not opened anew.
    browser().currentFolder = "/elsewhere";
    panel->playedSample (played, juce::Colours::green, true);
    EXPECT_EQ (browser().currentFolder, "/elsewhere");

    // From the inspector the reveal always runs.
    panel->locateSample (played);
    EXPECT_EQ (browser().currentFolder, crateA.getFullPathName());

    // A folder or a missing file is no sample to locate.
    browser().currentFolder = "/elsewhere";
    panel->locateSample (crateA);
    panel->locateSample (crateA.getChildFile ("gone.wav"));
    EXPECT_EQ (browser().currentFolder, "/elsewhere");
}

TEST_F (PlayedSamplesPanel, UsedMarksFollowTheCurrentInstrumentsKitResolved)
{
    const auto kick = session.getChildFile ("kick.wav");
    const auto twin = factory.getChildFile ("kick.aif");
    const auto hat = crateA.getChildFile ("hat.wav");
    writeAudioFixture (kick, 1000, 44100.0);
    writeAudioFixture (twin, 1000, 44100.0);
    writeAudioFixture (hat, 200, 44100.0);
    waitUntilIndexed (twin);

    pluginNode = juce::ValueTree::fromXml ("<PLUGIN><GROUP><PIPELINE><SOUND_SOURCE id=\"inst_a\"><KIT>"
                                           "<SOUND samplePath=\"" +
                                           kick.getFullPathName() +
                                           "\"/>"
                                           "<SOUND samplePath=\"" +
                                           hat.getFullPathName() +
                                           "\"/>"
                                           "<SOUND samplePath=\"" +
                                           kick.getFullPathName() +
                                           "\"/>"
                                           "<SOUND samplePath=\"/nowhere/gone.wav\"/>"
                                           "<SOUND samplePath=\"\"/>"
                                           "</KIT></SOUND_SOURCE></PIPELINE>"
                                           "<PAD><SOUND_SOURCE id=\"inst_a\"><KIT><SOUND samplePath=\"" +
                                           crateA.getChildFile ("pad.wav").getFullPathName() +
                                           "\"/></KIT></SOUND_SOURCE></PAD>"
                                           "</GROUP><SOUND_SOURCE id=\"inst_b\"><KIT><SOUND samplePath=\"" +
                                           hat.getFullPathName() + "\"/></KIT></SOUND_SOURCE></PLUGIN>");
    writeAudioFixture (crateA.getChildFile ("pad.wav"), 200, 44100.0);
    ASSERT_TRUE (pluginNode.isValid());

    // No current instrument: nothing marked.
    panel->showUsedSamples();
    EXPECT_TRUE (browser().usedSamples.empty());

    panel->focusInstrumentId = "inst_a";
    panel->focusInstrumentColour = juce::Colours::orange;
    panel->showUsedSamples();
    EXPECT_EQ (browser().usedSamples, (std::set<juce::String>{twin.getFullPathName(), hat.getFullPathName()}));
    EXPECT_EQ (browser().usedColour, juce::Colours::orange);

    // Another colour alone is a change; the same set and colour are none.
    panel->focusInstrumentColour = juce::Colours::purple;
    panel->showUsedSamples();
    EXPECT_EQ (browser().usedColour, juce::Colours::purple);
    EXPECT_FALSE (browser().setUsedSamples (browser().usedSamples, juce::Colours::purple));

    panel->focusInstrumentId = "inst_b";
    panel->showUsedSamples();
    EXPECT_EQ (browser().usedSamples, (std::set<juce::String>{hat.getFullPathName()}));
}

/** A browser on its own over an empty index: the reveal's folder, scope and scroll. */
struct RevealedBrowser : PlayedSamplesWorld
{
    void SetUp() override
    {
        PlayedSamplesWorld::SetUp();
        index = std::make_unique<klom::SampleIndex> (roots.temp.folder.getChildFile ("indexData"), juce::StringArray());
        browser = std::make_unique<SampleBrowser> (*index, factory, userData);
        browser->setBounds (0, 0, 300, 400);
        browser->onChange = [this] { ++changes; };
    }

    std::unique_ptr<SampleBrowser> browser;
    int changes = 0;
};

TEST_F (RevealedBrowser, ARevealSwitchesTheScopeOpensTheFolderAndCentresTheRow)
{
    for (int i = 0; i < 60; ++i)
        writeAudioFixture (crateA.getChildFile ("s" + juce::String (i).paddedLeft ('0', 2) + ".wav"), 10, 44100.0);
    writeAudioFixture (factory.getChildFile ("Kits/ride.aif"), 10, 44100.0);
    crateA.getChildFile ("notes.txt").replaceWithText ("not listed");

    browser->scope = SampleBrowser::factory;
    browser->refreshButton.setVisible (false);
    const auto target = crateA.getChildFile ("s40.wav").getFullPathName();
    browser->revealSample (target);

    EXPECT_EQ (browser->scope, 0);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (browser->upButton.isVisible());
    EXPECT_TRUE (browser->refreshButton.isVisible());
    EXPECT_EQ (browser->currentFolder, crateA.getFullPathName());
    ASSERT_EQ (browser->itemBounds.size(), 60u);
    EXPECT_EQ (browser->anchorIndex, 40);
    EXPECT_EQ (browser->highlightBounds, browser->itemBounds[40]);
    EXPECT_EQ (browser->picked, juce::StringArray (target));
    EXPECT_EQ (browser->anchorFile, target);
    EXPECT_EQ (browser->lastRevealed, target);
    EXPECT_EQ (browser->animationInterval(), 33);

    const auto& row = browser->itemBounds[40];
    EXPECT_EQ (browser->viewport.getViewPositionY(),
               row.getY() + row.getHeight() / 2 - browser->viewport.getViewHeight() / 2);

    // The same folder typed in another case is not opened again.
    browser->currentFolder = crateA.getFullPathName().toUpperCase();
    browser->revealSample (crateA.getChildFile ("s01.wav").getFullPathName());
    EXPECT_EQ (browser->currentFolder, crateA.getFullPathName().toUpperCase());
    EXPECT_EQ (browser->anchorIndex, 1);
    EXPECT_EQ (browser->viewport.getViewPositionY(), 0);

    // A factory sample goes back to the factory scope, its refresh button hidden.
    const auto ride = factory.getChildFile ("Kits/ride.aif").getFullPathName();
    browser->revealSample (ride);
    EXPECT_EQ (browser->scope, 1);
    EXPECT_EQ (changes, 2);
    EXPECT_FALSE (browser->refreshButton.isVisible());
    EXPECT_EQ (browser->currentFolder, factory.getChildFile ("Kits").getFullPathName());
    EXPECT_EQ (browser->anchorIndex, 0);

    // Missing paths and folders change nothing.
    browser->revealSample (crateA.getChildFile ("gone.wav").getFullPathName());
    browser->revealSample (crateA.getFullPathName());
    browser->revealSample (juce::String());
    EXPECT_EQ (browser->lastRevealed, ride);
    EXPECT_EQ (changes, 2);
}

TEST_F (RevealedBrowser, ARevealedSampleWithoutARowKeepsNoSelection)
{
    // An audio file whose extension the list does not take is still revealed,
    // but has no row to select.
    crateA.createDirectory();
    crateA.getChildFile ("take.raw").replaceWithText ("raw");
    browser->revealSample (crateA.getChildFile ("take.raw").getFullPathName());

    EXPECT_EQ (browser->currentFolder, crateA.getFullPathName());
    EXPECT_EQ (browser->anchorIndex, -1);
    EXPECT_TRUE (browser->highlightBounds.isEmpty());
    EXPECT_EQ (browser->picked.size(), 1);
}
TEST_F (RevealedBrowser, TheListDrawsAPlayedRowsGlowAndAUsedRowsMark)
{
    for (const auto* name : {"a.wav", "b.wav", "c.wav"})
        writeAudioFixture (crateA.getChildFile (name), 10, 44100.0);

    const auto b = crateA.getChildFile ("b.wav").getFullPathName();
    const auto c = crateA.getChildFile ("c.wav").getFullPathName();
    browser->clickViewButton (2);
    browser->revealSample (crateA.getChildFile ("a.wav").getFullPathName());
    browser->notePlayed (b, juce::Colours::red);
    EXPECT_TRUE (browser->setUsedSamples ({c}, juce::Colour (0xFF00FF00)));

    const auto rowPicture = [this] (int row)
    { return browser->content.createComponentSnapshot (browser->itemBounds[(size_t)row], false); };

    // Fresh at the snapshot, however busy the machine was since the play.
    browser->playedSamples.at (b).time = juce::Time::getMillisecondCounterHiRes();

    // The glowing line is redder than a quiet one; the used line carries a green bar at its left.
    const auto glowing =
        rowPicture (1).getPixelAt (browser->itemBounds[1].getWidth() - 30, SampleBrowser::lineHeight / 2);
    const auto used = rowPicture (2).getPixelAt (2, SampleBrowser::lineHeight / 2);
    EXPECT_GT (glowing.getRed(), glowing.getBlue() + 40) << glowing.toDisplayString (true);
    EXPECT_GT (used.getGreen(), used.getRed() + 100) << used.toDisplayString (true);
}
} // namespace played_samples_test
