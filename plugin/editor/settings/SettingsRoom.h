#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class PluginProcessor;

/** The settings room over the main layer. For now it is a hidden component
    with the callbacks the editor fills, its display preview and the two frames
    around that preview. */
class SettingsRoom : public juce::Component
{
public:
    explicit SettingsRoom (PluginProcessor& processor);

    /** Shows or hides the room and tells onOpenedOrClosed afterwards. */
    void setOpen (bool open);

    /** Fills the updates section; the last mode asked for is kept. */
    void refreshUpdates (int mode)
    {
        lastUpdatesMode = mode;
        ++updatesRefreshes;
    }

    std::function<void()> onOpenedOrClosed;
    std::function<void()> onStartQuickTour;
    std::function<void (int)> onStartChapter;
    std::function<bool (int, bool)> chapterDone;
    std::function<void (float)> setUiScale;
    std::function<float()> getUiScale;
    std::function<void (float)> setDisplayLevel;
    std::function<float()> getDisplayLevel;
    std::function<void (const juce::String&)> showShortText;

    vq_touchfield::TouchField preview;
    juce::Component previewFrames[2];

    /** The look the editor prepared for the preview, and the exposure factor it
        applies to what the preview draws. */
    vq_touchfield::gl::PadLightingParams previewLook;
    float previewExposure = 1.0f;
    /** Four sun values of the preview's clock sun, for the frames around it;
        written and read under sunLock. */
    juce::SpinLock sunLock;
    std::array<float, 4> previewSun{};

    int lastUpdatesMode = 0;
    int updatesRefreshes = 0;
};
