/*
 * Checks that the editor applies its look settings: display level, UI scale, dark mode, filling
 * the screen, the settings room's preview and the tooltip strip. Two tests feed fixed numbers to
 * the klom::editor_look functions; the others open a real PluginEditor on a test instance and
 * compare its members, window or pixels after a change. Those tests build in one order: the roots,
 * the instance, the onboardingCompleted property, then the editor. Locals are destroyed in
 * reverse, so the editor goes before the processor that made it and the roots go last.
 */
#include "plugin/editor/shell/EditorLook.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Tones.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <ctime>
#include <optional>
#include <set>

namespace
{
// Gives the caller ownership of the new editor, or null if the instance made another type; callers
// assert on that before using it.
std::unique_ptr<PluginEditor> openEditor (PluginProcessor& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (instance.createEditorIfNeeded());

    // The type is tested while `created` still owns the object, so an editor of the wrong type is
    // deleted on the early return.
    if (dynamic_cast<PluginEditor*> (created.get()) == nullptr)
        return nullptr;

    // The static_cast relies on the check above; release() hands the object over without a moment
    // of double ownership.
    return std::unique_ptr<PluginEditor> (static_cast<PluginEditor*> (created.release()));
}

// Counts the changes to darkMode and ignores other properties. A ValueTree does not notify when a
// property is set to the value it already has, so such a write adds nothing to the count.
struct CountingListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property == juce::Identifier ("darkMode"))
            ++changes;
    }

    int changes = 0;
};

/** Pins the process's time zone for one test. */
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        env.emplace ("TZ", zone);
        tzset();
    }

    // The override has to end before tzset() runs, because tzset() reads TZ at the moment of the
    // call. The optional makes that order possible: a plain member would be destroyed only after
    // this body.
    ~ScopedTimeZone()
    {
        env.reset();
        tzset();
    }

    std::optional<vq_test::ScopedEnvironment> env;
};
} // namespace

TEST (EditorLook, DisplayLevelRecoloursEveryLookAndFeelAndLevelOneGivesTheDesignBack)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    // A second look-and-feel that is not handed to the editor; the level has to reach it as well
    // as the editor's own.
    klomui::KlomLookAndFeel other;

    // Set through the room here and on the editor itself further down, which covers both ways in.
    // Both getters must agree afterwards.
    editor->settingsRoom.setDisplayLevel (2.0f);
    EXPECT_EQ (editor->getDisplayLevel(), 2.0f);
    EXPECT_EQ (editor->settingsRoom.getDisplayLevel(), 2.0f);

    for (auto* look : {(juce::LookAndFeel*)&editor->lookAndFeel, (juce::LookAndFeel*)&other})
        EXPECT_EQ (look->findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (62, 62, 64));

    // LookAndFeel_V4 keeps its colour scheme apart from the colours found by ID, so a recolouring
    // has to update both.
    EXPECT_EQ (
        editor->lookAndFeel.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
        juce::Colour (62, 62, 64));

    editor->setDisplayLevel (1.0f);

    // Exact equality: level 1 must return the token values themselves, with no rounding left over
    // from level 2.
    for (int i = 0; i < (int)klomui::tokens::tones.size(); ++i)
        EXPECT_EQ (klomui::tone (i), juce::Colour (klomui::tokens::tones[(size_t)i])) << i;

    EXPECT_EQ (editor->lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId),
               juce::Colour (klomui::tokens::tones[0]));
    // The popup background is tone 1 at alpha 254 of 255, and the way back must keep that alpha.
    EXPECT_EQ (editor->lookAndFeel.findColour (juce::PopupMenu::backgroundColourId),
               juce::Colour (klomui::tokens::tones[1]).withAlpha ((juce::uint8)0xFE));
}

TEST (EditorLook, UiScaleKeepsWithinItsRangeAndLowersTheResizeLimits)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    // 0.2 is below the range and becomes 0.5. The minimum follows from the 1216 x 704 design size:
    // 1216 * 0.5 = 608 and 704 * 0.5 = 352. The maximum checked here is 6 * 1216 = 7296 by 3 * 704
    // = 2112.
    editor->settingsRoom.setUiScale (0.2f);
    EXPECT_EQ (editor->getUiScale(), 0.5f);
    EXPECT_EQ (editor->settingsRoom.getUiScale(), 0.5f);
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 608);
    EXPECT_EQ (limits->getMinimumHeight(), 352);
    EXPECT_EQ (limits->getMaximumWidth(), 7296);
    EXPECT_EQ (limits->getMaximumHeight(), 2112);
    // The room's scale also sizes the editor: 608 x 352, its layers laid out at
    // the design size and drawn at half.
    EXPECT_EQ (editor->getWidth(), 608);
    EXPECT_EQ (editor->getHeight(), 352);
    EXPECT_EQ (editor->mainLayer.getBounds(), juce::Rectangle<int> (0, 0, 1216, 704)) << "drawn at half size";

    editor->setUiScale (0.75f);
    EXPECT_EQ (limits->getMinimumWidth(), 912);
    EXPECT_EQ (limits->getMinimumHeight(), 528);
    // Puts the editor exactly on the minimum for 0.75, so the next, larger scale finds it too
    // small and has to enlarge it.
    editor->setSize (912, 528);
    EXPECT_EQ (editor->getWidth(), 912);

    // 2.0 is cut to 1.25, giving 1216 * 1.25 = 1520 and 704 * 1.25 = 880. The `limits` pointer
    // fetched earlier must still show the new values.
    editor->setUiScale (2.0f);
    EXPECT_EQ (editor->getUiScale(), 1.25f);
    EXPECT_EQ (limits->getMinimumWidth(), 1520);
    EXPECT_EQ (limits->getMinimumHeight(), 880);
    EXPECT_GE (editor->getWidth(), 1520) << "the window grows to the new minimum";

    EXPECT_EQ (klom::editor_look::clampUiScale (0.5f), 0.5f);
    EXPECT_EQ (klom::editor_look::clampUiScale (1.0f), 1.0f);
    EXPECT_EQ (klom::editor_look::clampUiScale (1.3f), 1.25f);
}

TEST (EditorLook, ADarkModeWrittenBySettingsIsAppliedOnce)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto settings = Settings::load();
    settings->tree.setProperty ("onboardingCompleted", true, nullptr);
    // Starts from 0 so that the later write of 1 is a real change and gets notified.
    settings->tree.setProperty ("darkMode", 0, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    CountingListener listener;
    // Added once the editor is open, so nothing written during opening is counted. Listeners run
    // inside setProperty, which is why the checks can follow at once without a message loop.
    settings->tree.addListener (&listener);
    settings->tree.setProperty ("darkMode", 1, nullptr);
    // One change means the editor took the new mode without writing a different value back to the
    // tree.
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (editor->themeMode, 1);
    EXPECT_EQ (editor->getTheme(), look::dark);

    // The other direction: a mode set on the editor is stored in the settings, as one more change.
    editor->setDarkMode (0);
    EXPECT_EQ (listener.changes, 2);
    EXPECT_EQ ((int)settings->tree["darkMode"], 0);
    // The listener is destroyed before the settings object, and the tree holds only a pointer to
    // it.
    settings->tree.removeListener (&listener);
}

TEST (EditorLook, FillSizesFollowTheSeventyFivePercentRule)
{
    using namespace klom::editor_look;

    // A filled window dragged on a 2560 x 1415 user area with a 2560 x 1387 editor.
    const std::vector<juce::Rectangle<int>> areas{{0, 0, 2560, 1415}};
    // The frame takes 1415 - 1387 = 28 pixels of height. The editor's scale is the smaller of 2560
    // / 1216 = 2.105 and 1387 / 704 = 1.970, times 0.75, so 1.4776. That gives 1216 * 1.4776 =
    // 1797 and 704 * 1.4776 = 1040, with the frame added back unscaled. The mouse was 1000 / 2560
    // across, which is 702 of the new 1797, so the left edge lands at 298.
    const auto shrunk = shrinkDraggedFill ({0, 0, 2560, 1415}, {2560, 1387}, areas, {1000, 12}, 1.0f);
    ASSERT_TRUE (shrunk.has_value());
    EXPECT_EQ (shrunk->getWidth(), 1797);
    EXPECT_EQ (shrunk->getHeight(), 28 + 1040);
    EXPECT_EQ (shrunk->getY(), 0);
    EXPECT_EQ (shrunk->getX(), 1000 - (int)std::lround (1797 * 1000.0 / 2560.0)) << "the mouse keeps its place";

    // Not (or no longer) the display's size: only the flag goes.
    EXPECT_FALSE (shrinkDraggedFill ({10, 0, 2000, 1415}, {2000, 1387}, areas, {500, 10}, 1.0f));
    // Without any display area there is nothing the window could be filling, so no size comes
    // back.
    EXPECT_FALSE (shrinkDraggedFill ({0, 0, 2560, 1415}, {2560, 1387}, {}, {500, 10}, 1.0f));

    // A large UI scale is a floor; three is the ceiling.
    EXPECT_EQ (leavingScale (1216, 704, 1.25f), 1.25);
    EXPECT_EQ (leavingScale (1216 * 8, 704 * 8, 1.0f), 3.0);

    // Leaving a fill by the button.
    EXPECT_EQ (restoredWindowSize ({0, 28}, {2560, 1415}, 1.0f),
               juce::Point<int> ((int)std::lround (1216 * 1.4776), 28 + (int)std::lround (704 * 1.4776)));

    // The display overlapping most; the later one on a tie; nothing overlapping picks the last.
    const std::vector<juce::Rectangle<int>> two{{0, 0, 1000, 800}, {1000, 0, 1000, 800}};
    // Here 100 pixels of the width lie on the first display and 200 on the second. The next case
    // is 200 against 100, and the third is 100 against 100. At x = 5000 both overlaps are zero,
    // which counts as a tie too; an empty list has no index to return.
    EXPECT_EQ (displayOverlappingMost ({900, 0, 300, 100}, two), 1u);
    EXPECT_EQ (displayOverlappingMost ({800, 0, 300, 100}, two), 0u);
    EXPECT_EQ (displayOverlappingMost ({900, 0, 200, 100}, two), 1u);
    EXPECT_EQ (displayOverlappingMost ({5000, 0, 200, 100}, two), 1u);
    EXPECT_FALSE (displayOverlappingMost ({0, 0, 10, 10}, {}).has_value());
}

TEST (EditorLook, FillScreenFillsTheHostWindowAndADragEndsIt)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);

    juce::DocumentWindow window ("KLOM", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (28);
    window.setResizable (true, false);
    // A raw pointer, since setContentOwned below makes the window the owner; a unique_ptr here
    // would delete the editor twice.
    auto* editor = dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    window.setContentOwned (editor, true);
    window.setTopLeftPosition (20, 20);
    window.addToDesktop();
    // The checks below depend on the editor watching this very window for moves.
    ASSERT_EQ (editor->fillMoveWatch.watched.getComponent(), &window);

    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getBounds())->userArea;

    // A move of a window that is not filled changes nothing.
    window.setTopLeftPosition (30, 30);
    EXPECT_FALSE (editor->windowFilled);
    EXPECT_EQ (window.getBounds().getTopLeft(), juce::Point<int> (30, 30));

    editor->toggleFillScreen();
    EXPECT_TRUE (editor->windowFilled);
    EXPECT_EQ (window.getBounds(), area);
    EXPECT_FALSE (editor->guard);

    // A resize of a filled window leaves it filled.
    window.setBounds (area.withTrimmedRight (1));
    // Only the right edge moved, by one pixel. The top left corner stayed, so this does not count
    // as a drag.
    EXPECT_TRUE (editor->windowFilled);
    window.setBounds (area);

    // Dragged: it shrinks to 75 % of what its editor had.
    const auto editorSize = editor->getBounds().getBottomRight() - editor->getPosition();
    const auto b = klom::editor_look::leavingScale (editorSize.x, editorSize.y, 1.0f);
    // One pixel is enough: the corner moves while the size is still that of the display.
    window.setTopLeftPosition (area.getX() + 1, area.getY());
    EXPECT_FALSE (editor->windowFilled);
    // The area less the editor's size is what the frame takes; it keeps its size and only the
    // editor's part is scaled.
    EXPECT_EQ (window.getWidth(), area.getWidth() - editorSize.x + (int)std::lround (1216 * b));
    EXPECT_EQ (window.getHeight(), area.getHeight() - editorSize.y + (int)std::lround (704 * b));

    // Filled again and left by the button: 75 % of the area, centred.
    editor->toggleFillScreen();
    EXPECT_TRUE (editor->windowFilled);
    editor->toggleFillScreen();
    EXPECT_FALSE (editor->windowFilled);
    EXPECT_EQ (window.getBounds().getCentre(), area.getCentre());
    EXPECT_LT (window.getWidth(), area.getWidth());

    // Deletes the owned editor now, while the window and the instance both still exist.
    window.clearContentComponent();
}

TEST (EditorLook, TheSettingsPreviewIsLitAtHalfPastMidnightWithoutAtmosphere)
{
    // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. No summer time rule
    // is given, so the offset is fixed.
    ScopedTimeZone zone ("CET-1");

    // 2024-03-10 15:00 UTC is 16:00 local; 00:30 local that day is 23:30 UTC the day before.
    const std::int64_t nowMs = 1710082800000LL;
    // The result counts minutes since 1970 in UTC. Taking 15 hours from 15:00 UTC gives midnight
    // UTC, and 30 minutes less gives 23:30 the day before: 28501380 - 900 - 30 = 28500450.
    const auto minute = klom::editor_look::halfPastMidnightMinute (nowMs);
    EXPECT_EQ (minute, (int)((1710082800LL - 15 * 3600) / 60 - 30));

    auto current = vq_touchfield::gl::PadLightingSettings::fromJson();
    // These start values differ from the expected ones, so the checks prove that the clock fields
    // were overwritten and the fog was kept.
    current.alSunClockShiftHours = 5.0f;
    current.alSunFromClock = 0;
    current.fogAmount = 0.4f;
    current.mode = 3;
    const auto prepared = klom::editor_look::settingsPreviewLook (current, nowMs, 2.0f);

    EXPECT_EQ (prepared.record.alSunFromClock, 1);
    EXPECT_EQ (prepared.record.alSunClockShiftHours, 0.0f);
    EXPECT_EQ (prepared.record.alSunClockLockedMinute, minute);
    EXPECT_EQ (prepared.record.fogAmount, 0.4f) << "the stored record keeps its atmosphere";

    auto lit = prepared.record;
    lit = vq_touchfield::gl::skyForMoment (lit, nowMs);
    // The sun is kept apart from the pushed settings, because those have their sun intensity set
    // to zero. It must match the sky worked out from the record for the same moment.
    EXPECT_EQ (prepared.sun[0], lit.alSunAngle);
    EXPECT_EQ (prepared.sun[1], lit.alSunIntensity);

    const auto& p = prepared.pushed;
    for (auto value :
         {p.fogAmount, p.grainAmount, p.hazeAmount, p.hazeFromFog, p.alSunIntensity, p.alSkyIntensity, p.alCloudCover})
        EXPECT_EQ (value, 0.0f);
    // The sky is already worked out in what is pushed, so the clock is switched off there although
    // the record has it on.
    EXPECT_EQ (p.alSunFromClock, 0);
    EXPECT_EQ (p.neonStartup, 1);
    EXPECT_FLOAT_EQ (p.exposure, lit.exposure * 2.0f);
}

TEST (EditorLook, OpeningTheSettingsRoomPreparesItsPreview)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    instance->sessionJoined = true;
    editor->shaderWarmup.finish(); // off screen the warm-up waits for a context that never comes

    std::set<const vq_touchfield::TouchField*> attached;
    // Stands in for real GL contexts: the three callbacks attach a field, detach it and tell
    // whether it is attached, all through the set above.
    editor->glAttachment = {[&] (vq_touchfield::TouchField& field) { attached.insert (&field); },
                            [&] (vq_touchfield::TouchField& field) { attached.erase (&field); },
                            [&] (const vq_touchfield::TouchField& field) { return attached.count (&field) > 0; }};

    auto& preview = editor->settingsRoom.logoStage;
    // Cleared first, so that finding it true afterwards shows that the refresh asked for it.
    preview.oneShotRequest = false;
    const auto pushes = preview.getLightPushCount();
    editor->settingsRoom.refreshUpdates (0);

    EXPECT_EQ (attached, std::set<const vq_touchfield::TouchField*> ({&preview}));
    // Exactly one push: a second would mean the look was sent twice for one refresh.
    EXPECT_EQ (preview.getLightPushCount(), pushes + 1);
    EXPECT_TRUE (preview.oneShotRequest.load()) << "a fresh start for a newly attached preview";
    EXPECT_EQ (editor->settingsRoom.previewLook.alSunClockLockedMinute,
               klom::editor_look::halfPastMidnightMinute (juce::Time::currentTimeMillis()));
    EXPECT_EQ (preview.lookSettings.fogAmount, 0.0f);
    editor->settingsRoom.close();
}

TEST (EditorLook, TheTooltipStripOfAFreshEditorIsDarkLikeTheEditor)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto settings = Settings::load();
    settings->tree.setProperty ("onboardingCompleted", true, nullptr);
    // Has to hold before the editor opens, or the test would check a stored choice and not the
    // default.
    ASSERT_FALSE (settings->tree.hasProperty ("darkMode")) << "a user who never chose a mode";
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getTheme(), look::dark);

    auto& display = editor->tooltipDisplay;
    ASSERT_FALSE (display.getLocalBounds().isEmpty());
    display.show ("Kick - pad 1");
    ASSERT_TRUE (display.window.isVisible());
    const auto strip = display.window.createComponentSnapshot (display.window.getLocalBounds(), true, 1.0f);

    // The background dark, the letters white: never the light strip with black text.
    EXPECT_EQ (strip.getPixelAt (1, 1), juce::Colour (0xFF262629));
    int white = 0, dark = 0;
    for (int y = 0; y < strip.getHeight(); ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
        {
            const auto brightness = strip.getPixelAt (x, y).getBrightness();
            white += brightness > 0.9f ? 1 : 0;
            dark += brightness < 0.2f ? 1 : 0;
        }
    EXPECT_GT (white, 20) << "white text";
    EXPECT_GT (dark, strip.getWidth() * strip.getHeight() / 2) << "on a dark strip";
    display.hide();
}
