#pragma once

#include "plugin/editor/main/MainLayer.h"
#include "plugin/editor/presets/PresetRoom.h"
#include "plugin/editor/renderer/ShaderWarmup.h"
#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/editor/shell/EditorGeometry.h"
#include "plugin/editor/shell/NotificationPrompter.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/prompts/Modal.h"
#include "ui_toolkit/windows/Theme.h"
#include "ui_toolkit/windows/TooltipDisplay.h"
#include "ui_toolkit/windows/WindowManager.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/view/gl/PadLightingSender.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PluginProcessor;
class Settings;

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
                     public TooltipHost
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

    /** The fill-screen button: fills the host window to the display it overlaps
        most, or leaves the fill at 75 % of what fits, centred. */
    void toggleFillScreen();

    /** Gives the settings room's display preview its look and the renderer. */
    void prepareSettingsPreview();

    /** A folder holding "snapshot.json" and the twelve envelope recordings. */
    static bool isSnapshotFolder (const juce::File& folder);
    /** A name ending in one of the seven audio extensions, any case. */
    static bool isAudioFileName (const juce::File& file);
    /** Sets the processor's parameters to the values of the snapshot's JSON file. */
    void importSnapshotParameters (const juce::File& folder);

    /** Starts a help chapter; recorded until the tours are built. */
    void startHelpChapter (int chapter, bool markOnboardingCompleted);
    /** Shows the onboarding overlay; recorded until it is built. */
    void showOnboardingOverlay();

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
    int themeMode = 0;
    std::unique_ptr<juce::Component> onboardingOverlay;
    bool onboardingActive = false;
    std::shared_ptr<Settings> settings;
    bool windowFilled = false;
    FillMoveWatch fillMoveWatch{*this};
    bool guard = false;

    GLAttachment glAttachment = realGLAttachment();

    /** Requests recorded until the help subsystems are built. */
    std::vector<std::pair<int, bool>> helpChapterRequests;
    int onboardingOverlayRequests = 0;
    int guidanceStarts = 0;

    /** The look the editor hands to its touch fields and sends to the peers. */
    vq_touchfield::gl::PadLightingParams look = vq_touchfield::gl::PadLightingParams::fromJson();

private:
    bool settingsFlag (const char* key, bool fallback) const;
    juce::Rectangle<int> initialBounds() const;
    void installCallbacks();

    vq_touchfield::gl::PadLightingSender lookSender;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
