/*
 * Runs the preset controller on files in a temporary folder and checks which ones it lists, how
 * loading and the dirty flag change the selection, and how unreadable contents are treated.
 * RecordingController keeps the trees it is told to apply and the action messages it gets. The
 * messages are delivered by the message loop, so tests wait in receive for a running total before
 * they compare the list. Reading is also checked directly through readPresetFile, where an invalid
 * tree means no preset.
 */
#include "plugin/model/presets/PresetUiController.h"
#include "plugin/model/presets/PresetFiles.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
struct RecordingController : public PresetUiController, private juce::ActionListener
{
    using PresetUiController::PresetUiController;

    RecordingController (juce::File user, juce::File factory)
        : PresetUiController (user, factory)
    {
        addActionListener (this);
    }

    // Has to happen here, while messages is still alive to take a callback.
    ~RecordingController() override { removeActionListener (this); }

    // An invalid tree is enough, as no test here takes a snapshot.
    juce::ValueTree currentPresetState() override { return {}; }
    // A ValueTree is a shared handle, so this keeps the node that was passed and not a copy of it.
    void applyPreset (const juce::ValueTree& preset) override { applied.add (preset); }

    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    // The count covers everything since messages was last cleared, so it grows through a test: 1,
    // 3, then 5.
    bool receive (int count)
    {
        return vq_test::pumpUntil ([&] { return messages.size() >= count; });
    }

    juce::Array<juce::ValueTree> applied;
    juce::StringArray messages;
};

// The name goes into the tree and may differ from the file name, which lets a test tell the two
// apart.
void writePreset (const juce::File& file, const juce::String& name)
{
    file.getParentDirectory().createDirectory();
    juce::ValueTree tree ("KLOM");
    tree.setProperty ("name", name, nullptr);
    file.replaceWithText (tree.toXmlString());
}
} // namespace

TEST (PresetUiController, ListsPresetFilesOfBothFoldersSortedIgnoringCase)
{
    vq_test::TemporaryFolder temp;
    const auto user = temp / "User Presets";
    const auto factory = temp / "Factory Presets";
    writePreset (user.getChildFile ("Bass.preset"), "bass");
    writePreset (user.getChildFile ("Snare.PRESET"), "snare");
    writePreset (user.getChildFile ("deep/.hidden.preset"), "hidden");
    writePreset (factory.getChildFile ("bass.preset"), "factory bass");
    factory.getChildFile ("broken.preset").replaceWithText ("not xml");

    RecordingController controller (user, factory);
    const auto& presets = controller.getPresets();

    // Bass, .hidden, the factory bass and broken make four. Hidden files and nested folders count,
    // while Snare.PRESET is left out for the case of its extension.
    ASSERT_EQ (presets.size(), 4);

    // Strictly less for each neighbouring pair proves the order of the whole list and rules out a
    // file listed twice.
    for (int i = 1; i < presets.size(); ++i)
        EXPECT_LT (presets[i - 1].file.getFullPathName().compareIgnoreCase (presets[i].file.getFullPathName()), 0);

    int invalid = 0;

    for (const auto& entry : presets)
    {
        EXPECT_EQ (entry.file.getFileExtension(), ".preset");
        invalid += entry.tree.isValid() ? 0 : 1;
    }

    // The one without a tree is broken.preset, which stays in the list although it can't be read.
    EXPECT_EQ (invalid, 1);
}

TEST (PresetUiController, LoadingAFileAppliesItAndLoadingNothingClearsTheSelection)
{
    vq_test::TemporaryFolder temp;
    const auto file = temp / "User Presets/Deep Kick.preset";
    writePreset (file, "deep");
    RecordingController controller (temp / "User Presets", temp / "Factory Presets");

    EXPECT_EQ (controller.presetName(), "untitled");

    controller.exchangeDirty (true);
    ASSERT_TRUE (controller.receive (1));
    EXPECT_TRUE (controller.isDirty());

    controller.loadPresetFile (file);
    ASSERT_TRUE (controller.receive (3));
    // The first dirty is from exchangeDirty. The load sends the second one, with the flag now
    // cleared, and then selected-preset.
    EXPECT_EQ (controller.messages, juce::StringArray ("dirty", "dirty", "selected-preset"));
    // Taken from the file name without its extension, not from the name "deep" inside the tree.
    EXPECT_EQ (controller.presetName(), "Deep Kick");
    EXPECT_FALSE (controller.isDirty());
    ASSERT_EQ (controller.applied.size(), 1);
    EXPECT_EQ (controller.applied[0]["name"].toString(), "deep");

    // Both calls send a message, even the second, which changes nothing: 3 + 2 = 5.
    controller.setPresetDirty (true);
    controller.setPresetDirty (true);
    ASSERT_TRUE (controller.receive (5));
    EXPECT_EQ (controller.messages.size(), 5);

    // A missing file, a folder and a default File all count as loading nothing.
    for (const auto& nothing : {temp / "missing.preset", temp.folder, juce::File()})
    {
        controller.messages.clear();
        // Set again in each pass, so that the cleared flag below is the work of the load. It
        // accounts for the one dirty message; clearing sends none.
        controller.exchangeDirty (true);
        controller.loadPresetFile (nothing);
        ASSERT_TRUE (controller.receive (2));
        EXPECT_EQ (controller.messages, juce::StringArray ("dirty", "selected-preset"));
        EXPECT_FALSE (controller.getCurrentFile().has_value());
        EXPECT_FALSE (controller.isDirty());
    }

    // Still the one from Deep Kick: loading nothing applies nothing.
    EXPECT_EQ (controller.applied.size(), 1);
}

TEST (PresetFiles, ReadsXmlTextAndGivesNothingForOtherContent)
{
    vq_test::TemporaryFolder temp;
    writePreset (temp / "a.preset", "a");
    (temp / "empty.preset").create();
    (temp / "text.preset").replaceWithText ("hello");

    EXPECT_EQ (klom::readPresetFile (temp / "a.preset")["name"].toString(), "a");
    // Empty, non-XML and missing files give the same invalid tree, so a caller can't tell them
    // apart by the result.
    EXPECT_FALSE (klom::readPresetFile (temp / "empty.preset").isValid());
    EXPECT_FALSE (klom::readPresetFile (temp / "text.preset").isValid());
    EXPECT_FALSE (klom::readPresetFile (temp / "missing.preset").isValid());
}

TEST (PresetFiles, HostilePresetsPlainOrZippedReadAsDamagedAndRescanStillFinishes)
{
    // Presets someone else made: the framework's parser reads past the end of
    // the first, loops forever on the second and recurses through the stack
    // on the third; the fourth costs gigabytes if parsed, and the binary
    // properties of the last two end the host or cost gigabytes as soon as
    // their trees are read. Each reads as a damaged preset, and a rescan of
    // a folder holding them all finishes.
    vq_test::TemporaryFolder temp;
    const auto folder = temp / "User Presets";
    folder.createDirectory();

    // The tags balance, so the depth is the only thing wrong with this text; the next one is flat
    // and well-formed and is refused for its number of elements.
    const auto deep = juce::String::repeatedString ("<a>", 35000) + juce::String::repeatedString ("</a>", 35000);
    const auto many = "<KLOM>" + juce::String::repeatedString ("<a/>", 1000000) + "</KLOM>";
    // The lengths are byte counts without the closing zero, so the first text ends right on its
    // lone byte.
    const std::vector<std::pair<juce::String, juce::MemoryBlock>> contents{
        {"lone-byte", juce::MemoryBlock ("<a>\xec", 4)},
        {"instruction", juce::MemoryBlock ("<a><?p?>x</a>", 13)},
        {"deep", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8())},
        {"many", juce::MemoryBlock (many.toRawUTF8(), many.getNumBytesAsUTF8())},
        {"negative-binary", juce::MemoryBlock ("<a base64:b=\"-4.AAAA\"/>", 23)},
        {"huge-binary", juce::MemoryBlock ("<KLOM base64:b=\"2000000000.A\"/>", 31)},
    };

    for (const auto& [name, bytes] : contents)
    {
        const auto plain = folder.getChildFile (name + ".preset");
        plain.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_FALSE (klom::readPresetFile (plain).isValid()) << name;

        juce::ZipFile::Builder builder;
        // The stream copies the bytes and belongs to the builder from here on.
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, "preset.xml", juce::Time::getCurrentTime());
        const auto zipped = folder.getChildFile (name + "-zipped.preset");
        {
            // The inner scope closes the stream, so the archive is completely written before it is
            // read back.
            juce::FileOutputStream out (zipped);
            builder.writeToStream (out, nullptr);
        }
        EXPECT_FALSE (klom::readPresetFile (zipped).isValid()) << name;
    }

    // The deep one zipped is small.
    EXPECT_LT (folder.getChildFile ("deep-zipped.preset").getSize(), 2000);

    writePreset (folder.getChildFile ("good.preset"), "good");
    RecordingController controller (folder, {});
    // Six contents, each plain and zipped, plus good.preset: 6 * 2 + 1 = 13. Damaged files stay
    // listed, but good.preset is the one entry with a valid tree.
    ASSERT_EQ (controller.getPresets().size(), 13);

    int valid = 0;

    for (const auto& entry : controller.getPresets())
        valid += entry.tree.isValid() ? 1 : 0;

    EXPECT_EQ (valid, 1);
}
