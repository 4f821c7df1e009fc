#pragma once

#include "plugin/editor/main/MainLayer.h"
#include "plugin/editor/main/MainLayerHost.h"
#include "plugin/editor/presets/PresetRoom.h"
#include "plugin/editor/renderer/ShaderWarmup.h"
#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/editor/shell/EditorGeometry.h"
#include "plugin/editor/shell/NotificationPrompter.h"
#include "plugin/editor/shell/WindowFocusKeeper.h"
#include "plugin/processor/update/UpdateBanner.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/prompts/Modal.h"
#include "ui_toolkit/windows/Theme.h"
#include "ui_toolkit/windows/TooltipDisplay.h"
#include "ui_toolkit/windows/WindowManager.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PluginProcessor;
class Settings;
class OnboardingOverlay;

/** The window content the host shows for one KLOM instance. It owns every
    screen (main layer, settings and preset rooms, modal card, floating windows,
    tooltip strip, banner, shader warm-up), keeps the editor's size and scale,
    wires its children's callbacks, and gives the OpenGL renderer to at most one
    touch field at a time: whichever is on top. Message thread, apart from
    parameterChanged. */
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::FileDragAndDropTarget,
                     public juce::DragAndDropContainer,
                     public vq_networking::TimerCallbackCaller,
                     public juce::ValueTree::Listener,
                     public look::ThemeSource,
                     public TooltipHost,
                     public MainLayerHost,
                     public UpdateBanner
{
public:
    static constexpr int designWidth = klom::editor_geometry::designWidth;
    static constexpr int designHeight = klom::editor_geometry::designHeight;
    static constexpr int maxWidth = klom::editor_geometry::maxWidth;
    static constexpr int maxHeight = klom::editor_geometry::maxHeight;

    explicit PluginEditor (PluginProcessor& processorToUse);
    ~PluginEditor() override;

    //==============================================================================
    /** Opaque black: what children draw their theme on. */
    juce::Colour getBaseColour() const { return juce::Colour (0xFF000000); }
    look::Theme getTheme() override { return (look::Theme)themeMode; }
    TooltipDisplay& getTooltipDisplay() override { return tooltipDisplay; }
    WindowManager& getWindowManager() override { return windowManager; }

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Instrument files, audio files and sound snapshot folders from the system.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void resized() override;

    //==============================================================================
    /** Re-decides which touch field draws with OpenGL. */
    void refreshRenderers (bool windowOpen);

    /** Sets the theme mode and stores it as `darkMode` (listeners hear only a change). */
    void setDarkMode (int mode);

    /** The display level of every open editor's palette (1.0 as designed). */
    void setDisplayLevel (float level);
    float getDisplayLevel() const;

    /** Zooms the whole interface, 0.5 ... 1.25. */
    void setUiScale (float scale);
    float getUiScale() const { return uiScale; }

    /** The fill-screen button. In a resizable window of its own: fills the
        window to the user area of its display, or leaves the fill at 75 % of
        what fits, centred. Inside a host's window: grows the editor to its
        display's user area less the host's frame, or back to the design size. */
    void toggleFillScreen() override;

    //==============================================================================
    // What the main layer asks of its editor (PluginEditorHosting.cpp).

    bool windowFillsScreen() const override;
    void openPresetRoom() override;
    void showSettings (int section) override;
    void showHelp() override;
    void refreshSettingsSessionText() override;

    // The update check's banner (PluginEditorHosting.cpp).

    bool isUpdateBannerShown() const override;
    void showUpdateBanner (const juce::String& text) override;

    /** A display as the fill-screen toggle sees it: its whole area and the
        part windows may cover. */
    struct FillDisplay
    {
        juce::Rectangle<int> total;
        juce::Rectangle<int> user;
    };

    /** The displays, in the system's order; tests replace it. */
    std::function<std::vector<FillDisplay>()> fillDisplays;
    /** The display whose whole area overlaps the rectangle most (the later one
        on a tie, no overlap counting 0); none without displays. */
    std::optional<FillDisplay> fillDisplayOf (juce::Rectangle<int> bounds) const;
    /** The window's or the editor's bounds when the fill began. */
    juce::Rectangle<int> boundsBeforeFill;

    /** Gives the settings room's display preview its look and the renderer. */
    void prepareSettingsPreview();

    /** A folder holding "snapshot.json" and the twelve envelope recordings. */
    static bool isSnapshotFolder (const juce::File& folder);
    /** A name ending in one of the seven audio extensions, any case. */
    static bool isAudioFileName (const juce::File& file);
    /** Sets the processor's parameters to the values of the snapshot's JSON file. */
    void importSnapshotParameters (const juce::File& folder);

    /** Opens help chapter 0 to 4 in the onboarding overlay, replacing any open
        one; ending it sets `onboardingCompleted` when marked, and passing its
        last step records it in `helpToursDone`. Other indices do nothing. */
    void startHelpChapter (int chapter, bool markOnboardingCompleted);
    /** Replaces the onboarding overlay with a new one that configure fills. */
    void showOnboardingOverlay (bool markOnboardingCompleted, std::function<void()> onCompleted,
                                const std::function<void (OnboardingOverlay&)>& configure);
    /** Whether the chapter's title is recorded in `helpToursDone`. */
    bool isHelpChapterDone (int chapter) const;
    /** The two steps shown when the demo lesson ends. */
    void showAddInstrumentGuidance();
    /** Drops the playfield's and the inspector's selection. */
    void clearSelection();

    /** The lesson-cue check: starts the guidance after the demo lesson once
        nothing covers the playfield. */
    void checkLessonCue();

    /** Closes the open floating window, for the quick tour. */
    void closeFloatingWindow();

    /** The current state of the three rules' inputs. */
    klom::editor_geometry::RendererFlags rendererFlags (bool windowOpen) const;

    /** Attaching and detaching a touch field's renderer; tests replace them. */
    struct GLAttachment
    {
        std::function<void (vq_touchfield::TouchField&)> attach;
        std::function<void (vq_touchfield::TouchField&)> detach;
        std::function<bool (const vq_touchfield::TouchField&)> isAttached;
    };

    static GLAttachment realGLAttachment();

    /** Watches the host window the editor sits in. */
    class FillMoveWatch : public juce::ComponentListener
    {
    public:
        explicit FillMoveWatch (PluginEditor& ownerToUse)
            : owner (ownerToUse)
        {
        }

        /** A drag of a filled window ends the fill. */
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

        PluginEditor& owner;
        juce::Component::SafePointer<juce::Component> watched;
    };

    //==============================================================================
    /** First of the members: the children's focus moves reach it while they are destroyed. */
    WindowFocusKeeper focusKeeper{*this};
    klomui::KlomLookAndFeel lookAndFeel;
    TooltipDisplay tooltipDisplay;
    juce::Component overlayLayer;
    WindowManager windowManager;
    bool windowOpen = false;
    MainLayer mainLayer;
    klomui::Modal modal;
    SettingsRoom settingsRoom;
    PresetRoom presetRoom;
    ShaderWarmup shaderWarmup;
    NotificationPrompter notificationPrompter;
    float uiScale = 1.0f;
    PluginProcessor& processor;
    // The toolkit draws only its dark look, so dark is the mode a user who never
    // chose one sees; what the mode colours (the tooltip strip) must match it.
    int themeMode = look::dark;
    std::unique_ptr<OnboardingOverlay> onboardingOverlay;
    std::shared_ptr<Settings> settings;
    bool windowFilled = false;
    FillMoveWatch fillMoveWatch{*this};
    bool guard = false;

    GLAttachment glAttachment = realGLAttachment();

    /** Set once a touch field's frames showed that the lit look cannot be had
        at a usable rate here: the plain drawn look is used until the user
        changes the OpenGL setting. */
    bool plainLookChosen = false;
    /** Set while the editor itself turns the OpenGL setting off for that. */
    bool choosingPlainLook = false;

    /** The look the editor hands to its touch fields and sends to the peers. */
    vq_touchfield::gl::PadLightingSettings look = vq_touchfield::gl::PadLightingSettings::fromJson();

private:
    /** Whether any device the processor knows is connected now. */
    bool devicesConnected();
    bool settingsFlag (const char* key, bool fallback) const;
    juce::Rectangle<int> initialBounds() const;
    void installCallbacks();

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
