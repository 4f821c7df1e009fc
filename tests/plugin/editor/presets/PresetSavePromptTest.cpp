/*
 * Runs the save prompt against a controller whose state the test shapes, and checks what the
 * prompt shows, what is written, and what the controller lists and announces afterwards.
 * SavePromptScene holds a window with the modal, folders of its own and, once the preset files are
 * written, the controller that scans them. A test opens the prompt, sets the text with type,
 * closes the modal with true or false and then calls settle, as messages arrive later than the
 * call that sends them. File listings from before and after show stray writes.
 */
#include "plugin/editor/presets/PresetSavePrompt.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/presets/PresetSave.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/prompts/Modal.h"

#include <gmock/gmock.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <optional>
#include <vector>

namespace save_prompt_test
{
/** A controller whose state is a tree the test shapes, and which keeps what it
    says: its messages and its notices. */
struct PromptController : public PresetUiController, private juce::ActionListener
{
    PromptController (juce::File user, juce::File factory)
        : PresetUiController (user, factory)
    {
        // The controller listens to its own broadcasts; the destructor takes it off the list again
        // while the broadcasting base still exists.
        addActionListener (this);
    }

    ~PromptController() override { removeActionListener (this); }

    // juce::ValueTree objects share their data when assigned, so copies keep the test's later
    // edits of state out of trees handed over before.
    juce::ValueTree currentPresetState() override { return state.createCopy(); }
    void applyPreset (const juce::ValueTree& preset) override { state = preset.createCopy(); }
    void presetNotice (const juce::String& text) override { notices.add (text); }
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    /** Lets every message sent so far arrive, then forgets them. */
    juce::StringArray settle()
    {
        // The message queue is served in order, so once this callback has run the messages posted
        // before it have arrived.
        bool reached = false;
        juce::MessageManager::callAsync ([&] { reached = true; });
        EXPECT_TRUE (vq_test::pumpUntil ([&] { return reached; }));
        auto arrived = messages;
        messages.clear();
        return arrived;
    }

    // Counts by file, so 1 means that saving over a preset replaced its entry and did not add a
    // second.
    int entriesOf (const juce::File& file) const
    {
        int n = 0;

        for (const auto& entry : presets)
            n += entry.file == file ? 1 : 0;

        return n;
    }

    juce::ValueTree state{"KLOM"};
    juce::StringArray messages;
    juce::StringArray notices;
};

// The label tells later whether a file still holds its old content; without tags no TAGS element
// is written.
void writeSavePromptPreset (const juce::File& file, const juce::String& label, const juce::StringArray& tags = {})
{
    file.getParentDirectory().createDirectory();
    juce::ValueTree tree ("KLOM", {{"label", label}});
    juce::ValueTree tagTree ("TAGS");

    for (const auto& tag : tags)
        tagTree.appendChild (juce::ValueTree ("TAG", {{"name", tag}}), nullptr);

    if (!tags.isEmpty())
        tree.appendChild (tagTree, nullptr);

    // Written in place: a name at the file system's limit leaves no room for
    // the temporary sibling that replaceWithText would write first.
    ASSERT_TRUE (klom::writePresetText (tree, file));
}

juce::MouseEvent savePromptMouseAt (juce::Component& component, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, at.toFloat(), now, 1, false);
}

/** Every file below a folder, to see that nothing else was written. */
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (item.getFile().getRelativePathFrom (folder));

    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable.
    names.sort (false);
    return names;
}

/** A window with the editor's modal and a component to open the prompt from,
    data folders of its own, and the two preset folders. */
struct SavePromptScene : ::testing::Test
{
    // The prompt finds the modal through the anchor's parents, so both sit in one root; the modal
    // stays hidden until the prompt opens.
    SavePromptScene()
    {
        root.setSize (1216, 704);
        root.addChildComponent (modal);
        root.addAndMakeVisible (anchor);
        modal.setBounds (root.getLocalBounds());
    }

    // The controller scans the folders when it is made, so the files come first. Labels differ by
    // folder, and "old" marks content that a save has to replace.
    void makeController (const std::vector<const char*>& user, const std::vector<const char*>& factory)
    {
        for (auto* name : user)
            writeSavePromptPreset (userFolder.getChildFile (juce::String (name) + ".preset"),
                                   "old " + juce::String (name));

        for (auto* name : factory)
            writeSavePromptPreset (factoryFolder.getChildFile (juce::String (name) + ".preset"), "factory");

        controller.emplace (userFolder, factoryFolder);
    }

    void open() { klom::showPresetSavePrompt (anchor, *controller); }

    /** The field's text changed as typing changes it, untrimmed. */
    void type (const juce::String& text)
    {
        // Notification is off and the callback is called by hand, so it has run by the time type
        // returns.
        modal.textField.setText (text, juce::dontSendNotification);
        ASSERT_TRUE (modal.options.onTextChange != nullptr);
        modal.options.onTextChange (modal.textField.getText());
    }

    // The cast is to a reference, so content of another type throws instead of giving a null
    // pointer.
    klom::PresetSaveExtras& extras() { return dynamic_cast<klom::PresetSaveExtras&> (*modal.options.content); }

    int confirmRole() { return (int)modal.confirmButton.getProperties()[klomui::detail::id::role]; }

    // Members are built in this order: the paths below need temp, and the environment must point
    // into it before a test asks for a data folder. The controller comes last and so is destroyed
    // first, before the modal and the folders.
    vq_test::TemporaryFolder temp;
    vq_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", (temp / "data").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    juce::File userFolder = temp / "User Presets";
    juce::File factoryFolder = temp / "Factory Presets";
    juce::Component root;
    klomui::Modal modal;
    juce::Component anchor;
    std::optional<PromptController> controller;
};
} // namespace save_prompt_test

using save_prompt_test::SavePromptScene;

// One run of the prompt: presets on disk, then what the user does, then what is expected. field
// and matches are what the prompt shows just before it closes.
struct SavePromptCase
{
    const char* what;
    std::vector<const char*> user;
    std::vector<const char*> factory;
    const char* current; // a user preset loaded before the prompt opens
    const char* typed;   // nullptr: the proposed name stays
    int pick;            // the match row clicked after typing, -1 none
    bool confirm;
    const char* field;
    const char* matches;
    const char* button;
    const char* savedAs; // the user preset written, nullptr when nothing is
    int listedWithThatName;
};

// Each case starts from empty folders and a new controller, so nothing carries over. The case with
// kick and Kick relies on a file system that tells upper from lower case.
TEST_F (SavePromptScene, ProposesMatchesMarksOverwriteAndSaves)
{
    // clang-format off
    const std::vector<SavePromptCase> cases{
        // what; user presets; factory presets; current; typed; picked row; confirmed;
        // field; matches; button; saved as; listed with that name
        {"nothing current: untitled, SAVE", {}, {}, nullptr, nullptr, -1, false,
         "untitled", "", "SAVE", nullptr, 0},
        {"a user preset named untitled: OVERWRITE", {"untitled"}, {}, nullptr, nullptr, -1, true,
         "untitled", "untitled", "OVERWRITE", "untitled", 1},
        {"at most four matches, in name order", {"Deep Kick", "KICK 909", "Kickback"}, {"Sidekick Hat", "Kick Room"},
         nullptr, "kick", -1, false,
         "kick", "Deep Kick|KICK 909|Kick Room|Kickback", "SAVE", nullptr, 0},
        {"a name in both folders shows twice", {"Snare"}, {"Snare"}, nullptr, "Snare", -1, false,
         "Snare", "Snare|Snare", "OVERWRITE", nullptr, 0},
        {"a picked match fills the field and turns the button at once", {"Deep Kick"}, {"Kick Room"}, nullptr, "kick", 0, false,
         "Deep Kick", "Deep Kick", "OVERWRITE", nullptr, 0},
        {"the current user preset's name replaces its file", {"Deep Kick", "Other"}, {}, "Deep Kick", nullptr, -1, true,
         "Deep Kick", "Deep Kick", "OVERWRITE", "Deep Kick", 1},
        {"a factory preset's name makes a user preset beside it", {}, {"Kick Room"}, nullptr, "Kick Room", -1, true,
         "Kick Room", "Kick Room", "SAVE", "Kick Room", 2},
        {"names differing in case are two files", {"kick"}, {}, nullptr, "Kick", -1, true,
         "Kick", "kick", "SAVE", "Kick", 1},
        {"white space only saves nothing", {"Hat"}, {}, nullptr, "   ", -1, true,
         "   ", "", "SAVE", nullptr, 0},
        {"white space around a name is dropped", {"Hi Hat"}, {}, nullptr, "  Hat  ", -1, true,
         "  Hat  ", "Hi Hat", "SAVE", "Hat", 1},
        {"cancel saves nothing", {}, {}, nullptr, "New", -1, false,
         "New", "", "SAVE", nullptr, 0},
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        userFolder.deleteRecursively();
        factoryFolder.deleteRecursively();
        userFolder.createDirectory();
        factoryFolder.createDirectory();
        controller.reset();
        makeController (c.user, c.factory);

        if (c.current != nullptr)
            controller->loadPresetFile (userFolder.getChildFile (juce::String (c.current) + ".preset"));

        // Set after the load, which would overwrite it; this label shows later that the saved file
        // holds the current state.
        controller->state.setProperty ("label", "new state", nullptr);
        controller->exchangeDirty (true);
        // Drops the messages from loading and from the change mark, leaving those of the save.
        controller->settle();
        // Lists the whole temporary folder, so a write outside the preset folders shows too.
        const auto filesBefore = save_prompt_test::filesBelow (temp.folder);

        open();
        ASSERT_TRUE (modal.isVisible());
        EXPECT_EQ (modal.options.title, "Save preset");
        EXPECT_EQ (modal.options.message, "Give it a name.");
        EXPECT_EQ (modal.options.placeholder, "preset name");
        EXPECT_EQ (modal.cancelButton.getButtonText(), "CANCEL");

        if (c.typed != nullptr)
            type (c.typed);

        if (c.pick >= 0)
        {
            // Typing kick matches Deep Kick and Kick Room; a press on row 0, at y = 5, puts Deep
            // Kick in the field, which narrows the matches to that one. The pick happens on the
            // press, without a release.
            auto& matches = extras().matches;
            const auto at = juce::Point<int> (10, c.pick * klom::PresetSaveExtras::rowHeight + 5);
            matches.mouseMove (save_prompt_test::savePromptMouseAt (matches, at));
            EXPECT_EQ (matches.hoverIndex, c.pick);
            matches.mouseDown (save_prompt_test::savePromptMouseAt (matches, at));
            // Nothing selected and the caret at the end let the user go on typing after the picked
            // name.
            EXPECT_FALSE (modal.textField.getHighlightedRegion().getLength() > 0);
            EXPECT_EQ (modal.textField.getCaretPosition(), modal.textField.getTotalNumChars());
        }

        EXPECT_EQ (modal.textField.getText(), c.field);
        // For "kick" five presets match, and Sidekick Hat, fifth in name order, falls off.
        EXPECT_EQ (extras().matches.names.joinIntoString ("|"), c.matches);
        EXPECT_EQ (modal.confirmButton.getButtonText(), c.button);
        // The role property is 5 while the button would overwrite and 2 otherwise.
        EXPECT_EQ (confirmRole(), juce::String (c.button) == "OVERWRITE" ? 5 : 2);

        const auto stateSaved = controller->currentPresetState();
        modal.close (c.confirm);
        const auto arrived = controller->settle();
        EXPECT_TRUE (controller->notices.isEmpty());

        // Cancelling and confirming a blank name both end here: no file, no message, and the
        // change mark stays.
        if (c.savedAs == nullptr)
        {
            EXPECT_TRUE (arrived.isEmpty()) << arrived.joinIntoString (",");
            EXPECT_EQ (save_prompt_test::filesBelow (temp.folder), filesBefore);
            EXPECT_TRUE (controller->isDirty());
            continue;
        }

        const auto file = userFolder.getChildFile (juce::String (c.savedAs) + ".preset");
        EXPECT_EQ (arrived, juce::StringArray ("preset-list-changed", "selected-preset")) << "and no \"dirty\"";
        EXPECT_EQ (controller->getCurrentFile(), std::optional<juce::File> (file));
        EXPECT_FALSE (controller->isDirty());
        EXPECT_EQ (controller->entriesOf (file), 1);
        EXPECT_EQ (klom::readPresetFile (file)["label"].toString(), "new state");
        // The part file is written beside the target and has to be gone once it has replaced it.
        EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".part").exists());

        int sameName = 0;

        for (const auto& entry : controller->getPresets())
            sameName += entry.file.getFileNameWithoutExtension() == c.savedAs ? 1 : 0;

        EXPECT_EQ (sameName, c.listedWithThatName);

        // The list stays in the scan's order, and the entry holds what was written.
        save_prompt_test::PromptController rescanned (userFolder, factoryFolder);
        ASSERT_EQ (rescanned.getPresets().size(), controller->getPresets().size());

        for (int i = 0; i < rescanned.getPresets().size(); ++i)
            EXPECT_EQ (rescanned.getPresets()[i].file, controller->getPresets()[i].file);

        for (const auto& entry : controller->getPresets())
        {
            if (entry.file == file)
            {
                EXPECT_TRUE (entry.tree.isEquivalentTo (klom::readPresetFile (file)));
            }
        }

        EXPECT_EQ (stateSaved["label"].toString(), "new state");
    }
}

TEST_F (SavePromptScene, ANameThatIsNoPlainFileNameIsRefusedWithANotice)
{
    makeController ({"Kick"}, {});

    // These names hold a path separator or are a dot name; "  ..  " shows that the blanks go
    // before the check.
    for (const auto* name : {"../escape", "sub/Kick", "  ..  ", ".", "back\\slash"})
    {
        SCOPED_TRACE (name);
        controller->settle();
        controller->notices.clear();
        const auto filesBefore = save_prompt_test::filesBelow (temp.folder);

        open();
        type (name);
        // The prompt gives no sign while typing; the refusal comes on confirming, and "sub/Kick"
        // does not count as the existing Kick.
        EXPECT_EQ (modal.confirmButton.getButtonText(), "SAVE");
        EXPECT_EQ (confirmRole(), 2);
        modal.close (true);

        const auto trimmed = juce::String (name).trim();
        EXPECT_EQ (controller->notices,
                   juce::StringArray ("Can't save a preset named \"" + trimmed + "\": use a plain file name"));
        EXPECT_EQ (save_prompt_test::filesBelow (temp.folder), filesBefore);
        EXPECT_FALSE ((temp / "escape.preset").exists());
        EXPECT_TRUE (controller->settle().isEmpty());
        EXPECT_FALSE (controller->getCurrentFile().has_value());
    }
}

TEST_F (SavePromptScene, AFailedSaveKeepsTheOldFileAndItsEntry)
{
    // 245 characters: the preset's own file name fits the file system's
    // limit, the part file's name beside it does not.
    const auto longName = juce::String::repeatedString ("k", 245);

    // The flags choose how the save is made to fail; with both false the length of the name does
    // it: 245 + 7 for ".preset" is 252, within the usual limit of 255 bytes, but 5 more for
    // ".part" make 257.
    struct FailureCase
    {
        const char* what;
        juce::String name;
        bool refuseRename;
        bool removeFolder;
    };

    const std::vector<FailureCase> cases{
        {"the rename over the old file fails", "Deep Kick", true, false},
        {"the part file cannot be written", longName, false, false},
        {"the user folder is gone", "Deep Kick", false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        userFolder.deleteRecursively();
        controller.reset();
        const auto file = userFolder.getChildFile (c.name + ".preset");
        // Written before the controller exists, so the scan lists it and its entry can be compared
        // afterwards.
        save_prompt_test::writeSavePromptPreset (file, "old");
        ASSERT_TRUE (file.existsAsFile());
        const auto oldBytes = file.loadFileAsString();
        makeController ({"Other"}, {});
        // Another preset is current, so a failed save that still moved the selection would show.
        controller->loadPresetFile (userFolder.getChildFile ("Other.preset"));
        controller->exchangeDirty (true);
        controller->state.setProperty ("label", "new", nullptr);
        controller->settle();
        const auto listed = controller->getPresets().size();

        // Lives to the end of this pass, so the refused rename covers the confirm and is gone for
        // the next case.
        std::optional<klom::preset_save::ScopedReplaceFile> refusing;

        if (c.refuseRename)
            refusing.emplace ([] (const juce::File&, const juce::File&) { return false; });

        // Removed after the scan, so the list still has its entries when the save fails.
        if (c.removeFolder)
            userFolder.deleteRecursively();

        open();
        type (c.name);
        modal.close (true);

        // The messages are the same as after a successful save, so the notice is what tells a
        // failure.
        EXPECT_EQ (controller->settle(), juce::StringArray ("preset-list-changed", "selected-preset"));
        ASSERT_EQ (controller->notices.size(), 1);
        EXPECT_EQ (controller->notices[0], "Can't save the preset \"" + c.name + "\": its file could not be written");
        controller->notices.clear();
        EXPECT_EQ (controller->getCurrentFile(), std::optional<juce::File> (userFolder.getChildFile ("Other.preset")));
        EXPECT_TRUE (controller->isDirty());
        EXPECT_EQ (controller->getPresets().size(), listed);
        EXPECT_FALSE (userFolder.getChildFile (c.name + ".preset.part").exists());

        if (!c.removeFolder)
        {
            EXPECT_EQ (file.loadFileAsString(), oldBytes);
            ASSERT_EQ (controller->entriesOf (file), 1);

            for (const auto& entry : controller->getPresets())
            {
                if (entry.file == file)
                {
                    EXPECT_EQ (entry.tree["label"].toString(), "old");
                }
            }
        }
    }
}

TEST_F (SavePromptScene, TheWrittenFileIsUtf8WithTheDeclarationCrLfAndOneTagsElement)
{
    makeController ({}, {});
    const auto tagged = userFolder.getChildFile ("Tagged.preset");
    save_prompt_test::writeSavePromptPreset (tagged, "tagged", {"808", "dark"});
    controller->rescanPresets();
    controller->loadPresetFile (tagged);

    // A state that carries tags of its own, a long line and a library sample.
    const auto sample = klom::importedSamplesFolder().getChildFile ("Drums/kick.wav");
    sample.getParentDirectory().createDirectory();
    ASSERT_TRUE (sample.replaceWithText ("RIFF"));
    // Each é takes two bytes in UTF-8, so this one value checks the encoding and is long enough to
    // wrap the line.
    controller->state = juce::ValueTree ("KLOM", {{"label", juce::String::repeatedString ("é", 80)}});
    // The stale tag must give way to the tags of the loaded preset, not join them.
    controller->state.appendChild (juce::ValueTree ("TAGS", {}, {juce::ValueTree ("TAG", {{"name", "stale"}})}),
                                   nullptr);
    controller->state.appendChild (juce::ValueTree ("SOUND", {{"samplePath", sample.getFullPathName()}}), nullptr);

    open();
    type ("Written");
    modal.close (true);

    const auto file = userFolder.getChildFile ("Written.preset");
    juce::MemoryBlock bytes;
    // Read as bytes, because loading as a string would skip a byte-order mark unseen.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 ((const char*)bytes.getData(), (int)bytes.getSize());

    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((juce::uint8)bytes[0], 0xEF) << "no byte-order mark";
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    // Both directions are checked: an LF needs a CR before it, and a CR an LF after it.
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "a bare LF at " << i;
        }

        if (text[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < text.length() && text[i + 1] == '\n') << "a bare CR at " << i;
        }
    }

    EXPECT_GT (text.indexOf ("\r\n  "), 0) << "long attribute lines wrap";
    // Equal first and last positions mean one element or none; the next check rules out none.
    EXPECT_EQ (text.indexOf ("<TAGS"), text.lastIndexOf ("<TAGS")) << "one TAGS element";
    EXPECT_NE (text.indexOf ("<TAGS"), -1);
    EXPECT_EQ (klom::presetTags (klom::readPresetFile (file)), juce::StringArray ("808", "dark"))
        << "the tags of the preset current when the prompt opened";

    const auto written = klom::readPresetFile (file);
    EXPECT_EQ (written["label"].toString(), juce::String::repeatedString ("é", 80));
    // An absolute path into the imported samples is stored relative to them, behind USER_LIB/.
    EXPECT_EQ (written.getChildWithName ("SOUND")["samplePath"].toString(), "USER_LIB/Drums/kick.wav");
}

TEST_F (SavePromptScene, NoModalShowsNothingAndANewPromptCancelsTheOpenOne)
{
    makeController ({}, {});
    // A component with no parent has no modal to reach, so the call must do nothing.
    juce::Component alone;
    klom::showPresetSavePrompt (alone, *controller);
    EXPECT_FALSE (modal.isVisible());

    open();
    type ("First");
    // Opening again without closing ends the first prompt as cancelled, so "First" is neither
    // saved nor kept as text.
    open();
    EXPECT_EQ (modal.textField.getText(), "untitled");
    modal.close (false);
    EXPECT_TRUE (controller->settle().isEmpty());
    EXPECT_EQ (save_prompt_test::filesBelow (userFolder), juce::StringArray());
}
