/*
 * Exercises the preset list, the loading and snapshot logic and the preset file functions on real
 * files in a temporary folder. Tests that need presets write them first and then build a
 * Controller, whose state is cut down to a single name. Loading a file ends in applyPreset, while
 * refusals arrive as notices and changes as action messages. Those messages come through the
 * message loop, so a test has to pump it with receive before it compares them.
 */
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/presets/PresetUiController.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <unistd.h>

namespace
{
// Stands in for the plugin: assigning to current plays the part of an edit, and the counters and
// lists record what the base class calls.
struct Controller : public PresetUiController, private juce::ActionListener
{
    Controller (juce::File user, juce::File factory)
        : PresetUiController (user, factory)
    {
        addActionListener (this);
    }

    // Unregisters while messages still exists; members and the base class are destroyed after this
    // body, and a late callback would otherwise write into a dead list.
    ~Controller() override { removeActionListener (this); }

    // Builds a new tree for each call, so a snapshot taken from it doesn't follow later changes to
    // current.
    juce::ValueTree currentPresetState() override
    {
        juce::ValueTree state ("KLOM");
        state.setProperty ("name", current, nullptr);
        return state;
    }

    // The count shows whether a load got this far, which the name alone can't when it stays the
    // same.
    void applyPreset (const juce::ValueTree& preset) override
    {
        current = preset["name"].toString();
        ++applyCount;
    }

    void presetNotice (const juce::String& text) override { notices.add (text); }
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    // Counts from the last time messages was cleared, not from this call. It returns as soon as
    // enough have arrived, so tests compare the list or its size afterwards to notice extra ones.
    bool receive (int count)
    {
        return vq_test::pumpUntil ([&] { return messages.size() >= count; });
    }

    juce::String current;
    int applyCount = 0;
    juce::StringArray notices, messages;
};

// Without a name the tree is called after its file. Another type writes well-formed XML whose root
// is not KLOM, and the parent folders are created so that nested paths work.
void writePreset (const juce::File& file, const juce::String& name = {}, const juce::String& type = "KLOM")
{
    file.getParentDirectory().createDirectory();
    juce::ValueTree tree (type);
    tree.setProperty ("name", name.isEmpty() ? file.getFileNameWithoutExtension() : name, nullptr);
    file.replaceWithText (tree.toXmlString());
}

// The entry name is free so that an archive without preset.xml can be made. The builder owns the
// stream, which keeps its own copy of the bytes. FileOutputStream appends to an existing file, so
// the path has to be a new one in an existing folder.
void writeZip (const juce::File& file, const juce::String& entryName, const juce::String& text)
{
    juce::ZipFile::Builder builder;
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, entryName, juce::Time::getCurrentTime());
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
}

// Joins relative paths in list order, so one comparison covers both the contents and the sorting.
juce::String names (const juce::Array<juce::File>& files, const juce::File& base)
{
    juce::StringArray list;

    for (const auto& file : files)
        list.add (file.getRelativePathFrom (base));

    return list.joinIntoString ("|");
}
} // namespace

TEST (PresetList, StepsThroughTheCurrentTopFolderWrappingAround)
{
    vq_test::TemporaryFolder temp;
    const auto user = temp / "User Presets";
    const auto factory = temp / "Factory Presets";

    // The mixed case matters: a plain byte order would put B before a.
    for (auto name : {"a.preset", "B.preset", "c.preset"})
        writePreset (user.getChildFile (name));

    for (auto name : {"Drums.preset", "keys/Piano.preset", "keys/more/Organ.preset", "pads/Pad.preset"})
        writePreset (factory.getChildFile (name));

    // Neither an empty sub-folder nor one holding other files is part of a scope.
    factory.getChildFile ("empty").createDirectory();
    factory.getChildFile ("other/notes.txt").create();
    // Extensions are matched by case, so this one is neither listed nor enough to make its folder
    // part of a scope.
    factory.getChildFile ("other/Loud.PRESET").create();

    Controller controller (user, factory);
    ASSERT_EQ (controller.getPresets().size(), 7);

    // A sub-folder counts as one step beside the files and is sorted among them: Drums.preset
    // comes before keys, and keys/more before keys/Piano.preset. Deeper files show up only when
    // their own folder is asked for.
    EXPECT_EQ (names (controller.presetFilesInScope (factory), factory), "Drums.preset|keys|pads");
    EXPECT_EQ (names (controller.presetFilesInScope (user), user), "a.preset|B.preset|c.preset");
    EXPECT_EQ (names (controller.presetFilesInScope (factory.getChildFile ("keys")), factory),
               "keys/more|keys/Piano.preset");
    EXPECT_TRUE (controller.presetFilesInScope (factory.getChildFile ("empty")).isEmpty());

    struct Case
    {
        const char* name;
        juce::File current; // empty: no current file
        // A step can land on a folder, as with pads; a default File means there is nowhere to go.
        juce::File next, previous;
    };

    // With B at index 1 of three, the steps give 2 and 0; from c at index 2 the next index wraps
    // to 0. A current file that is not itself an entry of the top level, such as
    // keys/Piano.preset, gives the first entry as next and the last as previous.
    const std::vector<Case> cases{
        {"nothing current: the factory top level",
         {},
         factory.getChildFile ("Drums.preset"),
         factory.getChildFile ("pads")},
        {"the second of three", user.getChildFile ("B.preset"), user.getChildFile ("c.preset"),
         user.getChildFile ("a.preset")},
        {"the last wraps to the first", user.getChildFile ("c.preset"), user.getChildFile ("a.preset"),
         user.getChildFile ("B.preset")},
        {"the first wraps to the last", user.getChildFile ("a.preset"), user.getChildFile ("B.preset"),
         user.getChildFile ("c.preset")},
        {"inside a sub-folder: the top level's ends", factory.getChildFile ("keys/Piano.preset"),
         factory.getChildFile ("Drums.preset"), factory.getChildFile ("pads")},
        {"outside both folders: nothing", temp / "elsewhere/x.preset", {}, {}},
        {"a file told apart by case only is not the current one", user.getChildFile ("b.preset"),
         user.getChildFile ("a.preset"), user.getChildFile ("c.preset")},
    };

    for (const auto& c : cases)
    {
        // No current file is an empty optional, not an optional holding a default File. Setting
        // the member directly skips loading, so the paths in the table need not exist.
        if (c.current == juce::File())
            controller.currentFile.reset();
        else
            controller.currentFile = c.current;

        // The second expectation starts from the same current file, so asking for the next one
        // must not move it.
        EXPECT_EQ (controller.nextPresetFile(), c.next) << c.name;
        EXPECT_EQ (controller.previousPresetFile(), c.previous) << c.name;
    }

    // A file outside both folders has no preset folder, which goes with the empty steps expected
    // for it above.
    controller.currentFile = temp / "elsewhere/x.preset";
    EXPECT_EQ (controller.currentPresetFolder(), juce::File());
    controller.currentFile = user.getChildFile ("a.preset");
    EXPECT_EQ (controller.currentPresetFolder(), user);
}

TEST (PresetList, AnEmptyScopeGivesNothingAndAnEmptyListIsHarmless)
{
    vq_test::TemporaryFolder temp;
    // Neither folder exists on disk here.
    Controller controller (temp / "User Presets", temp / "Factory Presets");

    EXPECT_TRUE (controller.getPresets().isEmpty());
    EXPECT_EQ (controller.nextPresetFile(), juce::File());
    EXPECT_EQ (controller.previousPresetFile(), juce::File());
}

TEST (PresetList, ListsBothFoldersZipsAndNeverLoopsThroughLinks)
{
    vq_test::TemporaryFolder temp;
    const auto user = temp / "User Presets";
    const auto factory = temp / "Factory Presets";
    // These two names differ only in case but lie in different folders, so both have to be listed.
    writePreset (user.getChildFile ("Same.preset"));
    writePreset (factory.getChildFile ("same.preset"));
    writePreset (user.getChildFile ("Other.preset"), "other", "NOTKLOM");

    juce::ValueTree zipped ("KLOM");
    zipped.setProperty ("name", "zipped", nullptr);
    writeZip (user.getChildFile ("Zipped.preset"), "preset.xml", zipped.toXmlString());
    // Holds the same XML under another entry name. The file is still listed, but nothing is read
    // from it.
    writeZip (user.getChildFile ("Wrong.preset"), "other.xml", zipped.toXmlString());

    // A link back to the folder it lies in.
    ASSERT_EQ (::symlink (user.getFullPathName().toRawUTF8(), user.getChildFile ("loop").getFullPathName().toRawUTF8()),
               0);

    Controller controller (user, factory);
    juce::StringArray listed;

    for (const auto& entry : controller.getPresets())
        listed.add (entry.file.getRelativePathFrom (temp.folder) + "=" + entry.tree["name"].toString());

    // Paths from both folders are sorted together. Wrong.preset has an empty name, Other.preset
    // keeps its tree despite the foreign root, and no path through loop appears.
    EXPECT_EQ (listed.joinIntoString ("|"), "Factory Presets/same.preset=same|User Presets/Other.preset=other|"
                                            "User Presets/Same.preset=Same|User Presets/Wrong.preset=|"
                                            "User Presets/Zipped.preset=zipped");

    // Index 1 is Other.preset, as the listing above shows.
    EXPECT_TRUE (klom::presetTags (controller.getPresets()[1].tree).isEmpty());
}

TEST (PresetList, LoadsMarksAndRefusesWhatIsNoKlomState)
{
    vq_test::TemporaryFolder temp;
    const auto user = temp / "User Presets";
    writePreset (user.getChildFile ("Kick.preset"));
    writePreset (user.getChildFile ("Foreign.preset"), "foreign", "OTHER");
    user.getChildFile ("Broken.preset").replaceWithText ("<KLOM");

    Controller controller (user, temp / "Factory Presets");
    controller.loadPresetFile (user.getChildFile ("Kick.preset"));
    controller.exchangeDirty (true);
    // The load sends dirty and then selected-preset; exchangeDirty adds the third message.
    ASSERT_TRUE (controller.receive (3));
    EXPECT_EQ (controller.messages, juce::StringArray ("dirty", "selected-preset", "dirty"));
    EXPECT_EQ (controller.current, "Kick");

    for (auto name : {"Foreign.preset", "Broken.preset"})
    {
        // Clearing first lets receive (1) wait for this load alone. The unsaved name is set to
        // show that a refusal leaves it as it was.
        controller.messages.clear();
        controller.unsavedName = "kept";
        controller.loadPresetFile (user.getChildFile (name));
        ASSERT_TRUE (controller.receive (1));
        // A refused load still sends selected-preset, but no dirty message. The count stays at 1
        // from Kick, which also remains the current, edited preset; a missing file would clear the
        // selection instead.
        EXPECT_EQ (controller.messages, juce::StringArray ("selected-preset")) << name;
        EXPECT_EQ (controller.applyCount, 1) << name;
        EXPECT_EQ (controller.getCurrentFile(), std::optional<juce::File> (user.getChildFile ("Kick.preset"))) << name;
        EXPECT_TRUE (controller.isDirty()) << name;
        EXPECT_EQ (controller.unsavedName, "kept");
    }

    // One notice for each refused file and none for Kick, in the order of loading.
    ASSERT_EQ (controller.notices.size(), 2);
    EXPECT_TRUE (controller.notices[0].contains ("Foreign"));
    // Refused files stay listed and can be stepped to.
    EXPECT_EQ (controller.getPresets().size(), 3);
}

TEST (PresetList, RestoringTheSnapshotBringsBackStateFileAndFlagEveryTime)
{
    vq_test::TemporaryFolder temp;
    const auto user = temp / "User Presets";
    writePreset (user.getChildFile ("One.preset"));
    writePreset (user.getChildFile ("Two.preset"));

    Controller controller (user, {});
    controller.restoreSnapshot(); // none taken yet: nothing
    EXPECT_EQ (controller.applyCount, 0);

    controller.loadPresetFile (user.getChildFile ("One.preset"));
    // Edit and flag come after the load, which would overwrite the one and clear the other. The
    // snapshot then holds the edited state, One.preset and a set flag.
    controller.current = "One, edited";
    controller.exchangeDirty (true);
    controller.takeSnapshot();

    controller.loadPresetFile (user.getChildFile ("Two.preset"));
    EXPECT_EQ (controller.current, "Two");

    // The second round shows that restoring doesn't use the snapshot up.
    for (int round = 0; round < 2; ++round)
    {
        controller.loadPresetFile ({});
        controller.restoreSnapshot();
        // Five messages come before the loop: two for One, one for exchangeDirty and two for Two.
        // A round adds two more, selected-preset from loading nothing and restore-state, so the
        // totals are 7 and 9. Restoring sets the flag without a dirty message.
        const auto total = 7 + 2 * round;
        ASSERT_TRUE (controller.receive (total));
        EXPECT_EQ (controller.messages.size(), total);
        EXPECT_EQ (controller.messages[total - 2], "selected-preset");
        EXPECT_EQ (controller.messages[total - 1], "restore-state");
        EXPECT_EQ (controller.current, "One, edited");
        EXPECT_EQ (controller.getCurrentFile(), std::optional<juce::File> (user.getChildFile ("One.preset")));
        EXPECT_TRUE (controller.isDirty());
    }
}

TEST (PresetFiles, WritesDeclarationAndCrLfOnlyToAFreshTemporaryFile)
{
    juce::ValueTree preset ("KLOM");
    preset.setProperty ("pluginVersion", "1.0.1", nullptr);
    preset.setProperty ("presetVersion", 1, nullptr);
    preset.setProperty ("long", juce::String::repeatedString ("x", 80), nullptr);
    juce::ValueTree tags ("TAGS");

    for (auto name : {"Drums", "Lo-fi", "Ünïcode"})
        tags.appendChild (juce::ValueTree ("TAG", {{"name", name}}), nullptr);

    // Neither this child nor the second TAGS list below may turn up among the tags: presetTags
    // takes TAG children of the first list.
    tags.appendChild (juce::ValueTree ("OTHER", {{"name", "skipped"}}), nullptr);
    preset.appendChild (tags, nullptr);
    preset.appendChild (juce::ValueTree ("TAGS", {}, {juce::ValueTree ("TAG", {{"name", "second list"}})}), nullptr);

    // Despite its name the function returns a file, a different one for each call even with the
    // same preset. The caller has to delete it, as the end of this test does.
    const auto first = klom::presetXmlText (preset);
    const auto second = klom::presetXmlText (preset);
    ASSERT_TRUE (first.existsAsFile());
    ASSERT_NE (first, second);

    for (const auto& file : {first, second})
    {
        EXPECT_TRUE (file.getFileName().startsWith ("temp_"));
        EXPECT_EQ (file.getFileExtension(), ".preset");
    }

    // Read as raw bytes, so that line ends and a byte order mark would be seen as they are on
    // disk.
    juce::MemoryBlock bytes;
    first.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_NE ((unsigned char)bytes[0], 0xEF);
    // With the pairs taken out, a leftover CR or LF would be a lone one: "a\r\nb\n" would leave
    // "ab\n" and give 2 instead of -1.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);
    EXPECT_GT (text.indexOf ("\r\n"), 0);

    const auto read = klom::readPresetFile (first);
    // presetVersion comes back as the text "1", which juce::var treats as equal to the number 1.
    EXPECT_TRUE (read.isEquivalentTo (preset));
    EXPECT_EQ (klom::presetTags (read), juce::StringArray ("Drums", "Lo-fi", "Ünïcode"));
    // Tags count only below a KLOM root. The list is copied because it already has preset as its
    // parent.
    EXPECT_TRUE (klom::presetTags (juce::ValueTree ("OTHER", {}, {tags.createCopy()})).isEmpty());
    EXPECT_TRUE (klom::presetTags ({}).isEmpty());

    first.deleteFile();
    second.deleteFile();
}

TEST (PresetFiles, UserPresetFileTakesPlainNamesOnly)
{
    vq_test::TemporaryFolder temp;
    Controller controller (temp / "User Presets", {});

    // Outer blanks are trimmed, and the extension is appended rather than swapped, so dots.in.name
    // keeps its last part. Separators of either kind, the names . and .., and the tab and line
    // break are refused.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        {"Deep Kick", "Deep Kick.preset"},
        {"  padded  ", "padded.preset"},
        {"dots.in.name", "dots.in.name.preset"},
        {"", ""},
        {"   ", ""},
        {".", ""},
        {"..", ""},
        {"../escape", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {"tab\there", ""},
        {"line\nbreak", ""},
    };

    for (const auto& [name, expected] : cases)
    {
        const auto file = controller.userPresetFile (name);

        // An empty expectation stands for a refused name, which comes back as a default File.
        if (expected.isEmpty())
            EXPECT_EQ (file, juce::File()) << name;
        else
            EXPECT_EQ (file, (temp / "User Presets").getChildFile (expected)) << name;
    }
}
