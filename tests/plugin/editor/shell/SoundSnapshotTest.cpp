/*
 * Checks how a sound snapshot, a folder with snapshot.json and twelve recordings, is recognised,
 * imported and dropped on the editor. A helper writes such folders, whole or with a recording
 * missing. The import runs against a small processor with two parameters, while a listener in the
 * host's place collects what it is told. The last test drops folders on a real editor and makes
 * sure they never pass for samples.
 */
#include "plugin/editor/shell/SoundSnapshot.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "QuietProcessor.h"
#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
/** A processor with the parameters a snapshot may name. */
struct SnapshotProcessor : vq_test::QuietProcessor
{
    SnapshotProcessor()
    {
        // The processor owns the parameters it is given. The order fixes their indices, Engine 0
        // and Drive 1, which is what the host listener receives.
        addParameter (engine =
                          new juce::AudioParameterFloat (juce::ParameterID ("Engine", 1), "Engine", 0.0f, 1.0f, 0.0f));
        addParameter (drive = new juce::AudioParameterFloat (juce::ParameterID ("Drive", 1), "Drive",
                                                             juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f), 0.0f));
    }

    const juce::String getName() const override { return "snapshot"; }

    juce::AudioParameterFloat* engine = nullptr;
    juce::AudioParameterFloat* drive = nullptr;
};

/** What the host hears. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back (index, value);
    }
    // Pure virtual in JUCE's listener, so it needs a body even though nothing here uses it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Parameter index and normalised value, in the order they arrive.
    std::vector<std::pair<int, float>> changes;
};

juce::File makeSnapshot (const juce::File& folder, const juce::String& json, int recordings = 12)
{
    folder.createDirectory();
    folder.getChildFile ("snapshot.json").replaceWithText (json);

    // Writes the first names of the list, so 11 leaves out exactly the one at index 11. The
    // content is only a few letters and no playable audio: recognition rests on the files being
    // there.
    for (int i = 0; i < recordings; ++i)
        folder.getChildFile (klom::sound_snapshot::envelopeFileNames()[i]).replaceWithText ("RIFF");

    return folder;
}
} // namespace

TEST (SoundSnapshot, RecognisesFoldersByTheirJsonAndAllTwelveRecordings)
{
    vq_test::TemporaryFolder temp ("klom-snapshot");
    const auto json = juce::String (R"({"snapshot": {"Engine": {"value": 1}}})");

    const auto whole = makeSnapshot (temp / "whole", json);
    const auto eleven = makeSnapshot (temp / "eleven", json, 11);
    const auto folderInPlace = makeSnapshot (temp / "folder", json, 11);
    // The last recording's name now exists, but as a folder, which must not count.
    folderInPlace.getChildFile (klom::sound_snapshot::envelopeFileNames()[11]).createDirectory();
    const auto jsonFolder = makeSnapshot (temp / "jsonFolder", json);
    jsonFolder.getChildFile ("snapshot.json").deleteFile();
    jsonFolder.getChildFile ("snapshot.json").createDirectory();
    const auto audioNamed = makeSnapshot (temp / "kick.wav", json);

    struct Row
    {
        const char* name;
        juce::File file;
        bool snapshot;
        bool audioName;
    };

    // The two answers are independent: a snapshot folder named kick.wav gets yes to both. The
    // audio question goes by the name alone, ignoring case and needing the dot, so KICK.WAV passes
    // without existing on disk.
    const Row rows[] = {
        {"all twelve", whole, true, false},
        {"eleven", eleven, false, false},
        {"a folder where a recording should be", folderInPlace, false, false},
        {"a folder for the json", jsonFolder, false, false},
        {"a snapshot named like a sample", audioNamed, true, true},
        {"missing", temp / "none", false, false},
        {"a file", whole.getChildFile ("snapshot.json"), false, false},
        {"upper-case wav", temp / "KICK.WAV", false, true},
        {"aiff", temp / "a.Aiff", false, true},
        {"m4a", temp / "a.m4a", false, true},
        {"text", temp / "notes.txt", false, false},
        {"wav without the dot", temp / "wav", false, false},
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (PluginEditor::isSnapshotFolder (row.file), row.snapshot) << row.name;
        EXPECT_EQ (PluginEditor::isAudioFileName (row.file), row.audioName) << row.name;
    }
}

TEST (SoundSnapshot, SetsTheNamedParametersWithTheirRangesAndTellsTheHost)
{
    vq_test::TemporaryFolder temp ("klom-snapshot");

    struct Row
    {
        const char* name;
        juce::String json;
        float engine;
        float drive;
        int hostChanges;
    };

    // Drive moves in steps of 0.5, so 4.3 is 8.6 steps, rounds to 9 and becomes 4.5. In the same
    // row Engine's -1 is clamped to 0, the value it already had, and still counts as a change for
    // the host, hence 2. An unknown id is skipped without ending the import.
    const Row rows[] = {
        {"a known and an unknown id", R"({"snapshot": {"Nope": {"value": 3}, "Engine": {"value": 0.25}}})", 0.25f, 0.0f,
         1},
        {"clamped to the maximum", R"({"snapshot": {"Engine": {"value": 7}}})", 1.0f, 0.0f, 1},
        {"the range's interval", R"({"snapshot": {"Drive": {"value": 4.3}, "Engine": {"value": -1}}})", 0.0f, 4.5f, 2},
        {"members without a value", R"({"snapshot": {"Engine": {"amount": 1}, "Drive": 5}})", 0.0f, 0.0f, 0},
        {"a snapshot that is no object", R"({"snapshot": [1, 2]})", 0.0f, 0.0f, 0},
        {"no snapshot member", R"({"Engine": {"value": 1}})", 0.0f, 0.0f, 0},
        {"not JSON", "{{{", 0.0f, 0.0f, 0},
    };

    int index = 0;

    for (const auto& row : rows)
    {
        SnapshotProcessor processor;
        HostListener host;
        processor.addListener (&host);
        const auto folder = makeSnapshot (temp.folder.getChildFile (juce::String (index++)), row.json);

        klom::sound_snapshot::importParameters (processor, folder);
        EXPECT_FLOAT_EQ (processor.engine->get(), row.engine) << row.name;
        EXPECT_FLOAT_EQ (processor.drive->get(), row.drive) << row.name;
        EXPECT_EQ ((int)host.changes.size(), row.hostChanges) << row.name;
        // The listener is declared after the processor and so destroyed before it; the processor
        // must let go of it first.
        processor.removeListener (&host);
    }

    // The host hears the normalised value.
    SnapshotProcessor processor;
    HostListener host;
    processor.addListener (&host);
    klom::sound_snapshot::importParameters (
        processor, makeSnapshot (temp / "host", R"({"snapshot": {"Engine": {"value": 2.0}}})"));
    ASSERT_EQ (host.changes.size(), 1u);
    // The value 2.0 is clamped to Engine's maximum of 1.0, which is also 1.0 when normalised, and
    // Engine has index 0.
    EXPECT_EQ (host.changes[0], std::make_pair (0, 1.0f));
    processor.removeListener (&host);
}

TEST (SoundSnapshot, ADroppedSnapshotIsTakenByTheEditorAndNeverAsASample)
{
    klom_test::InstanceRoots roots;
    vq_test::TemporaryFolder temp ("klom-snapshot");
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    // Both folders carry a sample's extension, so a check by name alone would take them for audio
    // files.
    const auto snapshot = makeSnapshot (temp / "kick.wav", R"({"snapshot": {"Engine": {"value": 1}}})");
    const auto notSnapshot = makeSnapshot (temp / "snare.wav", "{}", 11);

    EXPECT_TRUE (editor->isInterestedInFileDrag ({snapshot.getFullPathName()}));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({notSnapshot.getFullPathName()}))
        << "a folder missing a recording is refused";
    EXPECT_FALSE (editor->isInterestedInFileDrag ({}));

    auto& overlay = editor->mainLayer.editOverlay;
    // The first folder is a snapshot and the second is not; neither may start the overlay's drag
    // of outside files.
    editor->fileDragMove ({snapshot.getFullPathName(), notSnapshot.getFullPathName()}, 600, 300);
    EXPECT_FALSE (overlay.externalFileDrag) << "folders count as no samples";

    int sampleDrops = 0;
    // Replaced by a counter, because a drop taken as samples would go through this call.
    overlay.enterEditMode = [&] { ++sampleDrops; };
    editor->filesDropped ({snapshot.getFullPathName(), notSnapshot.getFullPathName()}, 600, 300);
    EXPECT_EQ (sampleDrops, 0) << "no sample drop, which would unlock the map";

    // The instance's state has no parameters: the import finds nothing to set.
    editor->importSnapshotParameters (snapshot);
    EXPECT_TRUE (instance->getParameters().isEmpty());
}
