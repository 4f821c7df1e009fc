/*
 * Opens the editor on a live processor instance and checks size and stored scale, component tree,
 * renderer handover, the plain fallback look, guided tours and a first start. Each test builds the
 * roots first, then an instance, then the editor; what the editor reads while opening, such as
 * onboardingCompleted, is stored before that last step. The settings tree is the shared state:
 * tests write a property and expect the open editor to follow. The renderer tests need no OpenGL
 * context, because they swap in functions that only record which field would hold one. Work the
 * editor posts is reached by pumping the message loop.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include <set>

namespace
{
using klom_test::openEditor;

/** The title and counter of the help card the editor shows; empty when none is up. */
juce::String helpCard (const PluginEditor& editor)
{
    const auto* overlay = editor.onboardingOverlay.get();

    // No overlay object and an inactive one both count as no card, so callers can ask at any
    // point, before a tour as well as after one.
    if (overlay == nullptr || !overlay->isActive())
        return {};

    // Joined by one space, so one comparison pins both the chapter and the step, as in "Quick Tour
    // 1 / 8".
    return overlay->tooltip.title + " " + overlay->tooltip.counter;
}

/** Stands in for the OpenGL renderer: records which fields hold one. */
struct RendererRecorder
{
    // Fields are told apart by address alone and are never read through these pointers.
    std::set<const vq_touchfield::TouchField*> attached;
    // Null lets each attach succeed, since no field has a null address.
    const vq_touchfield::TouchField* failOnAttach = nullptr;

    PluginEditor::GLAttachment attachment()
    {
        // The three functions are attach, detach and query, in that order. The query answers from
        // the same set the other two change, so the editor sees the effect of its earlier calls as
        // it would with a renderer.
        return {[this] (vq_touchfield::TouchField& field)
                {
                    // Entered before the throw, so a field whose attach fails still counts as
                    // holding a renderer. The failing case at the end of the renderer test depends
                    // on this order.
                    attached.insert (&field);

                    if (&field == failOnAttach)
                        throw std::runtime_error ("no context");
                },
                [this] (vq_touchfield::TouchField& field) { attached.erase (&field); },
                [this] (const vq_touchfield::TouchField& field) { return attached.count (&field) > 0; }};
    }
};
} // namespace

TEST (PluginEditor, OpensAtTheDesignSizeAndResizesUpToSixTimesIt)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // JUCE hands over a raw pointer that the caller owns. It is kept as the base type for
    // deletion, and the cast below gives access to the editor's own members.
    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, instance.get());
    EXPECT_EQ (instance->getActiveEditor(), editor);

    EXPECT_EQ (editor->getWidth(), 1216);
    EXPECT_EQ (editor->getHeight(), 704);
    EXPECT_TRUE (editor->isResizable());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1216);
    EXPECT_EQ (limits->getMinimumHeight(), 704);
    // The two limits differ: 7296 is six times 1216, but 2112 is only three times 704. At the
    // maximum the editor is therefore much wider in proportion than at its design size.
    EXPECT_EQ (limits->getMaximumWidth(), 7296);
    EXPECT_EQ (limits->getMaximumHeight(), 2112);

    // Both sides exceed their limits, and each is cut back on its own: 9000 to 7296 and 3000 to
    // 2112.
    editor->setBoundsConstrained ({0, 0, 9000, 3000});
    EXPECT_EQ (editor->getWidth(), 7296);
    EXPECT_EQ (editor->getHeight(), 2112);

    // Painted headless: an opaque dark surface.
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    // The image starts out cleared to transparent, so an alpha of 255 at the sampled pixel can
    // only come from paint().
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 255);

    // Nothing but the deletion happens here, so the instance has to lose its active editor in the
    // course of the editor's own destruction.
    created.reset();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}

TEST (PluginEditor, PointsTheShaderCacheAtTheUserRootAndHoldsTheBuiltInLook)
{
    klom_test::InstanceRoots roots;
    // The cache folder is global state. Clearing it first means the path checked below can only
    // have been set by opening the editor.
    vq_touchfield::aldetail::setShaderCacheFolder ({});
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (vq_touchfield::aldetail::shaderCacheFolder(), roots.userRoot().getChildFile ("Shader Cache"));
    // Opening the editor only names the folder; it must not create it on disk.
    EXPECT_FALSE (roots.userRoot().getChildFile ("Shader Cache").exists());
    EXPECT_EQ (editor->look, vq_touchfield::gl::PadLightingSettings::fromJson());

    created.reset();
    // Cleared again because the global setting outlives this test and would still name a folder
    // under its roots.
    vq_touchfield::aldetail::setShaderCacheFolder ({});
}

TEST (PluginEditor, OpensAtTheStoredScaleAsFarAsTheDisplayAllowsAndStoresItOnResize)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);

    // The test display is 1920 x 1080 or 1600 x 1000; either way below scale 2.
    const auto settings = Settings::load();
    // Stored before the editor opens, because the scale is taken from the settings at that moment.
    settings->tree.setProperty ("scaleFactor", 2.0, nullptr);
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_FALSE (displays.isEmpty());
    const auto user = displays.getReference (0).userArea;
    // The stored 2.0 is cut to what fits the user area, then held between 1 and 3. With 1920 x
    // 1080 free the candidates are 2.0, 1920 / 1216 = 1.58 and 1080 / 734 = 1.47, so 1.47 wins.
    // With 1600 x 1000 the width decides, at 1.32. The divisor 734 is 30 more than the design
    // height of 704.
    const auto expected = klom::editor_geometry::sizeForScale (
        juce::jlimit (1.0, 3.0, std::min ({2.0, user.getWidth() / 1216.0, user.getHeight() / 734.0})));

    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), expected.x);
    EXPECT_EQ (editor->getHeight(), expected.y);

    // Exactly twice the design size, so the scale to store is 2.0 and the main layer fills the
    // editor one to one.
    editor->setSize (2432, 1408);
    EXPECT_EQ ((double)settings->tree["scaleFactor"], 2.0);
    EXPECT_EQ (editor->mainLayer.getBounds(), juce::Rectangle<int> (0, 0, 2432, 1408));

    // The main layer is laid out in unscaled units: 1216 / 0.75 = 1621.3 and 704 / 0.75 = 938.7,
    // rounded to 1621 and 939. The size is the design size, so storing it would have written a
    // scale other than the 2.0 still expected below.
    editor->uiScale = 0.75f;
    editor->setSize (1216, 704);
    EXPECT_EQ ((double)settings->tree["scaleFactor"], 2.0) << "nothing stored at UI scale 0.75";
    EXPECT_EQ (editor->mainLayer.getBounds(), juce::Rectangle<int> (0, 0, 1621, 939));
    EXPECT_FALSE (editor->overlayLayer.getTransform().isIdentity());
}

TEST (PluginEditor, BuildsItsTreeAndAnswersItsChildrensQueries)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    // Without this mark the editor would start the first-use tour on opening, and its help card
    // would disturb the checks that follow.
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    // Banner: a child of the main layer, out of sight above it.
    EXPECT_EQ (editor->notificationPrompter.getParentComponent(), &editor->mainLayer);
    EXPECT_EQ (editor->notificationPrompter.getBounds(), juce::Rectangle<int> (0, -48, 1216, 48));
    // The banner stays visible as a component and is hidden by its position alone: y is -48 and
    // its height is 48, so it ends exactly where the layer begins.
    EXPECT_TRUE (editor->notificationPrompter.isVisible());
    EXPECT_FALSE (editor->notificationPrompter.shown);

    // Layers: overlay above the main layer, rooms and modal hidden in it.
    EXPECT_EQ (editor->overlayLayer.getParentComponent(), editor.get());
    EXPECT_TRUE (editor->overlayLayer.isAlwaysOnTop());
    // Both start at the opposite of the expected answer, so a call that left them untouched would
    // fail. The layer lies on top of everything, so it must let clicks through itself while its
    // children still receive them.
    bool selfClicks = true, childClicks = false;
    editor->overlayLayer.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_TRUE (childClicks);

    for (juce::Component* room :
         std::initializer_list<juce::Component*>{&editor->settingsRoom, &editor->presetRoom, &editor->modal})
    {
        EXPECT_EQ (room->getParentComponent(), &editor->overlayLayer);
        EXPECT_FALSE (room->isVisible());
    }

    EXPECT_EQ (editor->shaderWarmup.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    // Off screen no context arrives: the warm-up waits for one until its time-out.
    EXPECT_FALSE (editor->shaderWarmup.isFinished());
    EXPECT_EQ (editor->shaderWarmup.getTimerInterval(), 4000);
    // Called by hand, so the test sees the time-out's effect without waiting the 4000 ms.
    editor->shaderWarmup.timerCallback();
    EXPECT_TRUE (editor->shaderWarmup.isFinished());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_TRUE (klomui::KlomLookAndFeel::instances().contains (&editor->lookAndFeel));
    EXPECT_EQ (editor->mainLayer.routeSwitch.getHeight(), 28);
    EXPECT_EQ (editor->mainLayer.routeSwitch.getWidth(), editor->mainLayer.routeSwitch.naturalWidth());

    // Theme and tooltip host.
    EXPECT_EQ (editor->getTheme(), look::dark) << "the toolkit's only look, before any choice";
    // The theme is asked for again after each write, without reopening the editor: 0 gives light,
    // 1 gives dark, and the unset property above gave dark.
    Settings::load()->tree.setProperty ("darkMode", 0, nullptr);
    EXPECT_EQ (editor->getTheme(), look::light);
    Settings::load()->tree.setProperty ("darkMode", 1, nullptr);
    EXPECT_EQ (editor->getTheme(), look::dark);
    // Asserted before the call, because calling an empty std::function throws.
    ASSERT_TRUE (editor->tooltipDisplay.themeSource);
    EXPECT_EQ (editor->tooltipDisplay.themeSource(), look::dark);
    EXPECT_EQ (&static_cast<TooltipHost&> (*editor).getTooltipDisplay(), &editor->tooltipDisplay);
    EXPECT_EQ (editor->getBaseColour(), juce::Colour (0xFF000000));

    // The session wait popup's queries.
    auto& popup = editor->mainLayer.sessionWaitPopup;
    // Set directly on the instance. The popup's queries must follow at once, with no message loop
    // run in between.
    instance->sessionJoined = false;
    EXPECT_TRUE (popup.lookingForSession());
    EXPECT_FALSE (popup.ready());
    instance->sessionJoined = true;
    EXPECT_FALSE (popup.lookingForSession());
    EXPECT_TRUE (popup.ready());
    EXPECT_EQ (popup.room(), instance->getRoom());
    EXPECT_EQ (popup.roomFull(), instance->isRoomFull());
    EXPECT_EQ (popup.warmupProgress(), std::make_pair (0, 0));

    // Settings room: a pushed text shows in the tooltip strip; the quick tour
    // closes an open window first.
    editor->settingsRoom.showNotice ("Saved");
    EXPECT_TRUE (editor->tooltipDisplay.isTimerRunning());
    EXPECT_EQ (editor->tooltipDisplay.getTimerInterval(), 1000);
    // The manager takes ownership of the window, and the editor's windowOpen flag has to follow
    // the manager's isOpen in both directions.
    editor->windowManager.open (std::make_unique<Window> ("Test"));
    EXPECT_TRUE (editor->windowOpen);
    editor->settingsRoom.startQuickTour();
    EXPECT_FALSE (editor->windowManager.isOpen);
    EXPECT_FALSE (editor->windowOpen);
    EXPECT_EQ (helpCard (*editor), "Quick Tour 1 / 8");
    // Started while the quick tour's card is still up: the new chapter takes its place at step 1
    // instead of waiting for it to end.
    editor->settingsRoom.startTour (3);
    EXPECT_EQ (helpCard (*editor), "Connect a Padwright device 1 / 3");
    editor->onboardingOverlay->close();

    // Banner: its open action refreshes the settings room's updates with mode 2.
    ASSERT_TRUE (editor->notificationPrompter.onOpen);
    editor->notificationPrompter.onOpen();
    EXPECT_EQ (editor->settingsRoom.settingsGroup.open,
               &editor->settingsRoom.sectionBodies[SettingsRoom::updatesSection]);

    // Leaving edit mode clears the hovered device and closes DEVICES unless held.
    auto& layer = editor->mainLayer;
    // A default juce::Uuid is a new random id, not the null one, so isNull() below is true only if
    // leaving edit mode cleared it.
    layer.inspector.hoveredDevice = juce::Uuid();
    layer.setDevicesOpen (true);
    layer.editOverlay.setEditMode (1);
    EXPECT_FALSE (layer.timeOfDayDial.isVisible());
    // The hold keeps DEVICES open when edit mode ends, but it does not protect the hovered device,
    // which is cleared all the same.
    layer.modeSwitchHold = true;
    layer.editOverlay.setEditMode (0);
    EXPECT_TRUE (layer.devicesOpen);
    EXPECT_TRUE (layer.inspector.hoveredDevice.isNull());
    // DEVICES is still open from the held round, so the second pass through edit mode shows that
    // it closes once the hold is gone.
    layer.modeSwitchHold = false;
    layer.editOverlay.setEditMode (1);
    layer.editOverlay.setEditMode (0);
    EXPECT_FALSE (layer.devicesOpen);
    EXPECT_TRUE (layer.timeOfDayDial.isVisible());
}

TEST (PluginEditor, GivesTheRendererToWhateverIsOnTopAndRepaintsTheOverlayOnAChange)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    RendererRecorder recorder;
    editor->glAttachment = recorder.attachment();
    editor->shaderWarmup.finish(); // off screen it would wait 4000 ms for a context
    auto& main = editor->mainLayer.touchField;
    auto& preview = editor->settingsRoom.logoStage;
    auto& stage = editor->presetRoom.screen.field;
    auto& overlay = editor->mainLayer.editOverlay;

    // Nothing covers the playfield here, yet without a session it gets no renderer.
    instance->sessionJoined = false;
    editor->refreshRenderers (false);
    EXPECT_TRUE (recorder.attached.empty()) << "waiting for the session";

    instance->sessionJoined = true;
    // Repaints are counted against a baseline taken just before each action, so those made while
    // opening do not matter.
    auto refreshes = overlay.refreshCount;
    editor->refreshRenderers (false);
    EXPECT_EQ (recorder.attached, std::set<const vq_touchfield::TouchField*> ({&main}));
    EXPECT_EQ (overlay.refreshCount, refreshes + 1);

    // Same state as before, so the main field neither gains nor loses its renderer and the count
    // must stand still.
    editor->refreshRenderers (false);
    EXPECT_EQ (overlay.refreshCount, refreshes + 1) << "no change, no repaint";

    struct Step
    {
        const char* name;
        std::function<void()> cover, uncover;
        // The field that should hold the renderer while covered; null means that none should.
        const vq_touchfield::TouchField* expected;
    };

    // Each uncover has to undo its cover completely, because the steps run on one editor and the
    // next one starts from a bare playfield.
    const Step steps[] = {
        {"floating window", [&] { editor->windowManager.open (std::make_unique<Window> ("W")); },
         [&] { editor->windowManager.close(); }, nullptr},
        {"modal", [&] { editor->modal.show ({}, [] (bool, juce::String) {}); }, [&] { editor->modal.close (false); },
         nullptr},
        {"settings room", [&] { editor->settingsRoom.refreshUpdates (0); }, [&] { editor->settingsRoom.close(); },
         &preview},
        {"preset room", [&] { editor->presetRoom.open(); }, [&] { editor->presetRoom.close(); }, &stage},
        {"devices", [&] { editor->mainLayer.setDevicesOpen (true); }, [&] { editor->mainLayer.setDevicesOpen (false); },
         nullptr},
        {"edit mode", [&] { overlay.setEditMode (1); }, [&] { overlay.setEditMode (0); }, nullptr},
        {"own drag", [&] { overlay.setDragOver (true); }, [&] { overlay.setDragOver (false); }, nullptr},
        {"OpenGL off", [&] { Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr); },
         [&] { Settings::load()->tree.setProperty ("enableOpenGL", true, nullptr); }, nullptr},
    };

    // The loop never calls refreshRenderers itself. Each cover and uncover has to bring the
    // handover about on its own, and at once, since the recorder is checked straight afterwards.
    for (const auto& step : steps)
    {
        refreshes = overlay.refreshCount;
        step.cover();
        EXPECT_LE (recorder.attached.size(), 1u) << step.name;
        EXPECT_EQ (recorder.attached.count (&main), 0u) << step.name;
        // A step without an expected field wants an empty set, the others want that field in it.
        // With the limit of one entry above, it is then the only one.
        EXPECT_EQ (step.expected == nullptr ? recorder.attached.empty() : recorder.attached.count (step.expected) == 1,
                   true)
            << step.name;
        EXPECT_EQ (overlay.refreshCount, refreshes + 1) << step.name;

        step.uncover();
        EXPECT_EQ (recorder.attached, std::set<const vq_touchfield::TouchField*> ({&main})) << step.name;
        // The baseline dates from before the cover, so two is one repaint for losing the renderer
        // and one for getting it back.
        EXPECT_EQ (overlay.refreshCount, refreshes + 2) << step.name;
    }

    // A failing attach still repaints the overlay when the main field's state changed.
    editor->settingsRoom.refreshUpdates (0);
    editor->settingsRoom.setVisible (false);
    recorder.failOnAttach = &main;
    // With the set emptied, the query says that the main field holds nothing, so the refresh has
    // to attach it. The recorder enters the field and then throws, so its state did change, and
    // the one repaint is due although the exception reaches the caller.
    recorder.attached.clear();
    refreshes = overlay.refreshCount;
    EXPECT_THROW (editor->refreshRenderers (false), std::runtime_error);
    EXPECT_EQ (overlay.refreshCount, refreshes + 1);
}

TEST (PluginEditor, APlainLookChosenForSlowFramesTurnsTheSettingOffSaysSoAndDrawsTheStagePlain)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    Settings::load()->tree.setProperty ("enableOpenGL", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    RendererRecorder recorder;
    editor->glAttachment = recorder.attachment();
    editor->shaderWarmup.finish();
    instance->sessionJoined = true;
    auto& room = editor->settingsRoom;
    auto& preview = room.logoStage;
    // Opens the settings room, whose logo stage then takes the renderer from the playfield.
    room.refreshUpdates (0);
    ASSERT_EQ (recorder.attached, std::set<const vq_touchfield::TouchField*> ({&preview}));
    EXPECT_TRUE (room.openGLSwitch.on);
    EXPECT_FALSE (room.plainLookLine.isVisible());

    // The playfield's frames were judged too slow for the lit look.
    ASSERT_TRUE (editor->mainLayer.touchField.onRateUnusable != nullptr);
    // Called by hand in place of measuring slow frames. This one call has to drop the renderer,
    // store the setting, turn the switch and show the line.
    editor->mainLayer.touchField.onRateUnusable();

    EXPECT_TRUE (recorder.attached.empty()) << "every view draws its plain form";
    // The fallback of true matters: a property that was never written would read as true and fail,
    // so false must have been stored.
    EXPECT_FALSE ((bool)Settings::load()->tree.getProperty ("enableOpenGL", true)) << "the setting says what is drawn";
    EXPECT_FALSE (room.openGLSwitch.on) << "the switch says what is drawn";
    EXPECT_TRUE (room.plainLookLine.isVisible());
    EXPECT_EQ (room.plainLookLine.text, SettingsRoom::plainLookText());
    EXPECT_EQ (room.plainLookLine.tone, 7) << "the section's own tone";

    // The stage's plain form shows the logo in its box, not an empty field.
    room.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    room.layoutSections();
    const auto snapshot = room.createComponentSnapshot (room.getLocalBounds(), true, 1.0f);
    // The logo's bounds are relative to its parent, so they are converted to the room's
    // coordinates and cut to the stage. Only pixels that lie in both are sampled.
    const auto box = room.getLocalArea (room.logoTarget.getParentComponent(), room.logoTarget.getBounds())
                         .getIntersection (room.getLocalArea (&room.logoStage, room.logoStage.getLocalBounds()));
    ASSERT_GE (box.getWidth(), 120);
    // The reference colour, taken 4 pixels in from the stage's left edge. Each sample that differs
    // from it counts as drawn.
    const auto ground = snapshot.getPixelAt (room.logoStage.getX() + 4, room.getHeight() / 2);
    int drawn = 0;

    // Every fourth pixel each way is enough: a box at least 120 wide gives 30 or more samples per
    // row, against a threshold of just over 20 in all.
    for (int y = box.getY(); y < box.getBottom(); y += 4)
        for (int x = box.getX(); x < box.getRight(); x += 4)
            drawn += snapshot.getPixelAt (x, y) != ground ? 1 : 0;

    EXPECT_GT (drawn, 20) << "the logo is drawn on the stage";

    // The switch brings the lit look back and the line goes.
    room.openGLSwitch.onToggle (true);
    // The fallback is false this time, so only a stored true can pass.
    EXPECT_TRUE ((bool)Settings::load()->tree.getProperty ("enableOpenGL", false));
    EXPECT_FALSE (room.plainLookLine.isVisible());
    EXPECT_EQ (recorder.attached, std::set<const vq_touchfield::TouchField*> ({&preview}));
}

TEST (PluginEditor, FirstUseTourLoadsTheWelcomeWhereItCanAndStartsChapterZero)
{
    struct Row
    {
        const char* name;
        bool completed;
        // Whether the session's own element exists before the editor opens.
        bool sessionFirst;
        bool expectTour;
        // Whether loading the welcome is left for later because there was no element to load it
        // into.
        bool expectPending;
    };

    const Row rows[] = {
        {"completed", true, false, false, false},
        {"no own element yet", false, false, true, true},
        {"empty own element", false, true, true, false},
    };

    for (const auto& row : rows)
    {
        // Fresh roots for each row, so the completion mark written by one row's tour is not
        // carried into the next.
        klom_test::InstanceRoots roots;
        auto instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        Settings::load()->tree.setProperty ("onboardingCompleted", row.completed, nullptr);

        if (row.sessionFirst)
        {
            ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->ownPluginNode().isValid(); })) << row.name;
            auto own = instance->ownPluginNode();
            // The element stays valid but has no children, which is the state in which the welcome
            // can be loaded at once.
            own.removeAllChildren (nullptr);
        }

        // Cleared so that a true value afterwards can only come from opening the editor.
        instance->defaultPresetPending = false;
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);

        if (row.expectTour)
        {
            EXPECT_EQ (helpCard (*editor), "Quick Tour 1 / 8") << row.name;
            // Started with the completion mark: even a skip ends the first use.
            editor->onboardingOverlay->close();
            EXPECT_TRUE ((bool)Settings::load()->tree.getProperty ("onboardingCompleted")) << row.name;
        }
        else
        {
            EXPECT_EQ (editor->onboardingOverlay, nullptr) << row.name;
        }

        EXPECT_EQ (instance->defaultPresetPending, row.expectPending) << row.name;

        // The content is checked only when the welcome preset file is there to load.
        if (row.sessionFirst && instance->factoryPresetFile ("WELCOME").existsAsFile())
        {
            EXPECT_GT (instance->ownPluginNode().getNumChildren(), 0) << row.name;
        }
    }
}

TEST (PluginEditor, LessonCueStartsTheGuidanceOnlyWhenNothingCoversAndNeverAfterTheEditorWent)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);

    {
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (instance->lessonCueHook);

        instance->lessonCompleted = true;
        // The open settings room covers the playfield, so the cue below shows no card and leaves
        // the flag set for a later try.
        editor->settingsRoom.refreshUpdates (0);
        instance->lessonCueHook ("complete");
        EXPECT_EQ (helpCard (*editor), "");
        EXPECT_TRUE (instance->lessonCompleted);

        editor->settingsRoom.close();
        instance->lessonCueHook ("complete");
        EXPECT_EQ (helpCard (*editor), "Make it your own 1 / 2");
        EXPECT_FALSE (instance->lessonCompleted);

        editor->onboardingOverlay->advance();
        // The flag is already cleared, so a second cue must not throw the user back to card 1 of
        // 2.
        instance->lessonCueHook ("complete");
        EXPECT_EQ (helpCard (*editor), "Start fresh 2 / 2") << "the flag was cleared";
    }

    // The destructor leaves nothing behind; the check it posted finds it gone.
    instance->lessonCompleted = true;
    auto editor = openEditor (*instance);
    // Destroyed before the message loop has run, so the check posted on opening is still waiting
    // in the queue.
    editor.reset();
    EXPECT_FALSE (instance->lessonCueHook);
    // Written with no editor left, to show that its destruction also ended its reactions to
    // settings.
    Settings::load()->tree.setProperty ("darkMode", 1, nullptr);
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // Had the posted check still acted, it would have cleared the flag as an open editor does.
    EXPECT_TRUE (instance->lessonCompleted);

    // Posted while open: runs once the message loop gets to it.
    auto open = openEditor (*instance);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return helpCard (*open) == "Make it your own 1 / 2"; }));
    EXPECT_FALSE (instance->lessonCompleted);
}

TEST (PluginEditor, TheFirstStartsLessonLeavesTheWelcomeClean)
{
    klom_test::InstanceRoots roots;
    // WELCOME as the factory content writes it: one instrument whose sample is not there.
    const auto welcome = roots.sharedRoot().getChildFile ("Factory Presets/WELCOME.preset");
    ASSERT_TRUE (welcome.getParentDirectory().createDirectory());
    // Written before the instance exists. The sample path leads nowhere on purpose: a missing
    // sample must not make the preset count as edited.
    ASSERT_TRUE (welcome.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM><SURFACE quantizeGrid=\"16\"><KLOM_INSTRUMENT>"
        "<GROUP><PAD x=\"0.1\" y=\"0.1\" width=\"0.2\" height=\"0.2\"><TOUCH pipelineId=\"0\" note=\"1\">"
        "<NOTE note=\"36\"/></TOUCH></PAD><PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"x\" name=\"WELCOME\">"
        "<KIT><SOUND soundId=\"1\" minNote=\"36\" maxNote=\"36\" samplePath=\"/nowhere/kick.wav\"/></KIT>"
        "</SOUND_SOURCE></PIPELINE></GROUP></KLOM_INSTRUMENT></SURFACE></KLOM>"));

    // A first start: no settings, the editor open before the session is there.
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    const auto lessonIn = [&]
    {
        // Nothing in the preset written above is a text widget, so finding one means that the
        // lesson has been added.
        const auto own = instance->ownPluginNode();
        return own.isValid() && own.getChildWithName (vq_touchfield::IDs::TEXT_WIDGET).isValid();
    };
    ASSERT_TRUE (vq_test::pumpUntil (lessonIn)) << "the lesson fills the session";
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            // Runs the loop for 20 ms before each look at the pending update. Checking isDirty()
            // too early could pass merely because the update that would set it had not run yet.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return !instance->isUpdatePending();
        }));

    ASSERT_TRUE (instance->getCurrentFile().has_value());
    EXPECT_EQ (instance->getCurrentFile()->getFileNameWithoutExtension(), "WELCOME");
    // What the lesson adds by itself is not an edit by the user.
    EXPECT_FALSE (instance->isDirty());
    EXPECT_EQ (editor->mainLayer.presetSelector.label(), "WELCOME") << "never WELCOME* before an edit";
}
