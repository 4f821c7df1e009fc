/*
 * Covers trying out presets and backing out again. The controller keeps a snapshot of state, file
 * and dirty flag; the browser restores it on cancel or keeps the new preset on confirm, and the
 * window hosts the browser's parts and closes with it. The snapshot has to be taken before
 * browsing starts, or cancel has nothing to return to. Selected tags take another path: they are
 * stored on both ways out and reach the next window through a shared remembered state.
 */
#include "plugin/editor/presets/PresetBrowser.h"
#include "plugin/editor/presets/WindowPresetBrowser.h"
#include "plugin/model/presets/PresetFiles.h"
#include "ui_toolkit/windows/WindowManager.h"

#include <gmock/gmock.h>

#include "TestSupport.h"

namespace
{
/** A controller whose whole state is one property, so applying and snapshots show. */
struct StateController : public PresetUiController, private juce::ActionListener
{
    StateController (juce::File user, juce::File factory)
        : PresetUiController (user, factory)
    {
        // It listens to itself to log its own broadcasts. They arrive through the message loop, so
        // a test has to pump before it reads `messages`.
        addActionListener (this);
    }

    ~StateController() override { removeActionListener (this); }

    // A ValueTree is a shared handle, so state is copied on the way out and on the way in.
    // Otherwise a property set on `state` later would also change the tree the other side holds.
    juce::ValueTree currentPresetState() override { return state.createCopy(); }
    void applyPreset (const juce::ValueTree& preset) override
    {
        state = preset.createCopy();
        ++applied;
    }

    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    juce::ValueTree state{"KLOM"};
    int applied = 0;
    juce::StringArray messages;
};

// The name property shows later which file a state came from.
void writePreset (const juce::File& file, const juce::String& name)
{
    file.getParentDirectory().createDirectory();
    juce::ValueTree tree ("KLOM");
    tree.setProperty ("name", name, nullptr);
    file.replaceWithText (tree.toXmlString());
}
} // namespace

TEST (PresetUiControllerSnapshot, RestoresStateFileAndDirtyFlagAgainAndAgain)
{
    vq_test::TemporaryFolder temp;
    const auto kick = temp / "User Presets/Kick.preset";
    const auto snare = temp / "User Presets/Snare.preset";
    writePreset (kick, "kick");
    writePreset (snare, "snare");
    StateController controller (temp / "User Presets", temp / "Factory Presets");

    controller.restoreSnapshot(); // none taken: nothing happens
    EXPECT_EQ (controller.applied, 0);

    controller.loadPresetFile (kick);
    controller.state.setProperty ("tweak", 3, nullptr);
    // Set before the snapshot, so that the restore has a raised flag to bring back.
    controller.exchangeDirty (true);
    controller.takeSnapshot();

    controller.loadPresetFile (snare);
    EXPECT_EQ (controller.state["name"].toString(), "snare");
    // The messages of the steps above have to be in before the log is cleared, or late ones would
    // shift the positions checked below.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return controller.messages.size() >= 5; }));
    controller.messages.clear();

    // Two rounds show that a restore doesn't use the snapshot up. Loading Snare at the end of each
    // moves the state away again.
    for (int round = 0; round < 2; ++round)
    {
        controller.restoreSnapshot();
        EXPECT_EQ (controller.state["name"].toString(), "kick");
        EXPECT_EQ ((int)controller.state["tweak"], 3);
        EXPECT_EQ (controller.getCurrentFile(), std::optional<juce::File> (kick));
        EXPECT_TRUE (controller.isDirty());
        controller.loadPresetFile (snare);
    }

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return controller.messages.size() >= 6; }));
    EXPECT_EQ (controller.messages[0], "restore-state") << "no \"dirty\" from a restore";
    // Each round logs three messages, one from the restore and two from the load, so the restores
    // stand at 0 and 3. The second search starts at 1 to pass over the first hit.
    EXPECT_EQ (controller.messages.indexOf ("restore-state", false, 1), 3);

    // A snapshot without a file clears the selection on restore.
    controller.loadPresetFile ({});
    // Records an empty selection and a clean flag, so the restore has to drop Kick rather than
    // keep it.
    controller.takeSnapshot();
    controller.loadPresetFile (kick);
    controller.restoreSnapshot();
    EXPECT_FALSE (controller.getCurrentFile().has_value());
    EXPECT_FALSE (controller.isDirty());
}

TEST (PresetBrowser, CancelRestoresTheSnapshotAndBothButtonsStoreTagsThenFinish)
{
    vq_test::TemporaryFolder temp;
    const auto kick = temp / "User Presets/Kick.preset";
    const auto snare = temp / "User Presets/Snare.preset";
    writePreset (kick, "kick");
    writePreset (snare, "snare");
    StateController controller (temp / "User Presets", temp / "Factory Presets");
    controller.loadPresetFile (kick);
    controller.takeSnapshot();

    PresetBrowserState start;
    start.selectedTags = {"808"};
    PresetBrowser browser (controller, start);
    EXPECT_EQ (browser.heading.getJustificationType(), juce::Justification::left);
    EXPECT_EQ (browser.heading.onEditTextChange, nullptr);
    EXPECT_EQ (browser.heading.modalPassThrough, nullptr);
    EXPECT_EQ (browser.revealButton.getButtonText(), "Reveal");
    EXPECT_EQ (browser.cancelButton.getButtonText(), "Cancel");
    EXPECT_EQ (browser.confirmButton.getButtonText(), "Confirm");

    std::vector<juce::String> events;
    browser.onStoreState = [&] (const PresetBrowserState& state)
    { events.push_back ("store " + state.selectedTags.joinIntoString (",")); };
    // Reads the current file at the moment of the call, so the event text shows whether cancel
    // restored Kick before it reported the end. A file has to be selected by then.
    browser.onDone = [&]
    { events.push_back (juce::String ("done, file ") + controller.getCurrentFile()->getFileName()); };

    controller.loadPresetFile (snare); // browsing loaded another preset
    // Added after the start state, so "808,dark" in the cancel event shows that cancelling takes
    // back the preset but not the tags.
    browser.state.selectedTags.add ("dark");
    browser.cancel();
    EXPECT_THAT (events, testing::ElementsAre ("store 808,dark", "done, file Kick.preset"));

    events.clear();
    controller.loadPresetFile (snare);
    browser.confirm();
    EXPECT_THAT (events, testing::ElementsAre ("store 808,dark", "done, file Snare.preset"))
        << "confirm keeps the preset";

    juce::File revealed;
    // Replaces the reveal action, so the click only records which folder was asked for.
    browser.revealFolder = [&] (const juce::File& folder) { revealed = folder; };
    browser.revealButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return revealed != juce::File(); }));
    EXPECT_EQ (revealed, snare.getParentDirectory());
}

TEST (WindowPresetBrowser, LaysOutTheBrowserAndClosesThroughItsManager)
{
    vq_test::TemporaryFolder temp;
    StateController controller (temp / "User Presets", temp / "Factory Presets");
    controller.takeSnapshot();

    juce::Component layer;
    layer.setSize (1216, 704);
    WindowManager manager (layer);
    int closed = 0;
    manager.onClose = [&] { ++closed; };

    // The remembered state is shared by the whole process; clearing it keeps tags from an earlier
    // test out of this one.
    PresetBrowserState::remembered() = {};
    manager.open (std::make_unique<WindowPresetBrowser> (controller));
    auto* window = dynamic_cast<WindowPresetBrowser*> (manager.current.get());
    ASSERT_NE (window, nullptr);
    auto& browser = *window->browser;

    EXPECT_EQ (window->title, "Select Preset");
    EXPECT_EQ (window->getWidth(), 736);
    EXPECT_EQ (window->getHeight(), 632);
    // Centred in the layer: 1216 / 2 - 736 / 2 = 240 and 704 / 2 - 632 / 2 = 36.
    EXPECT_EQ (window->getPosition(), juce::Point<int> (608 - 368, 352 - 316));
    EXPECT_EQ (browser.heading.getBounds(), juce::Rectangle<int> (32, 64, 512, 32));
    // The side margins are 32 each, as 32 + 672 + 32 = 736. The lower edge is at 112 + 456 = 568,
    // 16 above the buttons.
    EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (32, 112, 672, 456));
    EXPECT_EQ (browser.cancelButton.getBounds(), juce::Rectangle<int> (200, 584, 128, 32));
    EXPECT_EQ (browser.confirmButton.getBounds(), juce::Rectangle<int> (392, 584, 128, 32));
    EXPECT_TRUE (window->getLocalBounds().contains (browser.revealButton.getBounds()));

    std::vector<juce::Component*> children;
    for (auto* child : window->getChildren())
        children.push_back (child);
    // The heading and the buttons are members of the browser but children of the window, next to
    // the browser itself. The match also fixes their order.
    EXPECT_THAT (children, testing::ElementsAre (&browser, &browser.heading, &browser.revealButton,
                                                 &browser.cancelButton, &browser.confirmButton));

    browser.state.selectedTags = {"kick"};
    // Called directly, this closes the window before it returns, so neither `window` nor `browser`
    // is used afterwards.
    browser.confirm();
    EXPECT_FALSE (manager.isOpen);
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (layer.getNumChildComponents(), 0);
    EXPECT_EQ (PresetBrowserState::remembered().selectedTags, juce::StringArray ("kick"))
        << "the next browser starts with them";

    manager.open (std::make_unique<WindowPresetBrowser> (controller));
    auto* next = dynamic_cast<WindowPresetBrowser*> (manager.current.get());
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->browser->state.selectedTags, juce::StringArray ("kick"));
    next->browser->cancelButton.triggerClick();
    // The click is posted, unlike the direct confirm() above, so the window closes only while
    // messages are pumped.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !manager.isOpen; }));
    EXPECT_EQ (closed, 2);
}
