#pragma once

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/LogoStage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class PluginProcessor;

/** The settings room over the main layer. For now it is a hidden component
    with the callbacks the editor fills, its display preview (which shows the
    product word as tube letters) and the two frames around that preview. */
class SettingsRoom : public juce::Component
{
public:
    explicit SettingsRoom (PluginProcessor& processor);
    ~SettingsRoom() override;

    /** Shows or hides the room and tells onOpenedOrClosed afterwards. */
    void setOpen (bool open);

    /** Fills the updates section and opens the room on its settings tab with
        the keyboard focus: page 1 or 2 picks a section, 0 keeps the one shown
        last (that of 1 when none was shown yet). */
    void refreshUpdates (int mode);

    /** Refreshes the chapters' tour buttons and opens the room on its help tab,
        on the first chapter whose tour is not done (the first when all are). */
    void refreshTourButtons();

    /** Relabels the chapters' tour buttons after a tour was done, without
        opening the room: finishing a tour must not throw the room over it. */
    void relabelTourButtons();

    /** Closes the room: the way back to the playfield (Escape does the same). */
    juce::TextButton backButton{"BACK"};

    /** 0 the settings tab, 1 the help tab. */
    int shownTab = 0;
    /** The updates section shown last, 0 before any. */
    int shownSection = 0;
    /** The help chapter shown. */
    int shownChapter = 0;
    int tourButtonRefreshes = 0;
    int tourButtonRelabels = 0;

    std::function<void()> onOpenedOrClosed;
    std::function<void()> onStartQuickTour;
    std::function<void (int)> onStartChapter;
    std::function<bool (int, bool)> chapterDone;
    std::function<void (float)> setUiScale;
    std::function<float()> getUiScale;
    std::function<void (float)> setDisplayLevel;
    std::function<float()> getDisplayLevel;
    std::function<void (const juce::String&)> showShortText;

    void resized() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    void visibilityChanged() override;

    /** Places the tube logo in the preview, or hides it (scale 0). */
    void layoutLogo();
    /** The area of the preview kept for the logo, in its pixels. */
    juce::Rectangle<float> logoArea() const;

    /** The four letters of the product word: open centre-line SVG paths in a
        design space 232 units high. */
    static const std::array<const char*, 4> letterPaths;

    /** Outlives the preview, which draws it until the preview's renderer goes. */
    vq_touchfield::LogoStage logoStage;
    /** The word's centre and size in units of the letters' height. */
    juce::Point<float> wordCentre;
    float wordWidth = 0.0f, wordHeight = 0.0f;

    vq_touchfield::TouchField preview;
    juce::Component previewFrames[2];

    /** The look the editor prepared for the preview, and the exposure factor it
        applies to what the preview draws. */
    vq_touchfield::gl::PadLightingSettings previewLook;
    float previewExposure = 1.0f;
    /** Four sun values of the preview's clock sun, for the frames around it;
        written and read under sunLock. */
    juce::SpinLock sunLock;
    std::array<float, 4> previewSun{};

    int lastUpdatesMode = 0;
    int updatesRefreshes = 0;

    /** Rewrites the session-rooms help text for the current setting and keeps
        that setting. */
    void refreshSessionText();
    bool cachedSessionRooms = false;
    int sessionTextRefreshes = 0;

private:
    PluginProcessor& processor;

    /** Hands the mouse over the preview to the logo. */
    struct HoverWatch : juce::MouseListener
    {
        explicit HoverWatch (SettingsRoom& roomToWatch)
            : room (roomToWatch)
        {
        }

        void mouseEnter (const juce::MouseEvent& e) override { update (e, true); }
        void mouseMove (const juce::MouseEvent& e) override { update (e, true); }
        void mouseDrag (const juce::MouseEvent& e) override { update (e, true); }
        void mouseExit (const juce::MouseEvent& e) override { update (e, false); }
        void update (const juce::MouseEvent& e, bool inside);

        SettingsRoom& room;
    };

    HoverWatch hoverWatch{*this};
};
